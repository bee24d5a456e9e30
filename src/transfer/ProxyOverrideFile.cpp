#include "transfer/ProxyOverrideFile.h"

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
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

} // namespace

const char *const kProxyOverrideFileName = "proxyserver.txt";

std::string DecodeText(const std::string &bytes) {
  auto utf16 = [&](size_t start, bool bigEndian) {
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
      const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
      const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
      units.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    std::string text = Utf16ToUtf8(units);
    SecureZero(units.data(), units.size() * sizeof(char16_t));
    return text;
  };
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return utf16(2, false);
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return utf16(2, true);
  return platform::AnsiToUtf8(bytes);
}

bool ParseProxyOverride(const std::string &bytes, std::string &host, int32_t &port) {
  host.clear();
  port = 0;
  const std::vector<std::string> lines = TextLines(DecodeText(bytes));
  int32_t value = 0;
  if (lines.size() != 2 || !ParseIntegerSetting(lines[1], value)) return false;
  host = lines[0];
  port = value;
  return true;
}
