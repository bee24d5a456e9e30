#include "platform/DiskSpace.h"

#include "platform/OsError.h"

namespace platform {

EDiskSpaceError::EDiskSpaceError(std::string message, uint64_t needed, uint64_t available)
    : EOSError(std::move(message), ErrorCodeOf(ErrorKind::DiskFull)), FNeeded(needed), FAvailable(available) {}

void EnsureDiskSpace(const std::string &folder, uint64_t bytes) {
  uint64_t available = 0;
  if (TLayer<TDiskSpaceLayer>::Current().FreeBytes(folder, available) != 0) return;
  const uint64_t needed = bytes > UINT64_MAX - kDiskReserveBytes ? UINT64_MAX : bytes + kDiskReserveBytes;
  if (available >= needed) return;
  throw EDiskSpaceError("ディスクの空き容量が不足しています。\r\n必要な容量: " + std::to_string(bytes) +
                            " バイト (ほかに " + std::to_string(kDiskReserveBytes) + " バイトを空けておきます)\r\n空き容量: " +
                            std::to_string(available) + " バイト\r\n\r\n" + folder,
                        bytes, available);
}

} // namespace platform
