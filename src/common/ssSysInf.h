#pragma once
// Facts about the machine; it owns the description of the system's version.
//
//   TssSystemInfo info;
//   info.WindowsDir();   // "C:\Windows" (Linux: "/etc"), no trailing separator
#include <memory>
#include <string>

#include "common/ssOSVer.h"

class TssSystemInfo {
public:
  TssSystemInfo();
  virtual ~TssSystemInfo();
  TssSystemInfo(const TssSystemInfo &) = delete;
  TssSystemInfo &operator=(const TssSystemInfo &) = delete;

  const TssOSVer &OSVer() const { return *fOsVer; }
  // The Windows folder as the system reports it, without a trailing separator.
  std::string WindowsDir() const;

private:
  std::unique_ptr<TssOSVer> fOsVer;
};
