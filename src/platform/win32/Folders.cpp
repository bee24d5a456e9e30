/*
 * Finds the folders and paths Windows knows for the user, the machine and the running program, and
 * returns them as UTF-8. Failed lookups give an empty string, except in UserTempFolder, which
 * raises the system error.
 */
#include "platform/Folders.h"

#include "base/SysUtils.h"
#include "platform/OsError.h"
#include "platform/win32/win32.h"

#include <shlobj.h>

namespace platform {

namespace {
constexpr int32_t kCommonAppData = 0x23;
constexpr int32_t kProgramFiles = 0x26;
} // namespace

std::string ShellFolderPath(int32_t csidl) {
  wchar_t buffer[MAX_PATH + 2] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  buffer[MAX_PATH + 1] = L'\0';
  return win32::Narrow(buffer);
}

std::string ShellFolderFallback(int32_t csidl) {
  switch (csidl) {
  case kProgramFiles:
    return "C:\\Program Files (x86)";
  case kCommonAppData:
    return "C:\\ProgramData";
  default:
    return {};
  }
}

std::string ExpandEnvironment(std::string_view text) {
  const std::wstring source = win32::Widen(text);
  const DWORD size = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(source.c_str(), buffer.data(), size);
  // The needed size can grow if the environment changes between the two calls; the text is then
  // dropped, not returned cut off.
  if (written == 0 || written > size) return {};
  return win32::Narrow(buffer.c_str());
}

std::string ModuleFileName() {
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (n == 0) return {};
    // A full buffer means a cut-off name. The buffer doubles from 260 characters through 520 up to
    // 33280, the last size tried.
    if (n < module.size()) {
      module.resize(n);
      return win32::Narrow(module);
    }
    if (module.size() >= 32768) return {};
    module.resize(module.size() * 2);
  }
}

std::string UserTempFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH + 1) platform::RaiseLastOSError();
  std::string folder = win32::Narrow(std::wstring_view(buffer, n));
  // Callers can append a file name directly.
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

} // namespace platform
