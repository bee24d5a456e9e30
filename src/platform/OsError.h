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

// What a code means to the programs, told apart once here from errno or
// GetLastError, so that no file above this layer names a code of either
// system. The code itself stays with the error (EOSError) for its message.
enum class ErrorKind {
  None,             // 0: no error
  NotFound,         // nothing at the path: ENOENT / ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
  AccessDenied,     // the permissions refuse it: EACCES / ERROR_ACCESS_DENIED (on Windows
                    // also a file about to be deleted, which may pass)
  NotPermitted,     // refused whatever the permissions (an immutable file, a file of
                    // another user in a sticky folder): EPERM; Windows says AccessDenied
  ReadOnlyVolume,   // the volume takes no writes: EROFS / ERROR_WRITE_PROTECT
  SharingViolation, // another open of the file excludes this one (File::Share): the
                    // EWOULDBLOCK of a share lock / ERROR_SHARING_VIOLATION
  AlreadyExists,    // something stands at the path: EEXIST / ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS
  DiskFull,         // ENOSPC / ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
  NotRegularFile,   // ours (below): a pipe, a device or a socket where a file was to be opened
  Other,            // any other code
};

// Our own code for a file larger than its reader allows (ERROR_FILE_TOO_LARGE /
// EFBIG), with this system's value.
extern const uint32_t kErrorFileTooLarge;
// The system's code for memory that could not be had (ERROR_NOT_ENOUGH_MEMORY / ENOMEM).
extern const uint32_t kErrorNotEnoughMemory;

// The kind of a code; 0 is None.
ErrorKind KindOf(uint32_t errorCode);
// The code that stands for a kind, for a failure the programs find for
// themselves (a program missing after an expansion, a read-only file they do
// not write over) and report with the system's text. None gives 0, Other
// the system's general failure (EIO / ERROR_GEN_FAILURE).
uint32_t ErrorCodeOf(ErrorKind kind);

// True for the codes with which the system refuses to let a file or folder be
// written or created: AccessDenied, NotPermitted and ReadOnlyVolume.
bool IsWriteRefusal(uint32_t errorCode);

// Ours, beyond the system's codes (bit 29, which Windows leaves to
// applications), the same on both systems: a pipe, a device or a socket
// stands where a file was to be opened. Reading one could wait for ever, and
// writing one reaches whatever listens on it. Its kind is NotRegularFile.
inline constexpr uint32_t kErrorNotRegularFile = 0x20000001u;

} // namespace platform
