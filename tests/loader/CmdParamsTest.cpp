#include "loader/CmdParamsU.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <type_traits>

#include "support/ChildProcess.h"
#include "support/TestEnv.h"

#include "base/CommandLineSplit.h"
#include "platform/CommandLine.h"

namespace {

using testsupport::Expect;

struct SplitCase {
  const char *text;
  std::vector<std::string> args;
};

TEST(SplitCommandLine, ReadsBlanksAndQuotesTheWindowsWay) {
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog a b", {"prog", "a", "b"}},
      {"prog  a\t\tb ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\Haulkit.exe\" http://h/app/ app.xml A=B",
       {"C:\\Program Files\\Haulkit.exe", "http://h/app/", "app.xml", "A=B"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog \"unterminated text", {"prog", "unterminated text"}},
      {"prog back\\\"slash", {"prog", "back\"slash"}}, // the C runtime's escape of a quote
      {"prog 版数 x", {"prog", "版数", "x"}},
  };
  for (const auto &c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

struct ParamCase {
  std::vector<std::string> args;
  std::string folder;
  const char *url, *config, *replace;
};

TEST(CmdParams, TakesUrlConfigAndReplaceOnlyWithExactlyThreeArguments) {
  const ParamCase cases[] = {
      {{"C:\\App\\Haulkit.exe", "http://srv/app/", "app.xml", "%A%=C:\\X"},
       Expect("C:\\App", ""), "http://srv/app/", "app.xml", "%A%=C:\\X"},
      {{"C:\\App\\Haulkit.exe", "http://srv/app/", "app.xml"}, Expect("C:\\App", ""), "http://srv/app/", "app.xml", ""},
      {{"C:\\App\\Haulkit.exe", "http://srv/app/", "app.xml", "A=B", "extra"},
       Expect("C:\\App", ""), "http://srv/app/", "app.xml", ""},
      {{"/opt/app/haulkit", "u", "c", "r"}, "/opt/app", "u", "c", "r"},
      {{"/opt/app/haulkit"}, "/opt/app", "", "", ""},
      {{"/haulkit", "u"}, "/", "u", "", ""},
      {{}, "", "", "", ""},
  };
  for (const auto &c : cases) {
    const TCmdParams p(c.args);
    EXPECT_EQ(p.MyFolder(), c.folder);
    EXPECT_EQ(p.Url(), c.url);
    EXPECT_EQ(p.ConfigFile(), c.config);
    EXPECT_EQ(p.Replace(), c.replace);
  }
}

TEST(CmdParams, EmptySubstitutionListFromTheStarterLeavesTwoArguments) {
  // An empty list as a trailing blank (as earlier starters wrote it).
  std::vector<std::string> args = SplitCommandLine("Haulkit.exe http://srv/app/ app.xml ");
  args[0] = "C:\\App\\Haulkit.exe";
  const TCmdParams p(args);
  EXPECT_EQ(p.Url(), "http://srv/app/");
  EXPECT_EQ(p.ConfigFile(), "app.xml");
  EXPECT_EQ(p.Replace(), "");
}

// The command line comes from the caller (the program's main reads it from
// the platform): the parameters never read a process-wide copy of their own.
static_assert(!std::is_default_constructible_v<TCmdParams>);

// A copy of this program in a folder of its own, run from another current
// folder with the starter's three arguments: the platform's command line, as
// the downloader's main hands it over, gives them and the folder of the
// program file.
TEST(CmdParams, ReadsTheRunningProgramsFolder) {
  if (testsupport::IsChildRun()) {
    const TCmdParams p(platform::CommandLineArguments());
    std::cout << "folder[" << p.MyFolder() << "]\nurl[" << p.Url() << "]\nconfig[" << p.ConfigFile()
              << "]\nreplace[" << p.Replace() << "]\n";
    std::cout.flush();
    std::exit(0);
  }
  const testenv::TempDir dir;
  const std::filesystem::path folder = dir / "installed here";
  const auto r = testsupport::RunSelfCopy(PathUtf8(folder), Expect("Haulkit.exe", "haulkit"),
                                          "CmdParams.ReadsTheRunningProgramsFolder",
                                          {"http://srv/app/", "app.xml", "%A%=C:\\X;B=two words"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string myFolder = testsupport::ChildValue(r.out, "folder");
  ASSERT_FALSE(myFolder.empty()) << r.out;
  EXPECT_NE(myFolder.back(), '/');
  EXPECT_NE(myFolder.back(), '\\');
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(Utf8Path(myFolder), folder, ec)) << myFolder;
  EXPECT_FALSE(std::filesystem::equivalent(Utf8Path(myFolder), std::filesystem::current_path(), ec)) << myFolder;
  EXPECT_EQ(testsupport::ChildValue(r.out, "url"), "http://srv/app/");
  EXPECT_EQ(testsupport::ChildValue(r.out, "config"), "app.xml");
  EXPECT_EQ(testsupport::ChildValue(r.out, "replace"), "%A%=C:\\X;B=two words");
}

} // namespace
