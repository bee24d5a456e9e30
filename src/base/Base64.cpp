/*
 * Converts between bytes and Base64 text. The encoder packs three bytes into a 24-bit number and
 * writes it as four 6-bit alphabet indexes; the decoder maps characters back through ValueOf and
 * unpacks the same number. Neither keeps state between calls, and the decoder has no error result.
 */
#include "base/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

std::string EncodeBase64(const uint8_t *data, size_t size, TBase64FormattingOptions options) {
  const bool breaks = options != TBase64FormattingOptions::None;
  const size_t chars = (size + 2) / 3 * 4;
  std::string out;
  // Two extra characters per full line: with breaks, 57 bytes give 76 characters and reserve 78.
  out.reserve(chars + (breaks ? chars / kLineLength * 2 : 0));
  size_t lineChars = 0;
  // Padding passes through here too, so "=" counts towards the line length.
  const auto put = [&](char c) {
    out.push_back(c);
    if (breaks && ++lineChars == kLineLength) {
      out += "\r\n";
      lineChars = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  if (size - i == 1) {
    const uint32_t v = uint32_t{data[i]} << 16;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put('=');
    put('=');
  } else if (size - i == 2) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put('=');
  }
  return out;
}

TBytes DecodeBase64(std::string_view text) {
  TBytes out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int have = 0;
  for (const char c : text) {
    const int v = ValueOf(c);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      have = 0;
    }
  }
  // Two leftover digits carry 12 bits, one byte and four spare bits that the shift drops: "TQ" is
  // 19 and 16, so acc is 1232, and 1232 >> 4 is 77, "M". Three digits carry 18 bits, two bytes and
  // two spare bits.
  if (have == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (have == 3) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  }
  return out;
}
