#include "platform/Regex.h"

namespace platform {

std::string TRegex::Escape(std::string_view literal) {
  // Characters special to PCRE2 and to ECMAScript alike; everything else,
  // UTF-8 sequences included, stands for itself.
  static const std::string_view kSpecial = "\\^$.|?*+()[]{}";
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool TRegex::Contains(std::string_view text, bool nonEmpty) const {
  std::vector<std::string> groups;
  return Search(text, groups, nonEmpty);
}

} // namespace platform
