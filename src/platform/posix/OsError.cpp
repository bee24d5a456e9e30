#include "platform/OsError.h"

#include <cerrno>
#include <cstring>

namespace platform {

uint32_t LastOSErrorCode() { return static_cast<uint32_t>(errno); }

std::string SysErrorMessage(uint32_t errorCode) {
  if (const char *own = OwnErrorText(errorCode)) return own;
  char buffer[256] = {0};
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char *text = strerror_r(static_cast<int>(errorCode), buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

} // namespace platform

namespace platform {
const uint32_t kErrorNotEnoughMemory = ENOMEM;
const uint32_t kErrorFileTooLarge = EFBIG;

ErrorKind KindOf(uint32_t errorCode) {
  switch (errorCode) {
  case 0: return ErrorKind::None;
  case ENOENT: return ErrorKind::NotFound;
  case EACCES: return ErrorKind::AccessDenied;
  case EPERM: return ErrorKind::NotPermitted;
  case EROFS: return ErrorKind::ReadOnlyVolume;
  // What a share lock (flock) that is held elsewhere answers; EAGAIN is the
  // same number.
  case EWOULDBLOCK: return ErrorKind::SharingViolation;
  case EEXIST: return ErrorKind::AlreadyExists;
  case ENOSPC: return ErrorKind::DiskFull;
  case kErrorNotRegularFile: return ErrorKind::NotRegularFile;
  default: return ErrorKind::Other;
  }
}

uint32_t ErrorCodeOf(ErrorKind kind) {
  switch (kind) {
  case ErrorKind::None: return 0;
  case ErrorKind::NotFound: return ENOENT;
  case ErrorKind::AccessDenied: return EACCES;
  case ErrorKind::NotPermitted: return EPERM;
  case ErrorKind::ReadOnlyVolume: return EROFS;
  case ErrorKind::SharingViolation: return EWOULDBLOCK;
  case ErrorKind::AlreadyExists: return EEXIST;
  case ErrorKind::DiskFull: return ENOSPC;
  case ErrorKind::NotRegularFile: return kErrorNotRegularFile;
  case ErrorKind::Other: break;
  }
  return EIO;
}

} // namespace platform
