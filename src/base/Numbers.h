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
