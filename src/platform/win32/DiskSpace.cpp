/*
 * Asks Windows how many bytes the calling user may still write in a folder, which quotas can hold
 * below the disk's free space.
 */
#include "platform/DiskSpace.h"

#include "platform/win32/win32.h"

namespace platform {

uint32_t TDiskSpaceLayer::FreeBytes(const std::string &folder, uint64_t &bytes) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(win32::Widen(folder).c_str(), &available, nullptr, nullptr)) {
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
  }
  bytes = available.QuadPart;
  return 0;
}

} // namespace platform
