// Regular expressions over std::wregex (ECMAScript), on UTF-16 text: a dot
// there is one UTF-16 unit and matches no CR, LF, U+2028 or U+2029.
#include "platform/Regex.h"

#include <regex>

#include "base/SecureZero.h"
#include "platform/win32/win32.h"

namespace platform {

struct TRegex::Impl {
  std::wregex Pattern;
};

TRegex::TRegex(std::string_view pattern) : FImpl(std::make_unique<Impl>()) {
  try {
    FImpl->Pattern = std::wregex(win32::Widen(pattern), std::regex_constants::ECMAScript);
  } catch (const std::regex_error &e) {
    throw ERegexError(std::string("The regular expression could not be compiled: ") + e.what());
  }
}

TRegex::~TRegex() = default;

bool TRegex::Search(std::string_view text, std::vector<std::string> &groups, bool nonEmpty) const {
  groups.clear();
  std::wstring wide = win32::Widen(text);
  bool found = false;
  try {
    std::wsmatch match;
    const auto flags = nonEmpty ? std::regex_constants::match_not_null : std::regex_constants::match_default;
    found = std::regex_search(wide, match, FImpl->Pattern, flags);
    if (found) {
      groups.resize(match.size());
      for (size_t i = 0; i < match.size(); ++i) {
        if (!match[i].matched) continue;
        const size_t start = static_cast<size_t>(match[i].first - wide.cbegin());
        groups[i] = win32::Narrow(std::wstring_view(wide.data() + start, static_cast<size_t>(match[i].length())));
      }
    }
  } catch (const std::regex_error &) {
    found = false;
    groups.clear();
  }
  // The text may have been a secret.
  SecureZero(wide.data(), wide.size() * sizeof(wchar_t));
  return found;
}

} // namespace platform
