/*
 * Reads the system's version once, at construction, but queries the Windows folder on each call.
 */
#include "common/ssSysInf.h"

#include "platform/SystemInfo.h"

TssSystemInfo::TssSystemInfo() : fOsVer(std::make_unique<TssOSVer>()) {}

TssSystemInfo::~TssSystemInfo() = default;

std::string TssSystemInfo::WindowsDir() const { return platform::WindowsFolder(); }
