#pragma once
// What the system tells about itself: the Windows folder, the version of the
// operating system and the kind of installation.
#include <cstdint>
#include <string>

namespace platform {

// The Windows folder as the system reports it, without a trailing separator
// (GetWindowsDirectoryW; C:\Windows on a standard installation). Linux: /etc,
// where system-wide settings live.
std::string WindowsFolder();

// The platform id of the Windows NT family (VER_PLATFORM_WIN32_NT). Linux
// reports 0: it is no Windows family.
constexpr uint32_t kPlatformWin32NT = 2;

struct OsVersion {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;
  std::string CSDVersion; // service pack text; Linux: the kernel's version text
  // Only in the extended record.
  uint16_t ServicePackMajor = 0;
  uint16_t ServicePackMinor = 0;
  uint16_t SuiteMask = 0;
  uint8_t ProductType = 0;
};

// The version record (GetVersionExW; Linux: uname, the release "6.1.0-18"
// read as major, minor, build). False when the system gives none.
bool QueryOsVersion(OsVersion &version);
// The extended record, through GetVersionExW looked up in KERNEL32.DLL. False
// when the library or the function is missing, and always on Linux.
bool QueryOsVersionEx(OsVersion &version);

// The kind of installation: the registry value "ProductType" of
// HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions ("WinNT", "ServerNT",
// "LanmanNT"), read only; Linux: the ID of /etc/os-release ("debian"). Empty
// when it cannot be read.
std::string ProductTypeValue();

// The system's name and real version, as a User-Agent names them: "Windows
// 10.0.19045" (RtlGetVersion, which no compatibility setting bends), "Linux
// 6.1.0" (uname, the release up to its first part that is not a number).
std::string SystemNameAndVersion();

// The program's processor architecture and, when it runs emulated, the
// machine's: "x86", "x86 on x64" (a 32-bit program on 64-bit Windows),
// "x86 on arm64"; Linux: the machine of uname ("x86_64").
std::string ArchitectureName();

} // namespace platform
