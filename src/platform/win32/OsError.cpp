#include "platform/OsError.h"

#include "platform/win32/win32.h"

namespace platform {

uint32_t LastOSErrorCode() { return GetLastError(); }

std::string SysErrorMessage(uint32_t errorCode) {
  if (const char *own = OwnErrorText(errorCode)) return own;
  wchar_t *buffer = nullptr;
  const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, errorCode, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  std::wstring text;
  if (len != 0 && buffer != nullptr) text.assign(buffer, len);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return win32::Narrow(text);
}

} // namespace platform

namespace platform {
const uint32_t kErrorFileNotFound = ERROR_FILE_NOT_FOUND;
const uint32_t kErrorAccessDenied = ERROR_ACCESS_DENIED;
const uint32_t kErrorSharingViolation = ERROR_SHARING_VIOLATION;
const uint32_t kErrorFileExists = ERROR_FILE_EXISTS;
const uint32_t kErrorDiskFull = ERROR_DISK_FULL;
const uint32_t kErrorNotEnoughMemory = ERROR_NOT_ENOUGH_MEMORY;
const uint32_t kErrorFileTooLarge = ERROR_FILE_TOO_LARGE;

bool IsWriteRefusal(uint32_t errorCode) {
  return errorCode == ERROR_ACCESS_DENIED || errorCode == ERROR_WRITE_PROTECT;
}
} // namespace platform
