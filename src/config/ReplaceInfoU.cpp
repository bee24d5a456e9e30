/*
 * Splits the substitution text twice with one helper, first into items and then into the two sides
 * of each.
 */
#include "config/ReplaceInfoU.h"

namespace {
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}
} // namespace

std::vector<TReplaceInfo> ParseReplaceInfos(std::string_view replace) {
  std::vector<TReplaceInfo> infos;
  if (replace.empty()) return infos;
  for (const std::string_view item : Split(replace, ';')) {
    const auto parts = Split(item, '=');
    // "a=b;;c=" gives two pairs: the empty item splits into one part and is dropped, while "c="
    // splits into "c" and "" and is kept.
    if (parts.size() == 2) infos.push_back({std::string(parts[0]), std::string(parts[1])});
  }
  return infos;
}
