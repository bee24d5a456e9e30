/*
 * Sets and removes variables in this process's environment; a null value makes the Win32 call
 * delete one.
 */
#include "config/EnvVar.h"

#include "platform/win32/win32.h"

void SetEnvVar(const std::string &name, const std::string &value) {
  SetEnvironmentVariableW(platform::win32::Widen(name).c_str(), platform::win32::Widen(value).c_str());
}
void UnsetEnvVar(const std::string &name) { SetEnvironmentVariableW(platform::win32::Widen(name).c_str(), nullptr); }
