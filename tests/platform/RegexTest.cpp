// The regular-expression service: unanchored search with exact case, groups,
// no dot across a line break, on both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Regex.h"

using platform::TRegex;

TEST(Regex, SearchTable) {
  struct Case {
    const char *pattern;
    std::string text;
    bool nonEmpty;
    bool found;
    std::string whole;
  } cases[] = {
      {"b.d", "abcde", false, true, "bcd"},            // anywhere in the text
      {"B.D", "abcde", false, false, ""},              // exact case
      {"a.c", "a\nc", false, false, ""},               // no dot across LF
      {"a.c", "a\rc", false, false, ""},               // nor CR
      {"a.c", "a\xE2\x80\xA8" "c", false, false, ""},  // nor the Unicode line separator
      {"a.c", "a\xE3\x81\x82" "c", false, true, "a\xE3\x81\x82" "c"}, // one character, not one byte
      {"x*", "abc", false, true, ""},                  // an empty match at the start
      {"x*", "abc", true, false, ""},                  // none that is not empty
      {"[\\s\\S]*", "host", true, true, "host"},
      {"^intra", "my.intra", false, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
    std::vector<std::string> groups;
    EXPECT_EQ(TRegex(c.pattern).Search(c.text, groups, c.nonEmpty), c.found);
    if (c.found) {
      ASSERT_FALSE(groups.empty());
      EXPECT_EQ(groups[0], c.whole);
    } else {
      EXPECT_TRUE(groups.empty());
    }
  }
}

TEST(Regex, GroupsAreGreedyAndFirstMatchWins) {
  std::vector<std::string> groups;
  ASSERT_TRUE(TRegex("<U>=\"(.+)\";<P>=\"(.+)\"").Search("<U>=\"ab\";<P>=\"c\"d\"", groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1], "ab");
  EXPECT_EQ(groups[2], "c\"d");
  ASSERT_TRUE(TRegex("(x)|(y)").Search("y", groups));
  EXPECT_EQ(groups[1], ""); // took no part
  EXPECT_EQ(groups[2], "y");
}

TEST(Regex, EscapedTextMatchesOnlyItself) {
  const std::string literal = "a.b*c+(d)[e]{1}|^$\\?";
  EXPECT_TRUE(TRegex(TRegex::Escape(literal)).Contains("x" + literal + "y"));
  EXPECT_FALSE(TRegex(TRegex::Escape("a.b")).Contains("axb"));
  EXPECT_TRUE(TRegex(TRegex::Escape("プロキシ")).Contains("社内プロキシ"));
}

// A literal with bytes that form no UTF-8 character (found by fuzzing the
// proxy settings): it compiles, and matches the same text as on Windows,
// where both sides become UTF-16 with U+FFFD for the broken bytes.
TEST(Regex, LiteralWithBrokenUtf8CompilesAndMatchesItsOwnText) {
  const std::string broken = "\x94nintra";
  const TRegex regex(TRegex::Escape(broken));
  EXPECT_FALSE(regex.Contains("srv.intra.example"));
  EXPECT_TRUE(regex.Contains("a\xef\xbf\xbdnintra")); // U+FFFD then "nintra"
}

TEST(Regex, PatternThatCannotBeCompiledIsAnError) {
  EXPECT_THROW(TRegex("(unclosed"), platform::ERegexError);
  EXPECT_THROW(TRegex("[z-a]"), platform::ERegexError);
}
