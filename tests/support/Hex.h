#pragma once
// Bytes for tests: hexadecimal text, patterns, and the SHA-256 values that
// configuration documents carry.
#include <string>
#include <string_view>

#include "Utils/Util.SecurityU.h"
#include "base/Base64.h"
#include "base/Stream.h"

inline TBytes FromHex(const std::string &hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const TBytes &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

inline TBytes BytesOf(const std::string &text) { return TBytes(text.begin(), text.end()); }

// A deterministic, non-repeating pattern of any length.
inline TBytes Pattern(size_t size) {
  TBytes out(size);
  uint32_t x = 2463534242u;
  for (auto &b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

// SHA-256 of the bytes in standard Base64, as the document's "Hash" holds it.
inline std::string Sha256Base64(std::string_view bytes) {
  TSHA256 sha;
  sha.Initialize();
  return EncodeBase64(sha.Hash(TBytes(bytes.begin(), bytes.end())));
}
