#pragma once
// Ends the processes a test left behind: every process whose program file
// lies in a folder of the test's (a test's temporary folder), so that a
// program still running after a failure cannot hold its single-instance
// guard against the next test.
#include <filesystem>

namespace testsupport {

// Ends every process whose program file is in the folder or below it, waits
// until each is gone, and gives their number.
int EndProgramsUnder(const std::filesystem::path &folder);

} // namespace testsupport
