/*
 * Changes nothing and returns false for whatever time zone is asked for.
 */
#include "support/TimeZoneControl.h"

namespace testsupport {
bool UseTimeZone(const std::string &) { return false; }
} // namespace testsupport
