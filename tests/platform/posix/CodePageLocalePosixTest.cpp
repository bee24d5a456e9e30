// The code page under the C and POSIX locales (LANG unset: services, cron
// jobs, a shell after "su -"): their ASCII reads as UTF-8, so that UTF-8
// text (a version stamp) is the text it holds rather than replacement
// characters. A locale with a character set of its own keeps it.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace {

using testsupport::Environment;

const std::vector<std::string> kLocaleVariables = {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"};

// Child side: what the conversions make of a UTF-8 version text in the
// environment's locale.
TEST(CodePageLocaleChild, Report) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "child side only";
  std::string text;
  const bool exact = platform::AnsiToUtf8Exact("2019\xE5\xB9\xB4" "04\xE6\x9C\x88\xE7\x89\x88", text);
  std::string broken;
  const bool brokenExact = platform::AnsiToUtf8Exact("2019\xFF", broken);
  std::cout << "charset[" << platform::AnsiCodePageName() << "]\n"
            << "read[" << platform::AnsiToUtf8("2019\xE5\xB9\xB4" "04\xE6\x9C\x88\xE7\x89\x88") << "]\n"
            << "exact[" << (exact ? text : "refused") << "]\n"
            << "broken[" << (brokenExact ? broken : "refused") << "]\n"
            << "written[" << platform::Utf8ToAnsi("2019年04月版") << "]\n"
            << "upper[" << platform::LocaleUpperCase("äöü ｉｎｆｏ") << "]" << std::endl;
  std::exit(0);
}

std::string ChildSays(const std::string &key, const Environment &env) {
  const auto r = testsupport::RunSelf("CodePageLocaleChild.Report", env);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return testsupport::ChildValue(r.out, key);
}

TEST(CodePageLocale, TheCAndPosixLocalesReadAndWriteUtf8) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> set;
  };
  const std::vector<Case> cases = {
      {"no locale variable at all", {}},
      {"LC_ALL=C", {{"LC_ALL", "C"}}},
      {"LANG=POSIX", {{"LANG", "POSIX"}}},
      {"LC_CTYPE=C over LANG=C", {{"LANG", "C"}, {"LC_CTYPE", "C"}}},
      {"a locale the system does not have", {{"LANG", "xx_YY.NOSUCHSET"}}},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.unset = kLocaleVariables;
    for (const auto &kv : c.set) env.set[kv.first] = kv.second;
    const auto r = testsupport::RunSelf("CodePageLocaleChild.Report", env);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(testsupport::ChildValue(r.out, "charset"), "UTF-8");
    EXPECT_EQ(testsupport::ChildValue(r.out, "read"), "2019年04月版");
    EXPECT_EQ(testsupport::ChildValue(r.out, "exact"), "2019年04月版");
    EXPECT_EQ(testsupport::ChildValue(r.out, "broken"), "refused");
    EXPECT_EQ(testsupport::ChildValue(r.out, "written"), "2019年04月版");
    EXPECT_EQ(testsupport::ChildValue(r.out, "upper"), "ÄÖÜ ＩＮＦＯ");
  }
}

TEST(CodePageLocale, ALocaleWithACharacterSetOfItsOwnKeepsIt) {
  // Latin-1 is there on most systems that have any locale beyond C; where it
  // is missing, the locale falls back to C and reads UTF-8 as above.
  Environment env;
  env.unset = kLocaleVariables;
  env.set["LC_ALL"] = "en_US.ISO-8859-1";
  const std::string charset = ChildSays("charset", env);
  if (charset == "UTF-8") GTEST_SKIP() << "no Latin-1 locale on this system";
  EXPECT_EQ(charset, "ISO-8859-1");
  // Every byte is a character there: the UTF-8 bytes read as Latin-1 letters.
  EXPECT_EQ(ChildSays("broken", env), "2019ÿ");
}

} // namespace
