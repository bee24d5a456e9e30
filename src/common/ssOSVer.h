#pragma once
// The version of the operating system, as the system's version records give
// it, and the kind of installation.
#include <cstdint>
#include <string>

// The basic version record (OSVERSIONINFOW: 276 bytes on Windows).
struct TOSVersionInfo {
  uint32_t dwOSVersionInfoSize = 0;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  std::string szCSDVersion;
};

// The extended record (OSVERSIONINFOEXW: 284 bytes on Windows).
struct TOSVersionInfoEx : TOSVersionInfo {
  uint16_t wServicePackMajor = 0;
  uint16_t wServicePackMinor = 0;
  uint16_t wSuiteMask = 0;
  uint8_t wProductType = 0;
  uint8_t wReserved = 0;
};

class TssOSVer {
public:
  static constexpr uint32_t kVersionInfoSize = 276;
  static constexpr uint32_t kVersionInfoExSize = 284;

  // Fills the records; failing calls leave zeros and an empty product type.
  TssOSVer();
  virtual ~TssOSVer() = default;

  // The platform id is the NT family's.
  bool isWinNT() const;

  const TOSVersionInfo &VerInfo() const { return FVerInfo; }
  // All zero when the extended record is not available.
  const TOSVersionInfoEx &VerInfoEx() const { return FVerInfoEx; }
  // "WinNT", "ServerNT", "LanmanNT" (Linux: the os-release ID); empty when unreadable.
  const std::string &ProductType() const { return FProductType; }

private:
  TOSVersionInfo FVerInfo;
  TOSVersionInfoEx FVerInfoEx;
  std::string FProductType;
};
