/*
 * Checks how a starter's argument is taken apart into its values, how percent escapes are decoded
 * and how the program's folder is derived. Most tests build the parameters from a literal argument
 * list through one helper and read the getters. One test runs a copy of this program as a child,
 * because the constructor without arguments reads the real command line of the process. The
 * decoder is also tested alone, so a failure there can be told from one in the splitting.
 */
#include "starter/StartCmdParamsU.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace {

using testsupport::Expect;

// Expect picks the first value on Windows and the second elsewhere, so folder checks use native
// paths.
const std::string kStarter = Expect("C:\\Apps\\Haulgate.exe", "/opt/apps/haulgate");

// The list mirrors a command line: the program's path first, then the one argument that is read.
TStartCmdParams Params(const std::string &argument) { return TStartCmdParams({kStarter, argument}); }

// Keys that are absent read as empty text, not as an error; refusing them is left to the caller.
TEST(StartCmdParams, ReadsTheFiveValuesOfARelaunch) {
  const auto p = Params("haulrun:?url=A&loader=B&config=C");
  EXPECT_EQ(p.Url(), "A");
  EXPECT_EQ(p.Hauler(), "B");
  EXPECT_EQ(p.ConfigFile(), "C");
  EXPECT_EQ(p.Replace(), "");
  EXPECT_EQ(p.AppArgs(), "");
  EXPECT_FALSE(p.SelfUpdate());
  EXPECT_EQ(p.OriginalParamLine(), "?url=A&loader=B&config=C");
  EXPECT_EQ(p.MyFolder(), Expect("C:\\Apps", "/opt/apps"));
}

// The prefix is compared whole and with its case, unlike the keys. It decides only SelfUpdate: the
// values are read the same way behind any prefix, or none.
TEST(StartCmdParams, OnlyTheLowerCaseSelfUpdatePrefixMarksTheSecondHalf) {
  const std::pair<const char *, bool> cases[] = {
      {"selfupdate:?url=A&loader=B&config=C", true},
      {"SelfUpdate:?url=A&loader=B&config=C", false},
      {"haulrun:?url=A&loader=B&config=C", false},
      {"haulo:?url=A&loader=B&config=C", false},
      {"?url=A&loader=B&config=C", false},
      {"xselfupdate:?url=A&loader=B&config=C", false},
  };
  for (const auto &[argument, self] : cases) {
    const auto p = Params(argument);
    EXPECT_EQ(p.SelfUpdate(), self) << argument;
    EXPECT_EQ(p.Url(), "A") << argument;
    EXPECT_EQ(p.ConfigFile(), "C") << argument;
    EXPECT_EQ(p.OriginalParamLine(), "?url=A&loader=B&config=C") << argument;
  }
}

// The text is kept undecoded so that it can be handed on to another starter and decoded there
// once. Without a colon the whole argument is the text.
TEST(StartCmdParams, OriginalParamLineIsTheUndecodedTextBehindTheFirstColon) {
  const auto p = Params("haulo:?url=http://srv/app/&appargs=a+b%20%E3%81%82");
  EXPECT_EQ(p.OriginalParamLine(), "?url=http://srv/app/&appargs=a+b%20%E3%81%82");
  EXPECT_EQ(p.Url(), "http://srv/app/");
  EXPECT_EQ(p.AppArgs(), "a b あ");
  EXPECT_EQ(Params("no colon ?url=x").OriginalParamLine(), "no colon ?url=x");
  EXPECT_EQ(Params("no colon ?url=x").Url(), "x");
}

struct ValueCase {
  const char *argument;
  const char *url, *appargs;
};

