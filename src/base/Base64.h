#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <string>
#include <string_view>

#include "base/Stream.h"

enum class TBase64FormattingOptions {
  None = 0,
  // CR LF after every 76 characters of output, also after a last line of 76.
  InsertLineBreaks = 1,
  // The same text as InsertLineBreaks.
  InsertLineBreaksLegacy = 2,
};

std::string EncodeBase64(const uint8_t *data, size_t size, TBase64FormattingOptions options);
inline std::string EncodeBase64(const TBytes &bytes,
                                TBase64FormattingOptions options = TBase64FormattingOptions::None) {
  return EncodeBase64(bytes.data(), bytes.size(), options);
}
// Lenient: every character outside the alphabet (line breaks, "=", stray
// characters) is skipped; a trailing group of one character is dropped.
TBytes DecodeBase64(std::string_view text);
