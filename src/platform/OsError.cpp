/*
 * Turns error codes into EOSError exceptions that carry the code beside its text. A code for which
 * SysErrorMessage gives no text is reported by its number, as in "System Error.  Code: 1234."
 */
#include "platform/OsError.h"

namespace platform {

const char *OwnErrorText(uint32_t errorCode) {
  if (errorCode == kErrorNotRegularFile) return "通常のファイルではないため開けません (パイプやデバイスなど)";
  return nullptr;
}

bool IsWriteRefusal(uint32_t errorCode) {
  const ErrorKind kind = KindOf(errorCode);
  return kind == ErrorKind::AccessDenied || kind == ErrorKind::NotPermitted || kind == ErrorKind::ReadOnlyVolume;
}

void RaiseOSError(uint32_t errorCode) {
  std::string message = SysErrorMessage(errorCode);
  if (message.empty()) message = "System Error.  Code: " + std::to_string(errorCode) + ".";
  throw EOSError(message, errorCode);
}

// The code is fetched before the message is built, since later calls could change the thread's
// last error.
void RaiseLastOSError() { RaiseOSError(LastOSErrorCode()); }

void CheckOS(uint32_t errorCode, const std::string &path) {
  if (errorCode == 0) return;
  std::string message = SysErrorMessage(errorCode);
  if (message.empty()) message = "System Error.  Code: " + std::to_string(errorCode) + ".";
  throw EOSError(path + ": " + message, errorCode);
}

} // namespace platform
