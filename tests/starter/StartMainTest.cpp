// The starter's run with the programs it starts stood in for: the probe
// records what would be started and answers with the downloader's exit
// codes, staging pending copies on the way as the downloader does.
#include "starter/StartMainU.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/CommandLineSplit.h"
#include "platform/PathRules.h"
#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/MarkerHolder.h"
#include "support/FileOpsProbe.h"
#include "support/ProgramProbe.h"
#include "support/StarterSandbox.h"
#include "support/TestEnv.h"
#include "support/WaitProbe.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

// Defined first, since the names below are built from it and initialised in this order. An empty
// suffix also selects the lower-case spelling.
const std::string kSuffix = platform::ProgramFileSuffix();
// The programs' names on this target.
const std::string kStarterName = (kSuffix.empty() ? "haulgate" : "Haulgate") + kSuffix;
const std::string kLoaderName = (kSuffix.empty() ? "haulkit" : "Haulkit") + kSuffix;
const std::string kPendingStarterName = (kSuffix.empty() ? "haulgate__" : "Haulgate__") + kSuffix;
// The mark stands before the suffix, as ToPendingName places it.
const std::string kPendingLoaderName = (kSuffix.empty() ? "haulkit__" : "Haulkit__") + kSuffix;

// Puts a starter, a downloader and an application into the sandbox and records program starts
// instead of making them. The files hold plain words, so a test can tell by content which file
// ended up under which name.
class StartMainTest : public StarterSandbox {
protected:
  // The base class goes first: the folders written to here come from it.
  void SetUp() override {
    StarterSandbox::SetUp();
    testenv::WriteFile(inst / kStarterName, "starter");
    testenv::WriteFile(inst / kLoaderName, "downloader");
    testenv::WriteFile(app / ("Sample" + kSuffix), "application");
    Publish(Standard());
  }

  // The quoted blank in StartAppParams shows whether the text reaches the application as written.
  ConfigDocument Standard() const {
    ConfigDocument doc;
    doc.Set("StartApp", "Sample" + kSuffix).Set("AppFolder", PathUtf8(app)).Set("StartAppParams", "--x \"y z\"");
    return doc;
  }
  // The document as the downloader leaves it in the temporary folder.
  void Publish(const ConfigDocument &doc) { testenv::WriteFile(tmp / "app.xml", doc.Xml()); }

  std::string Starter() const { return PathUtf8(inst / kStarterName); }
  std::string Loader() const { return PathUtf8(inst / kLoaderName); }
  std::string Application() const { return PathUtf8(app / ("Sample" + kSuffix)); }

  // Passing "" drops both optional values; the three required ones stay.
  static std::string Link(const std::string &more = "&replace=X=1;Y=2&appargs=a1") {
    return "haulo:?url=http://srv/app/&loader=" + kLoaderName + "&config=app.xml" + more;
  }

  // A new TStartMain for each call, so several runs in one test share only the sandbox files and
  // the probes. Another program path makes the run that of a pending copy or of another spelling.
  uint32_t Run(const std::string &argument, const std::string &program = std::string()) {
    TStartMain main({program.empty() ? Starter() : program, argument});
    main.Start();
    return main.ExitCode();
  }

  // The downloader answers with these codes in turn (the last one from then
  // on); `stage` runs before each answer with the number of the run.
  void LoaderAnswers(std::vector<uint32_t> codes, std::function<void(size_t)> stage = nullptr) {
    // The counter lives in the lambda, hence mutable. With {9, 0} the first run gets 9 and every
    // later one 0. The list must hold at least one code, as the index is capped at size - 1.
    programs.OnStart = [this, codes, stage, n = size_t(0)](const std::string &file,
                                                            const std::string &) mutable -> std::optional<uint32_t> {
      // Other programs answer 0 and do not advance the counter.
      if (file != Loader()) return 0;
      // Runs before the answer is given, so staged files are there by the time the starter reads
      // the code.
      if (stage) stage(n);
      const uint32_t code = codes[std::min(n, codes.size() - 1)];
      ++n;
      return code;
    };
  }

