#pragma once
// UTF-8 <-> UTF-16 conversion. Invalid input is replaced by U+FFFD, never rejected.
// The byte-order mark a text's bytes begin with, and UTF-16 held as bytes.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The byte-order mark at the start of a text's bytes, the one place the
// programs decide it: EF BB BF (UTF-8), FF FE (UTF-16 little-endian), FE FF
// (UTF-16 big-endian). None, with length 0, for anything else, also for a
// mark cut short.
struct ByteOrderMark {
  enum class Kind { None, Utf8, Utf16LE, Utf16BE };
  Kind Encoding = Kind::None;
  size_t Length = 0; // bytes of the mark: 3, 2 or 0
  // "UTF-8", "UTF-16LE", "UTF-16BE", or "" without a mark.
  const char *Name() const;
};
ByteOrderMark FindByteOrderMark(std::string_view bytes);

// UTF-16 code units from their bytes in the given order; a last odd byte is
// dropped.
std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian);

// ASCII-only case folding; the programs compare keys and names this way.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// std::filesystem paths from and to the programs' UTF-8 strings.
std::filesystem::path Utf8Path(std::string_view text);
std::string PathUtf8(const std::filesystem::path &path);
