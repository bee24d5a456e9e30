/*
 * Converts text between UTF-8 and UTF-16, recognises byte-order marks, and folds ASCII letter
 * case. Both converters go through whole code points and put U+FFFD where the input is malformed,
 * so they return a result for any bytes. UTF-16 held as bytes takes two steps: Utf16FromBytes
 * makes code units, then Utf16ToUtf8 converts them. A mark is only reported, so the caller skips
 * its Length bytes itself.
 */
#include "base/TextUtf.h"

#include <cstdint>

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is not a surrogate, which Utf16ToUtf8 ensures. U+3042
// takes the three-byte form and gives E3 81 82.
void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes, and four bytes give two.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    char32_t cp = kReplacement;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut off by the end of the text costs one byte, and decoding resumes at the
      // next, so a final E3 81 gives two U+FFFD.
      if (i + len > text.size()) {
        cp = kReplacement;
        len = 1;
      } else {
        // The mask strips the length bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes.
        char32_t v = c & (0x7F >> len);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          const auto cc = static_cast<uint8_t>(text[i + k]);
          if ((cc & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (cc & 0x3F);
        }
        // Smallest value each length may encode, indexed by length. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong; surrogates and values above 0x10FFFF are refused too.
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
          cp = kReplacement;
          len = 1;
        } else {
          cp = v;
        }
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate counts only with a low one right after it, and the pair uses up two units.
    // Either kind alone becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

const char *ByteOrderMark::Name() const {
  switch (Encoding) {
  case Kind::Utf8: return "UTF-8";
  case Kind::Utf16LE: return "UTF-16LE";
  case Kind::Utf16BE: return "UTF-16BE";
  case Kind::None: break;
  }
  return "";
}

ByteOrderMark FindByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {ByteOrderMark::Kind::Utf8, 3};
  if (bytes.starts_with("\xFF\xFE")) return {ByteOrderMark::Kind::Utf16LE, 2};
  if (bytes.starts_with("\xFE\xFF")) return {ByteOrderMark::Kind::Utf16BE, 2};
  return {};
}

std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return units;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass unchanged and the length
  // stays the same.
  for (auto &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (auto &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Comparing sizes first spares the two lower-case copies when they differ.
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

std::filesystem::path Utf8Path(std::string_view text) {
  // The char8_t string makes the path read the text as UTF-8; a plain char string would be taken
  // in the platform's native narrow encoding.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(text.data()), text.size()));
}

std::string PathUtf8(const std::filesystem::path &path) {
  const std::u8string u = path.u8string();
  return std::string(reinterpret_cast<const char *>(u.data()), u.size());
}
