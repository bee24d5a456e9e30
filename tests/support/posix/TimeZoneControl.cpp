/*
 * Sets TZ and makes the C library read it at once.
 */
#include "support/TimeZoneControl.h"

#include <cstdlib>
#include <ctime>

namespace testsupport {
bool UseTimeZone(const std::string &posixTz) {
  setenv("TZ", posixTz.c_str(), 1);
  tzset();
  return true;
}
} // namespace testsupport
