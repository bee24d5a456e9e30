#pragma once
// The operating system's error codes and their texts.
#include <cstdint>
#include <string>

namespace platform {
// The calling thread's last error (GetLastError / errno).
uint32_t LastOSErrorCode();
// The system's text for an error code, without a trailing line break.
std::string SysErrorMessage(uint32_t errorCode);
} // namespace platform
