#include "platform/CodePage.h"

#include "platform/win32/win32.h"

namespace platform {

std::string AnsiCodePageName() { return std::to_string(GetACP()); }

std::string Utf8ToAnsi(std::string_view text) {
  if (text.empty()) return std::string();
  const std::wstring wide = win32::Widen(text);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string AnsiToUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return win32::Narrow(wide);
}

std::string LocaleUpperCase(std::string_view text) {
  if (text.empty()) return std::string();
  const std::wstring wide = win32::Widen(text);
  const int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (n <= 0) return std::string(text);
  std::wstring upper(static_cast<size_t>(n), L'\0');
  LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), upper.data(), n);
  return win32::Narrow(upper);
}

} // namespace platform
