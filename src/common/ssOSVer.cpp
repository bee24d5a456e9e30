/*
 * Takes the system's version once, at construction, and keeps it in two records that are only read
 * afterwards. The basic record is filled first because its platform id decides whether the
 * extended one is requested.
 */
#include "common/ssOSVer.h"

#include "platform/SystemInfo.h"

namespace {

void CopyBasic(const platform::OsVersion &from, TOSVersionInfo &to) {
  to.dwMajorVersion = from.MajorVersion;
  to.dwMinorVersion = from.MinorVersion;
  to.dwBuildNumber = from.BuildNumber;
  to.dwPlatformId = from.PlatformId;
  to.szCSDVersion = from.CSDVersion;
}

} // namespace

TssOSVer::TssOSVer() {
  FVerInfo.dwOSVersionInfoSize = kVersionInfoSize;
  platform::OsVersion version;
  if (platform::QueryOsVersion(version)) CopyBasic(version, FVerInfo);
  if (isWinNT()) {
    platform::OsVersion extended;
    if (platform::QueryOsVersionEx(extended)) {
      // The size is set only after the query succeeds, so a failure leaves this field zero like
      // the rest of the record.
      FVerInfoEx.dwOSVersionInfoSize = kVersionInfoExSize;
      CopyBasic(extended, FVerInfoEx);
      FVerInfoEx.wServicePackMajor = extended.ServicePackMajor;
      FVerInfoEx.wServicePackMinor = extended.ServicePackMinor;
      FVerInfoEx.wSuiteMask = extended.SuiteMask;
      FVerInfoEx.wProductType = extended.ProductType;
    }
  }
  FProductType = platform::ProductTypeValue();
}

bool TssOSVer::isWinNT() const { return FVerInfo.dwPlatformId == platform::kPlatformWin32NT; }
