#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

#include "platform/posix/posix.h"

namespace platform {

uint32_t TDiskSpaceLayer::FreeBytes(const std::string &folder, uint64_t &bytes) {
  struct statvfs st{};
  if (statvfs(folder.c_str(), &st) != 0) return posix::Errno();
  // The blocks an unprivileged user may take; root may dig into the
  // file system's own reserve, which is not counted here either.
  bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return 0;
}

} // namespace platform
