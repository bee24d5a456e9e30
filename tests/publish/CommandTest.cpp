// The command line of haulpub: help, version, usage errors and exit codes.
#include <gtest/gtest.h>

#include "base/TextUtf.h"
#include "publish/Command.h"
#include "support/HaulpubCommand.h"
#include "support/ReleaseFixture.h"

using namespace publish;

namespace {

using Outcome = testsupport::HaulpubOutcome;
// Takes the arguments that follow the program name, so an empty list stands for a bare call. The
// outcome keeps Code, Out and Err apart, which lets the tests pin where a message goes.
Outcome Command(const std::vector<std::string> &args) { return testsupport::RunHaulpub(args); }

TEST(HaulpubCommand, HelpDescribesEveryCommandAndOption) {
  // Help wins over a missing argument: a bare verify is a usage error in the cases further down,
  // while verify --help exits with kExitOk.
  for (const auto &args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"verify", "--help"}}) {
    const Outcome r = Command(args);
    EXPECT_EQ(r.Code, kExitOk);
    EXPECT_EQ(r.Err, "");
    // rfind with start 0 can match only at the very beginning, so this is a starts-with test.
    EXPECT_EQ(r.Out.rfind("haulpub 4.5.6\n", 0), 0u);
    // "[Archive" and "[File " stay open because a path follows in the header; the blank in "[File
    // " keeps it from matching "[Files]".
    for (const char *word : {"publish DESCRIPTION", "check DOCUMENT", "--variables NAMES", "verify FOLDER", "dry-run FOLDER", "--app FOLDER", "--out FOLDER",
                             "--document NAME", "--replace LIST", "--installed FOLDER", "--programs FOLDER",
                             "--times exact|newer", "--version", "[Application]", "[Archive", "[File ", "[Files]",
                             "[SelfUpdate]", "Include", "Exclude", "Version", "Check", "UpdateOnly", "URL",
                             "Compression", "Program", "StartApp", "StartAppParams", "AppFolder", "WorkFolder",
                             "ShowSplash", "ErrorRetry", "Splash", "Document", "Exit codes"})
      EXPECT_NE(r.Out.find(word), std::string::npos) << word;
  }
}

TEST(HaulpubCommand, VersionPrintsTheVersion) {
  const Outcome r = Command({"--version"});
  EXPECT_EQ(r.Code, kExitOk);
  EXPECT_EQ(r.Out, "haulpub 4.5.6\n");
}

TEST(HaulpubCommand, AWrongCommandLineExitsWith2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"publish", "d.release"},
      {"publish", "d.release", "--app", "a"},
      {"publish", "--app", "a", "--out", "o"},
      {"verify"},
      {"verify", "a", "b"},
      {"verify", "www", "--colour", "red"},
      {"verify", "www", "--document"},
      {"verify", "www", "--document", "a", "--document=b"},
      {"dry-run", "www", "--times", "sometimes"},
  };
  for (const auto &args : cases) {
    const Outcome r = Command(args);
    EXPECT_EQ(r.Code, kExitUsage) << (args.empty() ? "(nothing)" : args[0]) << r.Err;
    EXPECT_NE(r.Err.find("haulpub --help"), std::string::npos) << r.Err;
    // A usage error leaves Out empty, so a caller that reads the output does not take the hint for
    // a result.
    EXPECT_EQ(r.Out, "");
  }
}

// The steps share one folder and build on each other: publish fills it, verify finds it intact,
// then one changed file makes verify fail, and dry-run reads the folder with that change still in
// it.
TEST(HaulpubCommand, PublishVerifyAndDryRunExitWithTheirOutcome) {
  testsupport::SampleRelease sample;
  sample.WriteDescription(sample.Description());
  const std::string www = PathUtf8(sample.Www());
  Outcome r = Command({"publish", PathUtf8(sample.DescriptionFile()), "--app", PathUtf8(sample.App()), "--out=" + www});
  EXPECT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_NE(r.Out.find("published 5 files to " + www), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("note: lib/core.pdb: in the application folder, not published"), std::string::npos) << r.Out;

  r = Command({"verify", www});
  EXPECT_EQ(r.Code, kExitOk) << r.Out;
  EXPECT_EQ(r.Out, "verified " + www + ": 4 files, 2 archives, no problem\n");

  // One changed file costs two problems: its own Hash no longer fits, and the AppSize in app.xml
  // is reported as well.
  testenv::WriteFile(sample.Www() / "doc" / "readme.txt", "tampered\n");
  r = Command({"verify", www});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_EQ(r.Out.rfind("doc/readme.txt: the Hash does not match the file", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("\napp.xml: AppSize is "), std::string::npos) << r.Out;
  const std::string summary = "verified " + www + ": 4 files, 2 archives, 2 problems\n";
  // Without this guard a shorter output would make the unsigned subtraction wrap round and substr
  // throw std::out_of_range.
  ASSERT_GE(r.Out.size(), summary.size());
  EXPECT_EQ(r.Out.substr(r.Out.size() - summary.size()), summary);

  r = Command({"dry-run", www, "--installed", PathUtf8(sample.Root() / "installed")});
  EXPECT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_NE(r.Out.find("summary: 3 files fetched"), std::string::npos) << r.Out;

  // The command line itself is well formed here, so the missing description ends in kExitFailed
  // rather than kExitUsage.
  r = Command({"publish", PathUtf8(sample.Root() / "missing.release"), "--app", PathUtf8(sample.App()), "--out", www});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_NE(r.Err.find("error: "), std::string::npos);
  EXPECT_NE(r.Err.find("missing.release: no such description file"), std::string::npos) << r.Err;
}

} // namespace