// Decoding comes before splitting, so an escaped separator separates: "A%26appargs=x" gives url
// "A" and appargs "x". Keys ignore case and the first of equal keys wins. Only the first "=" ends
// a key, so "url==x" gives "=x".
TEST(StartCmdParams, DecodesSplitsAndMatchesKeys) {
  // Doubled separators are pinned as they behave: "A&&appargs=x" loses appargs, while
  // "A&&&appargs=x" finds it again. "%%" is one percent sign and does not start an escape, so
  // "%%41" stays "%41". A byte that is not valid UTF-8 becomes U+FFFD.
  const ValueCase cases[] = {
      {"haulo:?URL=A", "A", ""},
      {"haulo:?Url=A&UrL=B", "A", ""},
      {"haulo:?url=A&url=B", "A", ""},
      {"haulo:?appargs=a+b", "", "a b"},
      {"haulo:?appargs=a%2Bb", "", "a+b"},
      {"haulo:?appargs=%E3%81%82", "", "あ"},
      {"haulo:?appargs=%e3%81%82", "", "あ"},
      {"haulo:?appargs=あ", "", "あ"},
      {"haulo:?appargs=日本語 テキスト", "", "日本語 テキスト"},
      {"haulo:?appargs=é", "", "é"},
      {"haulo:?appargs=%C3%A9", "", "é"},
      {"haulo:?appargs=😀%F0%9F%98%80", "", "😀😀"},
      {"haulo:?appargs=100%%", "", "100%"},
      {"haulo:?appargs=%%41", "", "%41"},
      {"haulo:?&url=A", "", ""},
      {"haulo:?url=A&", "A", ""},
      {"haulo:?url=A&&appargs=x", "A", ""},
      {"haulo:?url=A&&&appargs=x", "A", "x"},
      {"haulo:?url=A%26appargs=x", "A", "x"},
      {"haulo:?url=A?b=c&appargs=?x", "A?b=c", "?x"},
      {"haulo:prefix?url=A", "A", ""},
      {"haulo:url=A", "", ""},
      {"haulo:%3Furl=A", "A", ""},
      {"haulo:  ?url=A&appargs=x  ", "A", "x"},
      {"haulo:?url=A&appargs=x%20%09", "A", "x"},
      {"haulo:?url&appargs", "", ""},
      {"haulo:?url==x", "=x", ""},
      {"haulo:?appargs=%FF", "", "\xEF\xBF\xBD"},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    const auto p = Params(c.argument);
    EXPECT_EQ(p.Url(), c.url) << c.argument;
    EXPECT_EQ(p.AppArgs(), c.appargs) << c.argument;
  }
}

TEST(StartCmdParams, ReplaceKeepsItsEqualsSigns) {
  const auto p = Params("haulo:?url=u&loader=Haulkit.exe&config=app.xml&replace=X=1;Y=2&appargs=/a");
  EXPECT_EQ(p.Replace(), "X=1;Y=2");
  EXPECT_EQ(p.Hauler(), "Haulkit.exe");
  EXPECT_EQ(p.AppArgs(), "/a");
  EXPECT_EQ(Params("haulo:?replace=%25ZOVPRG%25=D:%5CApps").Replace(), "%ZOVPRG%=D:\\Apps");
}

