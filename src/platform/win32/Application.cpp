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

bool WriteStdOut(std::string_view text) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  win32::ScopedHandle console;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    // A GUI program has no standard output of its own; started from a
    // console, it may write to that one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    console.Reset(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!console.Valid()) return false;
    h = console.Get();
  }
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 whatever its code page.
    const std::wstring wide = win32::Widen(text);
    DWORD written = 0;
    return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  }
  DWORD written = 0;
  return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
         written == text.size();
}

} // namespace platform
