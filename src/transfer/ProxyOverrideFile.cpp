/*
 * Reads a proxy's host and port from the bytes of a text file. The bytes are first decoded to
 * UTF-8 by their byte-order mark, then cut into lines, and the result is taken only if there are
 * exactly two and the second is a number.
 */
#include "transfer/ProxyOverrideFile.h"

#include <string_view>
#include <vector>

#include "base/Numbers.h"
#include "base/SecureZero.h"
#include "base/TextUtf.h"
#include "platform/CodePage.h"

namespace {

// Lines separated by CR, LF or CR LF; a break after the last line starts no new one.
std::vector<std::string> TextLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    // CR LF counts as one break. For "h\r\n80\r\n" pos reaches the end after "80", so the loop
    // stops at two lines.
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

} // namespace

const char *const kProxyOverrideFileName = "proxyserver.txt";

std::string DecodeText(const std::string &bytes) {
  const ByteOrderMark mark = FindByteOrderMark(bytes);
  const std::string_view text = std::string_view(bytes).substr(mark.Length);
  switch (mark.Encoding) {
  case ByteOrderMark::Kind::Utf8: return std::string(text);
  case ByteOrderMark::Kind::Utf16LE:
  case ByteOrderMark::Kind::Utf16BE: {
    std::u16string units = Utf16FromBytes(text, mark.Encoding == ByteOrderMark::Kind::Utf16BE);
    std::string decoded = Utf16ToUtf8(units);
    // The decoded text may hold credentials, so the UTF-16 copy is wiped before its memory is
    // freed.
    SecureZero(units.data(), units.size() * sizeof(char16_t));
    return decoded;
  }
  case ByteOrderMark::Kind::None: break;
  }
  return platform::AnsiToUtf8(bytes);
}

bool ParseProxyOverride(const std::string &bytes, std::string &host, int32_t &port) {
  host.clear();
  port = 0;
  const std::vector<std::string> lines = TextLines(DecodeText(bytes));
  int32_t value = 0;
  // Parsed into a local first, so that a failed parse leaves port at 0.
  if (lines.size() != 2 || !ParseIntegerSetting(lines[1], value)) return false;
  host = lines[0];
  port = value;
  return true;
}
