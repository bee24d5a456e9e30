#pragma once
// Fixing the local time zone of the test process where the platform allows it.
#include <string>

namespace testsupport {
// Makes the process use the zone given in POSIX TZ form ("JST-9"); false
// where the zone cannot be changed from inside the process (Windows, whose
// zone is the one the system, or Wine's prefix, reports).
bool UseTimeZone(const std::string &posixTz);
} // namespace testsupport