  // GoogleTest builds a new fixture for each test, so the recordings start empty; a test with
  // several runs clears them itself.
  FileOpsProbe files;
  ProgramProbe programs;
};

// No answers are set, so the downloader's run reads as 0, which means that nothing is left to
// update and the application may start.
TEST_F(StartMainTest, Answer0StartsTheApplicationOnceWithAppArgsABlankAndStartAppParams) {
  EXPECT_EQ(Run(Link()), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(programs.starts[0].file, Loader());
  // Three arguments joined by single blanks; plain values need no quotes.
  EXPECT_EQ(programs.starts[0].parameters, "http://srv/app/ app.xml X=1;Y=2");
  EXPECT_TRUE(programs.starts[0].child) << "the downloader is the programs' own child";
  EXPECT_FALSE(programs.starts[1].child) << "the application starts as the shell starts it";
  EXPECT_EQ(programs.starts[1].file, Application());
  EXPECT_EQ(programs.starts[1].parameters, "a1 --x \"y z\"");
  EXPECT_EQ(SplitCommandLine(programs.starts[1].parameters), (std::vector<std::string>{"a1", "--x", "y z"}));
  // The downloader was waited for (and its code read), the application not.
  EXPECT_EQ(programs.exitCodeReads, 1);
  // Only the application is on the list: a downloader that was not replaced is left as it is.
  EXPECT_EQ(programs.madeExecutable, (std::vector<std::string>{Application()}));
}

// The parameters are always joined as AppArgs, one blank, StartAppParams. With both empty that
// leaves " ", not "".
TEST_F(StartMainTest, TheBlankBetweenAppArgsAndStartAppParamsStandsWhenEitherIsEmpty) {
  ConfigDocument doc;
  doc.Set("StartApp", "Sample" + kSuffix).Set("AppFolder", PathUtf8(app));
  Publish(doc);
  EXPECT_EQ(Run(Link("")), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(programs.starts[0].parameters, "http://srv/app/ app.xml \"\"") << "an empty list as an empty argument";
  EXPECT_EQ(SplitCommandLine(programs.starts[0].parameters), (std::vector<std::string>{"http://srv/app/", "app.xml", ""}));
  EXPECT_EQ(programs.starts[1].parameters, " ");
}

// 1 ends the start at once: no second run of the downloader, and no application.
TEST_F(StartMainTest, Answer1StartsNothingAndEndsWith1) {
  LoaderAnswers({1});
  EXPECT_EQ(Run(Link()), 1u);
  ASSERT_EQ(programs.starts.size(), 1u);
  EXPECT_EQ(programs.starts[0].file, Loader());
}

// Run 0 stages the copy and answers 9, the starter moves it over the downloader, run 1 answers 0
// and the application follows: three starts in all.
TEST_F(StartMainTest, Answer9WithOnlyANewDownloaderPutsItInPlaceAndRunsItAtOnce) {
  LoaderAnswers({9, 0}, [&](size_t n) {
    if (n == 0) testenv::WriteFile(inst / kPendingLoaderName, "new downloader");
  });
  EXPECT_EQ(Run(Link()), 0u);
  ASSERT_EQ(programs.starts.size(), 3u);
  EXPECT_EQ(programs.starts[0].file, Loader());
  EXPECT_EQ(programs.starts[1].file, Loader());
  EXPECT_EQ(programs.starts[2].file, Application());
  EXPECT_EQ(testenv::ReadFile(inst / kLoaderName), "new downloader");
  EXPECT_FALSE(fs::exists(inst / kPendingLoaderName));
  // The first entry is checked because the application is made executable later in the same run.
  EXPECT_EQ(programs.madeExecutable.front(), Loader()) << "made executable before it is run again";
}

// With both copies staged, the downloader is put in place before the hand-over, but not run again:
// the start after the first is the new starter's.
TEST_F(StartMainTest, Answer9WithANewStarterHandsOverWithSelfUpdateAndTheSameText) {
  LoaderAnswers({9}, [&](size_t) {
    testenv::WriteFile(inst / kPendingLoaderName, "new downloader");
    testenv::WriteFile(inst / kPendingStarterName, "new starter");
  });
  const std::string link = Link();
  EXPECT_EQ(Run(link), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(programs.starts[1].file, PathUtf8(inst / kPendingStarterName));
  // Only the prefix changes; everything behind the first colon is passed on as it came.
  EXPECT_EQ(programs.starts[1].parameters, "selfupdate:" + link.substr(link.find(':') + 1));
  EXPECT_EQ(testenv::ReadFile(inst / kLoaderName), "new downloader");
  EXPECT_TRUE(fs::exists(inst / kPendingStarterName)) << "the new starter copies itself";
  EXPECT_EQ(programs.exitCodeReads, 1) << "the new starter is not waited for";
  // Searched for rather than compared as a list, since the replaced downloader may stand there
  // too.
  EXPECT_NE(std::find(programs.madeExecutable.begin(), programs.madeExecutable.end(),
                      PathUtf8(inst / kPendingStarterName)),
            programs.madeExecutable.end());
}

TEST_F(StartMainTest, AStarterStartedThroughAnAllLowerCasePathStartsTheCopyUnderItsOwnSpelling) {
  // Windows: "haulgate.exe" gives "haulgate__.exe", started as "Haulgate__.exe"
  // (the same file there). Linux spells the program in lower case anyway.
  const std::string lowerStarter = PathUtf8(inst / ("haulgate" + kSuffix));
  LoaderAnswers({9}, [&](size_t) { testenv::WriteFile(inst / kPendingStarterName, "new starter"); });
  // Run with the lower-case path as its own name, since the pending name is derived from the path
  // the starter was started by.
  EXPECT_EQ(Run(Link(), lowerStarter), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(path::FileName(programs.starts[1].file), kPendingStarterName);
}

// The next starter reads one argument only, so a text broken up at its blanks would lose
// everything behind the first. Two blanks in a row show that none is merged.
TEST_F(StartMainTest, ParameterTextWithBlanksTravelsToTheNextStarterAsOneArgument) {
  LoaderAnswers({9}, [&](size_t) { testenv::WriteFile(inst / kPendingStarterName, "new starter"); });
  const std::string text = "?url=http://srv/app/&loader=" + kLoaderName + "&config=app.xml&appargs=a b  c";
  EXPECT_EQ(Run("haulo:" + text), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  const auto plain = SplitCommandLine(programs.starts[1].parameters);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], "selfupdate:" + EscapedParamText(text)) << "the blanks travel as their escapes";
  // Decoding the escaped text must give back exactly the value of the first link.
  EXPECT_EQ(TStartCmdParams({Starter(), plain[0]}).AppArgs(), "a b  c");
  EXPECT_TRUE(TStartCmdParams({Starter(), plain[0]}).SelfUpdate());
  // A double quote, and a backslash, travel as their escapes too.
  const std::string quoted = "?url=http://srv/app/&loader=" + kLoaderName + "&config=app.xml&appargs=\"a b\"";
  programs.starts.clear();
  EXPECT_EQ(Run("haulo:" + quoted), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  const auto args = SplitCommandLine(programs.starts[1].parameters);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(TStartCmdParams({Starter(), args[0]}).AppArgs(), "\"a b\"");
}

// Neither 0, 1 nor 9: such codes just ask for another run. 3 and 259 cost one run each, then 0
// lets the application start.
TEST_F(StartMainTest, OtherCodesRunTheDownloaderAgain) {
  LoaderAnswers({3, 259, 0});
  EXPECT_EQ(Run(Link()), 0u);
  EXPECT_EQ(programs.StartsOf(Loader()).size(), 3u);
  EXPECT_EQ(programs.StartsOf(Application()).size(), 1u);
}

// InChild runs this test again in a child process. The parent gets the child's error output,
// checks the boxes in it and returns; the child gets nothing and carries on with the body below.
TEST_F(StartMainTest, ADownloaderThatKeepsAskingToBeRunAgainIsStoppedWithOneErrorBox) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "[Haulo] エラーコード：7002"), 2u) << parent->err;
    EXPECT_EQ(Count(parent->err, "を 5 回実行しましたが、最後の終了コードは 3 でした。"), 1u) << parent->err;
    EXPECT_EQ(Count(parent->err, "を 5 回実行しましたが、最後の終了コードは 9 でした。"), 1u) << parent->err;
    return;
  }
  LoaderAnswers({3});
  EXPECT_EQ(Run(Link()), 3u) << "the last code received stays";
  // The limit counts all runs of the downloader in one start, the first included.
  EXPECT_EQ(programs.StartsOf(Loader()).size(), static_cast<size_t>(kMaxLoaderRuns));
  EXPECT_TRUE(programs.StartsOf(Application()).empty());

  // A new downloader every time is no progress either.
  programs.starts.clear();
  // The copy is staged anew on each run and moved into place each time, yet this does not set the
  // count back: the fifth 9 ends the start.
  LoaderAnswers({9}, [&](size_t) { testenv::WriteFile(inst / kPendingLoaderName, "new downloader"); });
  EXPECT_EQ(Run(Link()), 9u);
  EXPECT_EQ(programs.StartsOf(Loader()).size(), static_cast<size_t>(kMaxLoaderRuns));
  EXPECT_TRUE(programs.StartsOf(Application()).empty());
}

