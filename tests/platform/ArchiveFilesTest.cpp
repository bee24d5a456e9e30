#include "platform/ArchiveFiles.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"

namespace {

// One archive serves both targets, so both judge a name alike: what Windows
// cannot store is refused on Linux as well.
TEST(ArchiveEntrySegment, RefusesOnEveryTargetWhatWindowsCannotStore) {
  using namespace std::literals;
  const std::string_view refused[] = {
      "",           "a:b.txt",     "C:",         "x*.txt",     "q?.txt",     "say\"hi\"",  "<in",
      "out>",       "a|b",         "tab\there",  "nl\nx",      "del\x1f",    "a\0b"sv,     "trailing.",
      "trailing ",  "...",         ".. ",        "CON",        "con",        "Con.txt",    "CON .txt",
      "con.tar.gz", "PRN",         "aux.log",    "NUL",        "nul.txt",    "COM1",       "com9.bin",
      "COM0",       "lpt1",        "LPT9.txt",   "CONIN$",     "conout$.x",  "COM\xc2\xb9", "lpt\xc2\xb3.txt",
  };
  for (const std::string_view name : refused) EXPECT_FALSE(platform::IsAllowedEntrySegment(name)) << name;
}

TEST(ArchiveEntrySegment, AcceptsNamesBothTargetsStore) {
  const char *const accepted[] = {"a.txt",   "日本語.txt", ".hidden", "a b.txt", "CONSOLE",  "COM10",  "LPT",
                                  "x.CON",   "nul_x",      "com1x",   "a..b",    "a.b.c",    "-dash",  "back`tick",
                                  "#hash%",  "semi;colon", "eq=ual",  "(1)[2]",  "COM\xc2\xb9x"};
  testenv::TempDir dir;
  for (const char *name : accepted) {
    EXPECT_TRUE(platform::IsAllowedEntrySegment(name)) << name;
    // And the system this runs on really stores it under that name.
    testenv::WriteFile(dir / name, name);
    EXPECT_EQ(testenv::ReadFile(dir / name), name) << name;
  }
}

} // namespace
