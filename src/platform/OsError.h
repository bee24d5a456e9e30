#pragma once
// The operating system's error codes, their texts, and the one way the
// programs turn a code into an exception (EOSError).
#include <cstdint>
#include <string>

#include "base/SysUtils.h"

namespace platform {

// The calling thread's last error (GetLastError / errno).
uint32_t LastOSErrorCode();
// The system's text for an error code, without a trailing line break.
std::string SysErrorMessage(uint32_t errorCode);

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

} // namespace platform
