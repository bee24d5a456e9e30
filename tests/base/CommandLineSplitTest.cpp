// Command-line text by the Windows C runtime's rules, both ways: the text a
// list of arguments is written as reads back as exactly that list, whatever
// the arguments hold.
#include "base/CommandLineSplit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLineSplit, ReadsBackslashesAndQuotesAsTheCRuntimeDoes) {
  struct Case {
    const char *text;
    Args args;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\b", {"a\\\\b"}},                 // backslashes before no quote stand
      {"a\\\"b", {"a\"b"}},                   // \" is a quote
      {"a\\\\\\\"b", {"a\\\"b"}},             // \\\" is a backslash and a quote
      {"\"a\\\\\" b", {"a\\", "b"}},          // \\" is a backslash, and the quote closes
      {"\"a\"\"b\"", {"a\"b"}},               // "" inside quotes is a quote
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"unclosed text", {"unclosed text"}},
      {"a\nb", {"a\nb"}},                     // only blanks and tabs separate
      {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

TEST(CommandLineSplit, TheProgramsNameEndsAtTheFirstBlankOutsideQuotes) {
  EXPECT_EQ(ProgramNameEnd("\"C:\\Program Files\\x\\Haulgate.exe\" --from-link x"), 33u);
  EXPECT_EQ(ProgramNameEnd("C:\\x\\Haulgate.exe a"), 17u);
  EXPECT_EQ(ProgramNameEnd("\"C:\\dir\\\" a"), 9u) << "a backslash is no escape in the name";
  EXPECT_EQ(ProgramNameEnd("prog"), 4u);
}

TEST(CommandLineSplit, QuotingWritesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteCommandArgument("plain"), "plain");
  EXPECT_EQ(QuoteCommandArgument("C:\\dir\\"), "C:\\dir\\");
  EXPECT_EQ(QuoteCommandArgument(""), "\"\"");
  EXPECT_EQ(QuoteCommandArgument("a b"), "\"a b\"");
  EXPECT_EQ(QuoteCommandArgument("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(QuoteCommandArgument("C:\\a b\\"), "\"C:\\a b\\\\\"");
  EXPECT_EQ(QuoteCommandArgument("a\\\"b"), "\"a\\\\\\\"b\"");
  EXPECT_EQ(JoinCommandLine({"http://srv/app/", "app.xml", ""}), "http://srv/app/ app.xml \"\"");
}

TEST(CommandLineSplit, AnyArgumentsReadBackAsWritten) {
  const Args table[] = {
      {"http://allowed/ http://evil/", "app.xml", ""},
      {"\"", "\\", "\\\\", "\\\"", "\"\\", "a\\\\\"b", "\"\"", " ", "\t", "\n", "\r\n"},
      {"C:\\Program Files\\", "x y\\\\", "trailing\\"},
      {"", "", ""},
      {"アプリ \"名前\"", "%PATH%", "^&|<>()", "'q'"},
  };
  for (const Args &args : table) EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args) << JoinCommandLine(args);
  // And lists made of the characters that matter, at random.
  std::mt19937 random(20240601);
  const std::string alphabet = "ab\\\" \t\n%";
  for (int round = 0; round < 5000; ++round) {
    Args args(random() % 4);
    for (std::string &arg : args) {
      const size_t length = random() % 8;
      for (size_t i = 0; i < length; ++i) arg += alphabet[random() % alphabet.size()];
    }
    ASSERT_EQ(SplitCommandLine(JoinCommandLine(args)), args) << JoinCommandLine(args);
    // What follows a written list is read as if it stood alone.
    const std::string tail = "x\\ \"y z\"";
    Args both = args;
    both.push_back("x\\");
    both.push_back("y z");
    ASSERT_EQ(SplitCommandLine(JoinCommandLine(args) + " " + tail), both) << JoinCommandLine(args);
  }
}

} // namespace