// No getter is called, so the error has to come from the constructor itself. The cases cover text
// ending inside an escape and a wrong character in either digit's place.
TEST(StartCmdParams, MalformedEscapeRaisesAnError) {
  for (const char *bad : {"haulo:?url=%", "haulo:?url=%4", "haulo:?url=%4G", "haulo:?url=%G1", "haulo:?url=a%",
                          "haulo:?url=%あ1", "haulo:?url=% 1"}) {
    try {
      Params(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EUrlDecodeError &e) {
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

// Only the second element counts, so a link that was split at a blank loses its tail. The "/"
// paths are the same on both targets.
TEST(StartCmdParams, LaterArgumentsAreIgnored) {
  const TStartCmdParams p({"/opt/app/haulgate", "haulo:?url=A&loader=B", "config=C", "haulo:?config=D"});
  EXPECT_EQ(p.Url(), "A");
  EXPECT_EQ(p.Hauler(), "B");
  EXPECT_EQ(p.ConfigFile(), "");
  EXPECT_EQ(p.MyFolder(), "/opt/app");
}

// A program directly below the root keeps the separator, as "" would not name the root.
TEST(StartCmdParams, NoArgumentGivesEmptyValues) {
  const TStartCmdParams p({"/haulgate"});
  EXPECT_EQ(p.MyFolder(), "/");
  EXPECT_EQ(p.Url(), "");
  EXPECT_EQ(p.OriginalParamLine(), "");
  EXPECT_FALSE(p.SelfUpdate());
  // An explicit empty list is not the constructor without arguments, which would read this test
  // program's own command line.
  const TStartCmdParams none(std::vector<std::string>{});
  EXPECT_EQ(none.MyFolder(), "");
}

TEST(StartCmdParams, StarterAtTheRootOfADriveHasTheRootAsItsFolder) {
  const TStartCmdParams p({Expect("D:\\Haulgate.exe", "/haulgate"), "haulrun:?url=A&loader=Haulkit.exe&config=C"});
  EXPECT_EQ(p.MyFolder(), Expect("D:\\", "/"));
}

// A copy of this program in a folder of its own, run from another current
// folder with a starter's argument: the constructor without arguments reads
// it, and the folder of the program file.
TEST(StartCmdParams, ReadsTheRunningProgramsCommandLine) {
  // The same test body serves both processes. The child must exit here, or it would go on to start
  // a copy of its own.
  if (testsupport::IsChildRun()) {
    const TStartCmdParams p;
    std::cout << "folder[" << p.MyFolder() << "]\nurl[" << p.Url() << "]\nloader[" << p.Hauler() << "]\nconfig["
              << p.ConfigFile() << "]\nreplace[" << p.Replace() << "]\nappargs[" << p.AppArgs() << "]\nline["
              << p.OriginalParamLine() << "]\nself[" << p.SelfUpdate() << "]\n";
    std::cout.flush();
    std::exit(0);
  }
  const testenv::TempDir dir;
  const std::filesystem::path folder = dir / "installed here";
  const std::string line = "?url=http%3A%2F%2Fsrv%2Fapp%2F&loader=Haulkit.exe&config=app.xml&replace=A%3DB&appargs=%2Fx+y";
  // The second argument, "ignored", must leave no trace in the values read back.
  const auto r = testsupport::RunSelfCopy(PathUtf8(folder), Expect("Haulgate.exe", "haulgate"),
                                          "StartCmdParams.ReadsTheRunningProgramsCommandLine",
                                          {"selfupdate:" + line, "ignored"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string myFolder = testsupport::ChildValue(r.out, "folder");
  // Compares the folders themselves, as one folder can have several spellings. With the error code
  // overload a path that does not exist gives false instead of throwing.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(Utf8Path(myFolder), folder, ec)) << myFolder;
  EXPECT_FALSE(std::filesystem::equivalent(Utf8Path(myFolder), std::filesystem::current_path(), ec)) << myFolder;
  EXPECT_EQ(testsupport::ChildValue(r.out, "url"), "http://srv/app/");
  EXPECT_EQ(testsupport::ChildValue(r.out, "loader"), "Haulkit.exe");
  EXPECT_EQ(testsupport::ChildValue(r.out, "config"), "app.xml");
  EXPECT_EQ(testsupport::ChildValue(r.out, "replace"), "A=B");
  EXPECT_EQ(testsupport::ChildValue(r.out, "appargs"), "/x y");
  // Still escaped and without its prefix, although the values above came out decoded.
  EXPECT_EQ(testsupport::ChildValue(r.out, "line"), line);
  EXPECT_EQ(testsupport::ChildValue(r.out, "self"), "1");
}

TEST(UrlDecode, DecodesEscapesAndKeepsDirectCharacters) {
  const std::pair<const char *, const char *> cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a+b%20c", "a b c"},
      {"%E3%81%82あ", "ああ"},
      {"%%%E3%81%82", "%あ"},
      {"%%あ", "%あ"},
      {"é%C3%A9", "éé"},
      {"%F0%9F%98%80😀", "😀😀"},
      {"%41%2b%2B", "A++"},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(UrlDecode(text), expected) << text;
  // The length is given because the result starts with a null character; a plain literal would
  // compare as empty.
  EXPECT_EQ(UrlDecode("%00x"), std::string("\0x", 2));
}

} // namespace
