/*
 * Turns operating system error codes into thrown EOSError exceptions, with a numbered fallback
 * text for codes without one.
 */
#include "common/SysUtils.h"

#include "platform/OsError.h"

void RaiseOSError(uint32_t errorCode) {
  std::string message = platform::SysErrorMessage(errorCode);
  if (message.empty()) message = "System Error.  Code: " + std::to_string(errorCode) + ".";
  throw EOSError(message, errorCode);
}

void RaiseLastOSError() { RaiseOSError(platform::LastOSErrorCode()); }
