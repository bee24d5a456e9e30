#pragma once
// The operating system's error codes, their texts, and the one way the
// programs turn a code into an exception (EOSError).
#include <cstdint>
#include <string>

#include "base/SysUtils.h"

namespace platform {

// The calling thread's last error (GetLastError / errno).
uint32_t LastOSErrorCode();
// The system's text for an error code, without a trailing line break; our
// own codes (below) have texts of ours.
std::string SysErrorMessage(uint32_t errorCode);
// The text of one of our own codes; nullptr for a code of the system's.
const char *OwnErrorText(uint32_t errorCode);

// Raises EOSError with the system's text for the code.
[[noreturn]] void RaiseOSError(uint32_t errorCode);
// The same for the calling thread's last error.
[[noreturn]] void RaiseLastOSError();
// Raises EOSError unless the code is 0; the services below answer 0 or a code.
inline void CheckOS(uint32_t errorCode) {
  if (errorCode != 0) RaiseOSError(errorCode);
}
// The same, with the path the failure concerns in front of the system's text.
void CheckOS(uint32_t errorCode, const std::string &path);

// Codes the programs tell apart, with this system's values.
extern const uint32_t kErrorFileNotFound;    // ERROR_FILE_NOT_FOUND / ENOENT
extern const uint32_t kErrorAccessDenied;    // ERROR_ACCESS_DENIED / EACCES
extern const uint32_t kErrorSharingViolation; // ERROR_SHARING_VIOLATION / EWOULDBLOCK of a share lock
extern const uint32_t kErrorFileExists;      // ERROR_FILE_EXISTS / EEXIST
extern const uint32_t kErrorDiskFull;        // ERROR_DISK_FULL / ENOSPC
extern const uint32_t kErrorNotEnoughMemory; // ERROR_NOT_ENOUGH_MEMORY / ENOMEM
extern const uint32_t kErrorFileTooLarge;    // ERROR_FILE_TOO_LARGE / EFBIG

// Ours, beyond the system's codes (bit 29, which Windows leaves to
// applications): a pipe, a device or a socket stands where a file was to be
// opened. Reading one could wait for ever, and writing one reaches whatever
// listens on it.
extern const uint32_t kErrorNotRegularFile;

// True for the codes with which the system refuses to let a file or folder be
// written or created: no permission (EACCES, EPERM, ERROR_ACCESS_DENIED) or a
// read-only volume (EROFS, ERROR_WRITE_PROTECT).
bool IsWriteRefusal(uint32_t errorCode);

} // namespace platform