// The deletion has to come before the downloader's run, because the downloader stages a new copy
// under the very same name.
TEST_F(StartMainTest, ALeftOverPendingCopyOfTheStarterIsDeletedBeforeTheDownloaderRuns) {
  testenv::WriteFile(inst / kPendingStarterName, "left over");
  bool goneFirst = false;
  programs.OnStart = [&](const std::string &file, const std::string &) -> std::optional<uint32_t> {
    // Looked at in the moment of the start; a check after Run could not tell when the file went.
    if (file == Loader()) goneFirst = !fs::exists(inst / kPendingStarterName);
    return 0;
  };
  EXPECT_EQ(Run(Link()), 0u);
  EXPECT_TRUE(goneFirst);
  EXPECT_EQ(files.waits.Count(), 0) << "nothing held it: deleted at once";
}

// An empty value counts as missing, and so does the whole of an empty argument. The exit code
// stays 0, because no downloader has answered yet.
TEST_F(StartMainTest, MissingValuesShowInvalidArgumentAndStartNothing) {
  const char *links[] = {
      "haulo:?loader=haulkit&config=app.xml",          "haulo:?url=http://srv/&config=app.xml",
      "haulo:?url=http://srv/&loader=haulkit",         "haulo:?url=&loader=haulkit&config=app.xml",
      "selfupdate:?url=http://srv/&loader=&config=a",  "",
  };
  // One box for each link: a total equal to the number of links rules out a second box only in
  // sum, so the loop below names the link that started something.
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "Invalid Argument Error.\n\n[Haulo] エラーコード：7002\n"), std::size(links))
        << parent->err;
    return;
  }
  for (const char *link : links) {
    EXPECT_EQ(Run(link), 0u) << link;
    EXPECT_TRUE(programs.starts.empty()) << link;
  }
}

