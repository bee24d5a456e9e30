/*
 * Shows a modal message box without an owner window, converting both texts to UTF-16 first.
 */
#include "platform/MessageBox.h"

#include "platform/win32/win32.h"

namespace platform {

int ShowMessageBox(const std::string &text, const std::string &caption, uint32_t style) {
  return MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), style);
}

} // namespace platform
