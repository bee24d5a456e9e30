/*
 * Builds the User-Agent text the tests expect, from the Windows version in the registry and the
 * machine type in the environment. With version 10.0, build 19045 and AMD64 the part in brackets
 * reads "Windows 10.0.19045; x86 on x64".
 */
#include "support/UserAgentProbe.h"

#include "platform/win32/win32.h"
#include "support/EnvVar.h"

namespace testsupport {

namespace {

const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::wstring RegistryText(const wchar_t *name) {
  wchar_t buffer[256] = {};
  // Holds back one character of the zeroed buffer, so the text ends in a null: 510 of the 512
  // bytes are offered. A longer value fails and reads as empty.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kVersionKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::wstring();
  return buffer;
}

bool RegistryNumber(const wchar_t *name, DWORD &value) {
  DWORD size = sizeof value;
  return RegGetValueW(HKEY_LOCAL_MACHINE, kVersionKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
         ERROR_SUCCESS;
}

} // namespace

std::string ExpectedUserAgent() {
  // Windows 10 on keeps its version in numbers; before, as "6.1".
  DWORD major = 0, minor = 0;
  std::string version;
  // Both numbers must be present; with one missing, the text value is used instead.
  if (RegistryNumber(L"CurrentMajorVersionNumber", major) && RegistryNumber(L"CurrentMinorVersionNumber", minor))
    version = std::to_string(major) + "." + std::to_string(minor);
  else
    version = platform::win32::Narrow(RegistryText(L"CurrentVersion"));
  version += "." + platform::win32::Narrow(RegistryText(L"CurrentBuildNumber"));
  // A 32-bit process on 64-bit Windows sees the machine in PROCESSOR_ARCHITEW6432.
  std::string architecture = "x86";
  // Windows sets this variable just for 32-bit processes on a 64-bit system, so elsewhere the text
  // stays "x86".
  const std::string machine = GetEnv("PROCESSOR_ARCHITEW6432");
  if (machine == "AMD64") architecture += " on x64";
  else if (machine == "ARM64") architecture += " on arm64";
  else if (!machine.empty()) architecture += " on " + machine;
  return std::string("Haulkit/") + HAULO_PROJECT_VERSION + " (Windows " + version + "; " + architecture + ")";
}

} // namespace testsupport