// The decoding error is raised while the argument is read, so it has to be caught there and shown,
// with the bad escape in its text.
TEST_F(StartMainTest, AMalformedEscapeIsShownAndStartsNothing) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "エラーコード：7002"), 1u) << parent->err;
    EXPECT_NE(parent->err.find("%zz"), std::string::npos) << parent->err;
    return;
  }
  EXPECT_EQ(Run(Link("&appargs=%zz")), 0u);
  EXPECT_TRUE(programs.starts.empty());
}

// A start that fails gives the same 0 as a downloader with nothing to do. The installed
// application therefore still opens when the downloader is gone.
TEST_F(StartMainTest, AMissingDownloaderReadsAs0AndTheApplicationStartsAsItIs) {
  if (auto parent = InChild()) {
    EXPECT_EQ(parent->err, "") << "the shell shows no error";
    return;
  }
  programs.OnStart = [&](const std::string &file, const std::string &) -> std::optional<uint32_t> {
    if (file == Loader()) return std::nullopt; // could not be started
    return 0;
  };
  EXPECT_EQ(Run(Link()), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(programs.starts[1].file, Application());
}

TEST_F(StartMainTest, AnUnreadableDocumentCopyIsShownAndStartsNothing) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "[Haulo] エラーコード：7002"), 1u) << parent->err;
    return;
  }
  fs::remove(tmp / "app.xml");
  EXPECT_EQ(Run(Link()), 0u);
  ASSERT_EQ(programs.starts.size(), 1u) << "the downloader only";
}

