#pragma once
// Decimal numbers read from text.
#include <charconv>
#include <string_view>
#include <system_error>

// A decimal integer with an optional sign ("+" or "-") and nothing else
// around it; false, with `value` unchanged, for anything else or a number
// out of the type's range.
template <typename T> bool ParseDecimal(std::string_view text, T &value) {
  const char *first = text.data();
  const char *last = first + text.size();
  if (first < last && *first == '+') {
    ++first;
    if (first < last && *first == '-') return false;
  }
  if (first == last) return false;
  T parsed{};
  const auto [ptr, ec] = std::from_chars(first, last, parsed);
  if (ec != std::errc() || ptr != last) return false;
  value = parsed;
  return true;
}

// A number as the integer conversion of a typed-in setting reads it: leading
// blanks (U+0020) are skipped, then ParseDecimal applies to the rest, so
// " 8080" is 8080 while "8080 ", "\t8080" and "80a" are no number.
template <typename T> bool ParseIntegerSetting(std::string_view text, T &value) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  return ParseDecimal(text.substr(start), value);
}
