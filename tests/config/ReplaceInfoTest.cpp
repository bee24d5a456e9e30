/*
 * Checks how replacement text is split at semicolons into pairs, and which items are dropped
 * without an error.
 */
#include "config/ReplaceInfoU.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns the parsed items into standard pairs, which compare with == and print on failure.
Pairs Parse(const std::string &text) {
  Pairs out;
  for (const auto &info : ParseReplaceInfos(text)) out.emplace_back(info.FromStr, info.ToStr);
  return out;
}

// Either side may be empty, so "=" is a valid pair, and spaces are kept as written.
TEST(ParseReplaceInfos, KeepsItemsWithExactlyOneEqualsSign) {
  const std::pair<const char *, Pairs> cases[] = {
      {"", {}},
      {"A=B;C;D=E=F;;G=", {{"A", "B"}, {"G", ""}}},
      {"=X", {{"", "X"}}},
      {"=", {{"", ""}}},
      {" A = B ", {{" A ", " B "}}},
      {"%ZOVPRG%=D:\\Apps;%USER%=山田", {{"%ZOVPRG%", "D:\\Apps"}, {"%USER%", "山田"}}},
      {";;;", {}},
      {"A=B;", {{"A", "B"}}},
      {"A==B", {}},
      {"noequals", {}},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(Parse(text), expected) << text;
}

} // namespace
