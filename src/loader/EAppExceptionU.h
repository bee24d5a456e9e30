#pragma once
// An error of the update run with the four-digit code shown to the user.
#include <cstdint>
#include <string>

#include "base/SysUtils.h"

class EAppException : public Exception {
public:
  EAppException(std::string message, int32_t errorCode)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  static EAppException Create(std::string message, int32_t errorCode) {
    return EAppException(std::move(message), errorCode);
  }
  int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
  int32_t FErrorCode;
};