// Unlike an unreadable document, a missing program is passed over without a box, and the exit code
// stays 0.
TEST_F(StartMainTest, AMissingApplicationProgramStartsNothingAndShowsNothing) {
  if (auto parent = InChild()) {
    EXPECT_EQ(parent->err, "");
    return;
  }
  fs::remove(app / ("Sample" + kSuffix));
  EXPECT_EQ(Run(Link()), 0u);
  ASSERT_EQ(programs.starts.size(), 1u);
  // An empty StartApp would name the folder: nothing is started either.
  ConfigDocument doc;
  // Without StartApp the joined path is the application folder, which does exist, so finding
  // something at the path is not enough to start it.
  doc.Set("AppFolder", PathUtf8(app));
  Publish(doc);
  programs.starts.clear();
  EXPECT_EQ(Run(Link()), 0u);
  ASSERT_EQ(programs.starts.size(), 1u);
}

// A failed move ends the start. The staged copy is kept, the old downloader keeps its content and
// the application is not started.
TEST_F(StartMainTest, ADownloaderCopyThatCannotBeMovedIsShownAndStays) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "[Haulo] エラーコード：7002"), 1u) << parent->err;
    return;
  }
  files.failMoves = 100; // the old downloader stays locked: nothing can take its place
  LoaderAnswers({9}, [&](size_t) { testenv::WriteFile(inst / kPendingLoaderName, "new downloader"); });
  EXPECT_EQ(Run(Link()), 9u) << "the code last received stays";
  EXPECT_TRUE(fs::exists(inst / kPendingLoaderName));
  EXPECT_EQ(testenv::ReadFile(inst / kLoaderName), "downloader");
  EXPECT_TRUE(programs.StartsOf(Application()).empty());
}

// The second half of a self-update, run by the pending copy. Its program
// names are unique to the test, so that no other starter's guard is met.
class SelfUpdateTest : public StartMainTest {
protected:
  // Overrides the base set-up but calls it first, as it creates the folder the two files go into.
  void SetUp() override {
    StartMainTest::SetUp();
    // The guard is named after the program file, so a random stem keeps test runs side by side
    // from meeting each other's.
    stem = "HgUnit" + std::to_string(std::random_device{}());
    target = inst / (stem + kSuffix);
    // Must be the name from which FromPendingName leads back to the target, as the pending copy
    // finds the file to replace from its own path.
    pending = inst / (stem + "__" + kSuffix);
    testenv::WriteFile(target, "old starter");
    testenv::WriteFile(pending, "new starter");
  }
  // The pending path is essential: the same text under the starter's own name is refused.
  uint32_t RunPending(const std::string &text) { return Run("selfupdate:" + text, PathUtf8(pending)); }

  std::string stem;
  fs::path target, pending;
};

