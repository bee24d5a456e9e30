/*
 * Sets, removes and looks up environment variables by std::string names, which are widened for the
 * Windows calls. Writes reach both copies of the environment, while lookups read the process's
 * copy.
 */
#include "support/EnvVar.h"

#include <cstdlib>
#include <vector>

#include "platform/win32/win32.h"

namespace testsupport {

using platform::win32::Widen;

// Both copies of the environment: the process's (GetTempPathW, children)
// and the C runtime's (getenv).
void SetEnvVar(const std::string &name, const std::string &value) {
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
  _wputenv_s(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnvVar(const std::string &name) {
  SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
  // The C runtime has no separate call for removal: an empty value deletes the variable there.
  _wputenv_s(Widen(name).c_str(), L"");
}

std::optional<std::string> FindEnvVar(const std::string &name) {
  const std::wstring wide = Widen(name);
  // Cleared first, so that an error left by an earlier call cannot be taken for a missing
  // variable.
  SetLastError(0);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  // The first call's size counts the terminating null, the second call's does not.
  std::vector<wchar_t> buffer(size);
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), buffer.data(), size);
  return platform::win32::Narrow(std::wstring_view(buffer.data(), n));
}

} // namespace testsupport
