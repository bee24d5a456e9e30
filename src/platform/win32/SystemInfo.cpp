/*
 * Reports the Windows version, the Windows folder, the product type and the processor
 * architecture, as text or in a filled record. Several system functions are looked up at run time
 * instead of being linked, and a missing one leads to a fallback or a false result. The version
 * queries clear their output before asking, so a caller never sees old values after a failure.
 */
#include "platform/SystemInfo.h"

#include "platform/win32/win32.h"

namespace platform {

namespace {

using GetVersionExWFunction = BOOL(WINAPI *)(LPOSVERSIONINFOW);
using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOW *);
using IsWow64Process2Function = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
using IsWow64ProcessFunction = BOOL(WINAPI *)(HANDLE, BOOL *);

// Returns null if the module is not loaded or lacks the function, so callers must test the result.
// GetModuleHandleW adds no reference; this suits ntdll and kernel32, which stay loaded for the
// life of a process.
template <typename Function> Function LookUp(const wchar_t *module, const char *name) {
  HMODULE handle = GetModuleHandleW(module);
  return handle == nullptr ? nullptr
                           : reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(handle, name)));
}

const char *MachineName(USHORT machine) {
  switch (machine) {
  case IMAGE_FILE_MACHINE_I386:
    return "x86";
  case IMAGE_FILE_MACHINE_AMD64:
    return "x64";
  case 0xAA64: // IMAGE_FILE_MACHINE_ARM64
    return "arm64";
  case IMAGE_FILE_MACHINE_ARMNT:
    return "arm";
  default:
    return "unknown";
  }
}

// The machine this program was built for.
constexpr const char *kProgramMachine =
#if defined(__x86_64__) || defined(_M_X64)
    "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "arm64";
#elif defined(__arm__) || defined(_M_ARM)
    "arm";
#else
    "x86";
#endif

void CopyBasic(const OSVERSIONINFOW &info, OsVersion &version) {
  version.MajorVersion = info.dwMajorVersion;
  version.MinorVersion = info.dwMinorVersion;
  version.BuildNumber = info.dwBuildNumber;
  version.PlatformId = info.dwPlatformId;
  // The service pack text has room for 128 characters; wcsnlen stops there even without a
  // terminator.
  version.CSDVersion = win32::Narrow(std::wstring_view(info.szCSDVersion, wcsnlen(info.szCSDVersion, 128)));
}

} // namespace

std::string WindowsFolder() {
  // Starts as zeros, so a failed call gives an empty string.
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
    // The size tells Windows that this is the longer structure, the one with the service pack,
    // suite and product fields.
    info.dwOSVersionInfoSize = sizeof info;
    if (function(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
      OSVERSIONINFOW basic{};
      basic.dwMajorVersion = info.dwMajorVersion;
      basic.dwMinorVersion = info.dwMinorVersion;
      basic.dwBuildNumber = info.dwBuildNumber;
      basic.dwPlatformId = info.dwPlatformId;
      // At most 127 characters are copied, so the last zero of the cleared array remains as the
      // terminator.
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
    // The first call only asks for the size in bytes. The buffer gets one extra zero character
    // because a registry string may be stored without a terminator: 12 bytes give 6 + 1
    // characters.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"ProductType", nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &size) ==
        ERROR_SUCCESS)
      result = win32::Narrow(std::wstring_view(value.c_str(), wcsnlen(value.c_str(), value.size())));
  }
  RegCloseKey(key);
  return result;
}

std::string SystemNameAndVersion() {
  // GetVersionExW answers for the newest version the program's manifest
  // names; the version in ntdll is the system's own.
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const auto rtlGetVersion = LookUp<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  // 0 is the success status. The version that depends on the manifest is used only if this call is
  // missing or fails.
  if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
    if (!win32::GetVersionRecord(info)) return "Windows";
  }
  return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

std::string ArchitectureName() {
  std::string name = kProgramMachine;
  USHORT process = IMAGE_FILE_MACHINE_UNKNOWN, native = IMAGE_FILE_MACHINE_UNKNOWN;
  if (const auto isWow64Process2 = LookUp<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2")) {
    // A process that is not emulated reports no machine of its own.
    if (isWow64Process2(GetCurrentProcess(), &process, &native) && process != IMAGE_FILE_MACHINE_UNKNOWN)
      name += std::string(" on ") + MachineName(native);
    // The newer function's answer is final, even if the call itself failed; the older one below is
    // asked only where the newer does not exist.
    return name;
  }
  // Before Windows 10 only x64 systems ran 32-bit programs emulated.
  BOOL wow64 = FALSE;
  if (const auto isWow64Process = LookUp<IsWow64ProcessFunction>(L"kernel32.dll", "IsWow64Process"))
    if (isWow64Process(GetCurrentProcess(), &wow64) && wow64) name += " on x64";
  return name;
}

} // namespace platform
