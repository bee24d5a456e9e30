#include "platform/SystemInfo.h"

#include "platform/win32/win32.h"

namespace platform {

namespace {

using GetVersionExWFunction = BOOL(WINAPI *)(LPOSVERSIONINFOW);

void CopyBasic(const OSVERSIONINFOW &info, OsVersion &version) {
  version.MajorVersion = info.dwMajorVersion;
  version.MinorVersion = info.dwMinorVersion;
  version.BuildNumber = info.dwBuildNumber;
  version.PlatformId = info.dwPlatformId;
  version.CSDVersion = win32::Narrow(std::wstring_view(info.szCSDVersion, wcsnlen(info.szCSDVersion, 128)));
}

} // namespace

std::string WindowsFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  GetWindowsDirectoryW(buffer, MAX_PATH);
  return win32::Narrow(std::wstring_view(buffer, wcsnlen(buffer, MAX_PATH)));
}

bool QueryOsVersion(OsVersion &version) {
  version = OsVersion();
  OSVERSIONINFOW info;
  if (!win32::GetVersionRecord(info)) return false;
  CopyBasic(info, version);
  return true;
}

bool QueryOsVersionEx(OsVersion &version) {
  version = OsVersion();
  HMODULE kernel = LoadLibraryW(L"KERNEL32.DLL");
  if (kernel == nullptr) return false;
  bool ok = false;
  const auto function = reinterpret_cast<GetVersionExWFunction>(
      reinterpret_cast<void *>(GetProcAddress(kernel, "GetVersionExW")));
  if (function != nullptr) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (function(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
      OSVERSIONINFOW basic{};
      basic.dwMajorVersion = info.dwMajorVersion;
      basic.dwMinorVersion = info.dwMinorVersion;
      basic.dwBuildNumber = info.dwBuildNumber;
      basic.dwPlatformId = info.dwPlatformId;
      wcsncpy(basic.szCSDVersion, info.szCSDVersion, 127);
      CopyBasic(basic, version);
      version.ServicePackMajor = info.wServicePackMajor;
      version.ServicePackMinor = info.wServicePackMinor;
      version.SuiteMask = info.wSuiteMask;
      version.ProductType = info.wProductType;
      ok = true;
    }
  }
  FreeLibrary(kernel);
  return ok;
}

std::string ProductTypeValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return std::string();
  std::string result;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, L"ProductType", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"ProductType", nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &size) ==
        ERROR_SUCCESS)
      result = win32::Narrow(std::wstring_view(value.c_str(), wcsnlen(value.c_str(), value.size())));
  }
  RegCloseKey(key);
  return result;
}

} // namespace platform
