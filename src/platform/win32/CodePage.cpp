/*
 * Converts text between UTF-8 and the ANSI code page by way of UTF-16, and upper-cases text by the
 * user's locale. The code page functions share one helper, whose constructor decodes the bytes and
 * whose ToBytes encodes them again. Empty input is answered before any conversion, because the
 * Windows calls reject a length of zero.
 */
#include "platform/CodePage.h"

#include "base/SecureZero.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// The text may be a password: each conversion goes into a buffer of its
// exact size, and the UTF-16 step between the two is wiped.
class WipedWide {
public:
  // With MB_ERR_INVALID_CHARS in `flags`, bytes that form no character leave
  // the text empty.
  WipedWide(UINT codePage, std::string_view bytes, DWORD flags = 0) {
    // This first call only measures. As the length is explicit, the bytes need no terminator and
    // none is counted in `n`.
    const int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return;
    FText.assign(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), FText.data(), n) <= 0) {
      // clear() alone would leave partly converted text in the buffer, out of reach of the
      // destructor, which wipes only size() characters.
      SecureZero(FText.data(), FText.size() * sizeof(wchar_t));
      FText.clear();
    }
  }
  bool Empty() const { return FText.empty(); }
  ~WipedWide() { SecureZero(FText.data(), FText.size() * sizeof(wchar_t)); }
  WipedWide(const WipedWide &) = delete;
  WipedWide &operator=(const WipedWide &) = delete;

  std::string ToBytes(UINT codePage) const {
    if (FText.empty()) return std::string();
    const int size = static_cast<int>(FText.size());
    // With no flags set, a character the target code page lacks is replaced, not reported.
    const int n = WideCharToMultiByte(codePage, 0, FText.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    // Allocated once at full size: a string that grew would leave copies of the text in freed
    // memory.
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, FText.data(), size, out.data(), n, nullptr, nullptr);
    return out;
  }

private:
  std::wstring FText;
};

} // namespace

std::string AnsiCodePageName() { return std::to_string(GetACP()); }

std::string Utf8ToAnsi(std::string_view text) {
  if (text.empty()) return std::string();
  return WipedWide(CP_UTF8, text).ToBytes(CP_ACP);
}

std::string AnsiToUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  return WipedWide(CP_ACP, bytes).ToBytes(CP_UTF8);
}

bool AnsiToUtf8Exact(std::string_view bytes, std::string &text) {
  // Cleared first, so a failure cannot leave the caller with old text.
  text.clear();
  if (bytes.empty()) return true;
  const WipedWide wide(CP_ACP, bytes, MB_ERR_INVALID_CHARS);
  // The input is not empty here, so an empty result means that the bytes did not convert.
  if (wide.Empty()) return false;
  text = wide.ToBytes(CP_UTF8);
  return true;
}

std::string LocaleUpperCase(std::string_view text) {
  if (text.empty()) return std::string();
  const std::wstring wide = win32::Widen(text);
  const int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  // Text that cannot be mapped comes back unchanged.
  if (n <= 0) return std::string(text);
  std::wstring upper(static_cast<size_t>(n), L'\0');
  LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), upper.data(), n);
  return win32::Narrow(upper);
}

} // namespace platform
