/*
 * Changes and reads the environment of the test process itself; a variable set to nothing is found
 * as an empty string, an absent one as nullopt.
 */
#include "support/EnvVar.h"

#include <cstdlib>

namespace testsupport {

void SetEnvVar(const std::string &name, const std::string &value) { setenv(name.c_str(), value.c_str(), 1); }
void UnsetEnvVar(const std::string &name) { unsetenv(name.c_str()); }

std::optional<std::string> FindEnvVar(const std::string &name) {
  const char *value = std::getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace testsupport
