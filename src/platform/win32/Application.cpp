#include "platform/Application.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"

namespace platform {

bool IsUnattended() {
  static const bool unattended = [] {
    const char *v = std::getenv("HAULO_UNATTENDED");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return unattended;
}

void InitApplication() {}

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WriteStdErr(std::string_view text) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace platform
