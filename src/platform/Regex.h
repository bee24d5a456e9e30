#pragma once
// Regular expressions: a search for the first match anywhere in a text
// (unanchored), with exact case; the dot matches no line break (CR, LF and
// the Unicode line separators). Patterns and texts are UTF-8.
// Linux: PCRE2. Windows: std::wregex (ECMAScript) over UTF-16.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"

namespace platform {

// A pattern that cannot be compiled.
class ERegexError : public Exception {
public:
  using Exception::Exception;
};

class TRegex {
public:
  // Raises ERegexError for a pattern the engine refuses.
  explicit TRegex(std::string_view pattern);
  ~TRegex();
  TRegex(const TRegex &) = delete;
  TRegex &operator=(const TRegex &) = delete;

  // The first match in the text: groups[0] is the whole match, groups[i] the
  // i-th group (empty when it took no part). `nonEmpty` skips empty matches.
  // False, with `groups` empty, when nothing matches. The caller wipes the
  // groups when the text was a secret; the engine keeps no copy of it.
  bool Search(std::string_view text, std::vector<std::string> &groups, bool nonEmpty = false) const;
  bool Contains(std::string_view text, bool nonEmpty = false) const;

  // The text as a pattern that matches exactly itself.
  static std::string Escape(std::string_view literal);

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

} // namespace platform