// Kept without a prefix, so that one text serves as the input behind "selfupdate:" and as the
// expected output behind "haulrun:". It holds nothing that needs escaping and so compares
// literally.
const std::string kText = "?url=http://srv/app/&loader=" + kLoaderName + "&config=app.xml&appargs=a1";

// The second half runs no downloader: its one start is the relaunch, and the relaunched starter
// goes through the normal sequence from the beginning.
TEST_F(SelfUpdateTest, ThePendingCopyCopiesItselfOverTheStarterAndRelaunchesIt) {
  EXPECT_EQ(RunPending(kText), 0u);
  EXPECT_EQ(testenv::ReadFile(target), "new starter");
  EXPECT_TRUE(fs::exists(pending)) << "the relaunched starter deletes it";
  ASSERT_EQ(programs.starts.size(), 1u);
  EXPECT_EQ(programs.starts[0].file, PathUtf8(target));
  EXPECT_EQ(programs.starts[0].parameters, "haulrun:" + kText);
  EXPECT_EQ(programs.madeExecutable, (std::vector<std::string>{PathUtf8(target)}));
  // Nothing held anything: the one pause is the one before the relaunch.
  EXPECT_EQ(files.waits.Pauses, (std::vector<unsigned>{50}));
}

TEST_F(SelfUpdateTest, ThePendingCopyWaitsUntilTheOldStarterHasLetGoOfItsGuard) {
  // The old starter, slow to end: a process that holds the guard of its
  // name until it is told to go.
  ChildProcess oldStarter;
  // The child gets the sandbox's runtime folder and the target's file name, so that it holds the
  // guard which the pending copy will look for.
  StartSelf(oldStarter, "SelfUpdateChild.HoldGuard",
            {{"HAULO_GUARD_NAME", stem + kSuffix}, {"XDG_RUNTIME_DIR", PathUtf8(run)}});
  // Without this wait the pending copy could run before the guard is taken and would find nothing
  // to wait for.
  ASSERT_TRUE(oldStarter.WaitForOutput("held", 60000));
  std::vector<std::string> seen;
  files.waits.OnPause = [&](size_t soFar, unsigned) {
    seen.push_back(testenv::ReadFile(target));
    // soFar counts from 0, so this is the fourth pause. Waiting for the child to end makes sure
    // the guard is free before the starter looks again.
    if (soFar == 3) {
      oldStarter.CloseStdin();
      EXPECT_EQ(oldStarter.Wait(60000).exitCode, 0);
    }
  };
  EXPECT_EQ(RunPending(kText), 0u);
  // Held through four waits, untouched meanwhile; then copied and relaunched.
  ASSERT_GE(seen.size(), 4u);
  // Only the first four are compared: a later pause, such as the one before the relaunch, may
  // already see the new file.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i], "old starter") << i;
  EXPECT_EQ(testenv::ReadFile(target), "new starter");
  ASSERT_EQ(programs.starts.size(), 1u);
  EXPECT_EQ(programs.starts[0].parameters, "haulrun:" + kText);
}

// The other side of the test above, started by its name as a program of its own. It keeps the
// guard until its standard input is closed.
TEST(SelfUpdateChild, HoldGuard) {
  // In a normal run of all tests nobody would close the input, so the test is skipped.
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  HoldInstanceMarker();
}

TEST_F(SelfUpdateTest, AnOldStarterThatDoesNotEndIsShownAndLeftInPlace) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "が終了しないため、新しい版に置き換えられませんでした。\n\n[Haulo] エラーコード：7002"), 1u)
        << parent->err;
    return;
  }
  // Held by this process, for as long as it runs.
  ASSERT_FALSE(platform::CreateInstanceMarker(stem + kSuffix).alreadyExists);
  EXPECT_EQ(RunPending(kText), 0u);
  EXPECT_EQ(testenv::ReadFile(target), "old starter");
  EXPECT_TRUE(programs.starts.empty());
  // The requested pauses must use up the whole limit and may exceed it by no more than 50 ms;
  // giving up sooner would cut short a starter that is slow to end.
  EXPECT_GE(files.waits.Total(), kStarterHandOverWaitMs);
  EXPECT_LE(files.waits.Total(), kStarterHandOverWaitMs + 50);
}

