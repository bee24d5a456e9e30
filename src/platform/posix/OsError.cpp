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
const uint32_t kErrorFileNotFound = ENOENT;
const uint32_t kErrorAccessDenied = EACCES;
const uint32_t kErrorSharingViolation = EWOULDBLOCK;
const uint32_t kErrorFileExists = EEXIST;
const uint32_t kErrorDiskFull = ENOSPC;
const uint32_t kErrorNotEnoughMemory = ENOMEM;
const uint32_t kErrorFileTooLarge = EFBIG;

bool IsWriteRefusal(uint32_t errorCode) { return errorCode == EACCES || errorCode == EPERM || errorCode == EROFS; }
} // namespace platform
