/*
 * Translates between Windows error codes, message texts and the platform-neutral ErrorKind. Texts
 * come from OwnErrorText first and from the system otherwise. KindOf folds several codes into one
 * kind and ErrorCodeOf picks one code per kind, so a round trip may change the code:
 * ERROR_PATH_NOT_FOUND comes back as ERROR_FILE_NOT_FOUND.
 */
#include "platform/OsError.h"

#include "platform/win32/win32.h"

namespace platform {

uint32_t LastOSErrorCode() { return GetLastError(); }

std::string SysErrorMessage(uint32_t errorCode) {
  if (const char *own = OwnErrorText(errorCode)) return own;
  wchar_t *buffer = nullptr;
  // The system allocates the buffer, hence the cast of the pointer's address and the LocalFree
  // below. IGNORE_INSERTS leaves marks such as %1 in the text, since no arguments are supplied for
  // them.
  const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, errorCode, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  std::wstring text;
  // A code the system has no text for leaves the result empty.
  if (len != 0 && buffer != nullptr) text.assign(buffer, len);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages usually end in CR LF, which would break a line they are embedded in.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return win32::Narrow(text);
}

} // namespace platform

namespace platform {
const uint32_t kErrorNotEnoughMemory = ERROR_NOT_ENOUGH_MEMORY;
const uint32_t kErrorFileTooLarge = ERROR_FILE_TOO_LARGE;

ErrorKind KindOf(uint32_t errorCode) {
  switch (errorCode) {
  case 0: return ErrorKind::None;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND: return ErrorKind::NotFound;
  case ERROR_ACCESS_DENIED: return ErrorKind::AccessDenied;
  case ERROR_WRITE_PROTECT: return ErrorKind::ReadOnlyVolume;
  case ERROR_SHARING_VIOLATION: return ErrorKind::SharingViolation;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return ErrorKind::AlreadyExists;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ErrorKind::DiskFull;
  case kErrorNotRegularFile: return ErrorKind::NotRegularFile;
  default: return ErrorKind::Other;
  }
}

uint32_t ErrorCodeOf(ErrorKind kind) {
  switch (kind) {
  case ErrorKind::None: return 0;
  case ErrorKind::NotFound: return ERROR_FILE_NOT_FOUND;
  // Windows has no code of its own for what POSIX does not permit anybody.
  case ErrorKind::AccessDenied:
  case ErrorKind::NotPermitted: return ERROR_ACCESS_DENIED;
  case ErrorKind::ReadOnlyVolume: return ERROR_WRITE_PROTECT;
  case ErrorKind::SharingViolation: return ERROR_SHARING_VIOLATION;
  case ErrorKind::AlreadyExists: return ERROR_FILE_EXISTS;
  case ErrorKind::DiskFull: return ERROR_DISK_FULL;
  case ErrorKind::NotRegularFile: return kErrorNotRegularFile;
  case ErrorKind::Other: break;
  }
  // Reached for Other; KindOf maps this code back to Other through its default.
  return ERROR_GEN_FAILURE;
}

} // namespace platform
