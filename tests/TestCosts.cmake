# Included by ctest after the discovered tests: the tests that take longest
# get a cost, and ctest starts the costliest first. (A run that has timed the
# tests before orders them by its own figures as well.) ctest ignores a name
# it does not have, such as a test the platform's suite leaves out.
set_tests_properties(ZipLarge.Zip64EntryOver4GiB PROPERTIES COST 10000)
