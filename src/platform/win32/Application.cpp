/*
 * Tells whether the program runs unattended and drains the calling thread's message queue.
 */
#include "platform/Application.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"

namespace platform {

bool IsUnattended() {
  // Worked out on the first call and kept, so later changes to the environment have no effect.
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

} // namespace platform