// For a name without "__" the pending name and the target are the same file, so there would be
// nothing to copy from. The request is refused as an invalid argument.
TEST_F(SelfUpdateTest, AStarterUnderItsOwnNameRefusesTheSelfUpdateAndTouchesNothing) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "Invalid Argument Error.\n\n[Haulo] エラーコード：7002"), 1u) << parent->err;
    return;
  }
  EXPECT_EQ(Run("selfupdate:" + kText, PathUtf8(target)), 0u);
  EXPECT_EQ(testenv::ReadFile(target), "old starter");
  EXPECT_TRUE(programs.starts.empty());
}

// The mark goes before the last extension only: "a.tar.gz" becomes "a.tar__.gz". A name without an
// extension gets it at the end.
TEST(PendingName, ToAndFrom) {
  struct Case {
    path::Style style;
    const char *path, *pending;
  };
  const Case cases[] = {
      {path::Style::Windows, "C:\\App\\Haulgate.exe", "C:\\App\\Haulgate__.exe"},
      {path::Style::Windows, "C:\\Haulkit.exe", "C:\\Haulkit__.exe"},
      {path::Style::Posix, "/opt/app/haulgate", "/opt/app/haulgate__"},
      {path::Style::Posix, "/opt/app/a.tar.gz", "/opt/app/a.tar__.gz"},
  };
  for (const Case &c : cases) {
    // The functions split paths by the rules of the running target, so cases of the other style
    // would not apply.
    if (c.style != path::NativeStyle()) continue;
    EXPECT_EQ(ToPendingName(c.path), c.pending) << c.path;
    EXPECT_EQ(FromPendingName(c.pending), c.path) << c.pending;
  }
  // Every "__" of the name goes, none of the folder's.
  const std::string folder = Native("\\x__y");
  // Both marks go, which turns "a__b__c" into "abc". The way back is therefore exact only for
  // names that have no "__" of their own.
  EXPECT_EQ(FromPendingName(folder + Native("\\a__b__c.exe")), folder + Native("\\abc.exe"));
  // Three underscores hold one pair; the one left over stays.
  EXPECT_EQ(FromPendingName(folder + Native("\\a___b")), folder + Native("\\a_b"));
  EXPECT_EQ(ToPendingName("name"), "name__");
}

// The probe stands in for the program and for the waiting, so the rounds can be counted without a
// real process.
TEST(ExecuteFile, WaitsInRoundsOf200MsPumpingTheMessagesMeanwhile) {
  WaitProbe waits;
  ProgramProbe programs;
  // Three rounds pass with the program still running and the fourth sees its end: four waits, with
  // one pumping after each unfinished one.
  programs.roundsBeforeEnd = 3;
  programs.OnStart = [](const std::string &, const std::string &) -> std::optional<uint32_t> { return 42; };
  EXPECT_EQ(ExecuteFile("prog", "a b", true), 42u);
  EXPECT_EQ(programs.waits, (std::vector<unsigned>(4, kExecuteWaitRoundMs)));
  EXPECT_EQ(waits.MessagePumps, 3);
  // Not waiting: 0, whatever the program ends with.
  programs.waits.clear();
  // The probe would still answer 42, so the 0 shows that the code is not read.
  EXPECT_EQ(ExecuteFile("prog", "", false), 0u);
  EXPECT_TRUE(programs.waits.empty());
  // Not started: 0.
  programs.OnStart = [](const std::string &, const std::string &) -> std::optional<uint32_t> { return std::nullopt; };
  // The same 0 as for a program that ended well; callers cannot tell the two apart.
  EXPECT_EQ(ExecuteFile("prog", "", true), 0u);
}

} // namespace
