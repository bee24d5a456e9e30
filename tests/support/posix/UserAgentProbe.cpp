#include "support/UserAgentProbe.h"

#include <sys/utsname.h>

#include <regex>

namespace testsupport {

std::string ExpectedUserAgent() {
  utsname names{};
  if (uname(&names) != 0) return "uname failed";
  std::smatch version;
  const std::string release = names.release;
  // "6.1.0-18-amd64", "5.15.0.1-custom": the numbers and dots at its start.
  std::regex_search(release, version, std::regex("^[0-9]+(\\.[0-9]+)*"));
  return std::string("Haulkit/") + HAULO_PROJECT_VERSION + " (" + names.sysname + " " + version.str() + "; " +
         names.machine + ")";
}

} // namespace testsupport
