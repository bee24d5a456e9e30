/*
 * Leaves the time zone alone and answers false for every name.
 */
#include "transfer/TimeZoneControl.h"

namespace transfertest {
bool UseTimeZone(const std::string &) { return false; }
} // namespace transfertest
