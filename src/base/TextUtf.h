#pragma once
// UTF-8 <-> UTF-16 conversion. Invalid input is replaced by U+FFFD, never rejected.
#include <filesystem>
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// ASCII-only case folding; the programs compare keys and names this way.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// std::filesystem paths from and to the programs' UTF-8 strings.
std::filesystem::path Utf8Path(std::string_view text);
std::string PathUtf8(const std::filesystem::path &path);
