// The haulgate program as a user's shortcut or link runs it: a real process
// with a real link argument, the real downloader beside it, a real nginx
// serving the published application, and the stand-in application, which
// records how it was started. Checked by exit codes, what lands on disk, the
// server's access log and the error text of unattended mode.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/PathRules.h"
#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/Hex.h"
#include "support/HostPaths.h"
#include "support/InstallSandbox.h"
#include "support/LinkSandbox.h"
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
#include "support/TestApp.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

const std::string kSuffix = platform::ProgramFileSuffix();
bool Windows() { return !kSuffix.empty(); }
const std::string kStarter = ProgramName("haulgate");
const std::string kLoader = ProgramName("haulkit");
const std::string kPendingStarter = ProgramName("haulgate__");
const std::string kPendingLoader = ProgramName("haulkit__");
const std::string kApp = "Sample" + kSuffix;

// A new build of a program: the built one with bytes of its own behind it,
// which neither an ELF nor a PE loader looks at.
std::string NewBuild(const fs::path &program, const std::string &release) {
  return testenv::ReadFile(program) + "\nnew build " + release + "\n";
}

class HaulgateRun : public ::testing::Test, public InstallSandbox {
protected:
  void SetUp() override { Prepare("inst", "app"); }

  void Prepare(const std::string &instName, const std::string &appName) {
    Lay({.inst = instName, .app = appName, .programs = {kStarter, kLoader}});
    // The application is published as a plain file: on Linux it arrives
    // without the right to run.
    fs::copy_file(TestAppProgram(), www / "sample.bin");
    appHash = Sha256Base64(testenv::ReadFile(www / "sample.bin"));
    // The test asks the starters' guards itself, and the started programs
    // work in a folder of the test's.
    cwd = root.Path() / "cwd";
    StandIn(cwd);
  }

  ConfigDocument Standard() const {
    ConfigDocument doc;
    doc.Set("StartApp", kApp)
        .Set("AppFolder", PathUtf8(app))
        .Set("WorkFolder", PathUtf8(work))
        .Set("AppSize", std::to_string(fs::file_size(www / "sample.bin")))
        .Set("StartAppParams", "p1 \"p 2\"");
    doc.File("Files", "sample.bin", kApp, true, false, appHash);
    return doc;
  }
  void Publish(const ConfigDocument &doc) { testenv::WriteFile(www / "app.xml", doc.Xml()); }

  // Publishes a new build of a program in the self-update list's archive,
  // newer than the installed copy.
  void PublishNewBuild(ConfigDocument &doc, const std::string &stem, const std::string &bytes) {
    const std::string archive = ProgramName(stem) == kStarter ? "Haulgate.zip" : "Haulkit.zip";
    testzip::Entry entry;
    entry.Name = ProgramName(stem);
    entry.Data = bytes;
    entry.Method = 0;
    testenv::WriteFile(www / archive, testzip::Make({entry}));
    // The local name's stem names the program the archive carries.
    const std::string local = path::Stem(ProgramName(stem)) + ".zip";
    doc.File("SelfUpdate", archive, local, true, true, Sha256Base64(testenv::ReadFile(www / archive)));
    fs::last_write_time(inst / ProgramName(stem), fs::last_write_time(www / archive) - std::chrono::hours(24));
  }

  std::string Link(const std::string &more = "&appargs=a1") const {
    return "haulo:?url=" + Base() + "&loader=" + kLoader + "&config=app.xml" + more;
  }

  ProcessResult Start(const std::string &argument) {
    ProcessResult r = RunProcess(PathUtf8(inst / kStarter), {argument}, ProgramEnvironment(), 120000);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  // As the registered command starts the starter for a link: the
  // registration's own arguments, the marker, then the link as the system
  // hands it over (Linux: one argument; Windows: put in the place of "%1"
  // of the command line as it stands).
  ProcessResult StartLink(const std::string &link, const std::vector<std::string> &options) {
    ProcessResult r;
    if (Windows()) {
      std::string command;
      for (const std::string &option : options) command += option + " ";
      r = RunProcessCommandLine(PathUtf8(inst / kStarter), command + "--from-link \"" + link + "\"",
                                ProgramEnvironment(), 120000);
    } else {
      std::vector<std::string> args = options;
      args.push_back("--from-link");
      args.push_back(link);
      r = RunProcess(PathUtf8(inst / kStarter), args, ProgramEnvironment(), 120000);
    }
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  std::vector<TestAppRun> AppRuns() const { return TestAppRuns(app / kApp); }

  // Waits until the application has been started `count` times and no
  // starter or downloader runs any more (the last starter ends right after
  // starting the application).
  void AwaitQuiet(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (AppRuns().size() >= count && !platform::IsInstanceMarkerHeld(kStarter) &&
          !platform::IsInstanceMarkerHeld(kPendingStarter) && !platform::IsInstanceMarkerHeld(kLoader))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the starters did not finish: " << AppRuns().size() << " starts of the application";
  }

  // "GET /path status" (and "ims" when conditional) for every request logged since the last call.
  Lines NewRequests() {
    const auto all = server->AccessLog();
    Lines fresh;
    for (size_t i = seen; i < all.size(); ++i)
      fresh.push_back(all[i].Method + " " + all[i].Uri + " " + std::to_string(all[i].Status) +
                      (all[i].IfModifiedSince.empty() ? "" : " ims"));
    seen = all.size();
    return fresh;
  }

  void ExpectOneStartWithTheirArguments(size_t index = 0) {
    const auto runs = AppRuns();
    ASSERT_GT(runs.size(), index);
    EXPECT_EQ(runs[index].args, (Lines{"a1", "p1", "p 2"}));
    EXPECT_EQ(Utf8Path(runs[index].cwd), cwd) << "the working folder is the starter's";
  }

  fs::path cwd;
  std::string appHash;
  size_t seen = 0;
};

TEST_F(HaulgateRun, TheApplicationStartsOnceWithAppArgsABlankAndStartAppParams) {
  Publish(Standard());
  const auto r = Start(Link());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  AwaitQuiet(1);
  ASSERT_EQ(AppRuns().size(), 1u);
  ExpectOneStartWithTheirArguments();
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /sample.bin 200"}));
  if (!Windows()) {
    // A plain download carries no file mode: the starter gave the owner the right to run it.
    EXPECT_NE(fs::status(app / kApp).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
}

TEST_F(HaulgateRun, AFailedUpdateStartsNothingAndEndsWith1ShowingTheErrorOnce) {
  ConfigDocument doc = Standard();
  doc.File("Files", "missing.dat", "missing.dat", true, false, "");
  Publish(doc);
  const auto r = Start(Link());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The downloader writes where the starter writes (Windows too: its
  // standard handles are handed on), so a script that runs the starter
  // unattended reads the downloader's error; the starter itself shows nothing.
  EXPECT_EQ(Count(r.err, "[Haulo] エラーコード："), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "[Haulo] エラーコード：0404"), 1u) << r.err;
  EXPECT_NE(r.err.find("通信中にエラーが発生しました。"), std::string::npos) << r.err;
  const Lines requests = NewRequests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(Lines(requests.begin(), requests.begin() + 3),
            (Lines{"GET /app.xml 200", "GET /sample.bin 200", "GET /missing.dat 404"}));
  AwaitQuiet(0);
  EXPECT_TRUE(AppRuns().empty());
}

TEST_F(HaulgateRun, NewBuildsOfBothProgramsEndUpInPlaceAndTheNextStartFindsEverythingCurrent) {
  const std::string newStarter = NewBuild(inst / kStarter, "2");
  const std::string newLoader = NewBuild(inst / kLoader, "2");
  ConfigDocument doc = Standard();
  PublishNewBuild(doc, "haulkit", newLoader);
  PublishNewBuild(doc, "haulgate", newStarter);
  Publish(doc);

  const auto r = Start(Link());
  EXPECT_EQ(r.exitCode, 0) << "handed over to the new starter: " << r.err;
  AwaitQuiet(1);
  EXPECT_TRUE(testenv::ReadFile(inst / kStarter) == newStarter) << "the new starter is in place, byte for byte";
  EXPECT_TRUE(testenv::ReadFile(inst / kLoader) == newLoader) << "the new downloader is in place, byte for byte";
  EXPECT_FALSE(fs::exists(inst / kPendingStarter));
  EXPECT_FALSE(fs::exists(inst / kPendingLoader));
  ASSERT_EQ(AppRuns().size(), 1u);
  ExpectOneStartWithTheirArguments();
  // The old downloader fetched both archives; the relaunched starter's
  // downloader found them current and brought the application.
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /Haulkit.zip 200 ims", "GET /Haulgate.zip 200 ims",
                                  "GET /app.xml 200", "GET /Haulkit.zip 304 ims", "GET /Haulgate.zip 304 ims",
                                  "GET /sample.bin 200"}));

  // The next start runs the new programs, and every file is answered 304.
  const auto next = Start(Link());
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err, "");
  AwaitQuiet(2);
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /Haulkit.zip 304 ims", "GET /Haulgate.zip 304 ims",
                                  "GET /sample.bin 304 ims"}));
  ASSERT_EQ(AppRuns().size(), 2u);
  ExpectOneStartWithTheirArguments(1);
  EXPECT_TRUE(testenv::ReadFile(inst / kStarter) == newStarter);
  EXPECT_TRUE(testenv::ReadFile(inst / kLoader) == newLoader);
}

// An old starter that is slow to end: a process that holds the starter's
// guard for a while after the hand-over, as a starter ending under load does.
TEST(HaulgateRunChild, SlowToEnd) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  const auto marker = platform::CreateInstanceMarker(GetEnv("HAULO_GUARD_NAME"));
  std::cout << (marker.alreadyExists ? "taken" : "held") << std::endl;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(GetEnv("HAULO_HOLD_MS"))));
  std::exit(0);
}

TEST_F(HaulgateRun, ThePendingCopyWaitsForAnOldStarterThatIsSlowToEnd) {
  Publish(Standard());
  // The new build as the old starter leaves it: the pending copy beside it.
  const std::string newStarter = NewBuild(inst / kStarter, "2");
  testenv::WriteFile(inst / kPendingStarter, newStarter);
  fs::permissions(inst / kPendingStarter, fs::perms::owner_all, fs::perm_options::add);
  // Long enough that the relaunched starter would meet the guard, were the
  // copy made at once; well within the pending copy's patience.
  ChildProcess oldStarter;
  StartSelf(oldStarter, "HaulgateRunChild.SlowToEnd",
            {{"HAULO_GUARD_NAME", kStarter}, {"HAULO_HOLD_MS", "1500"}, {"XDG_RUNTIME_DIR", PathUtf8(run)}});
  ASSERT_TRUE(oldStarter.WaitForOutput("held", 60000));

  const std::string link = Link();
  const auto r = RunProcess(PathUtf8(inst / kPendingStarter), {"selfupdate:" + link.substr(link.find(':') + 1)},
                            ProgramEnvironment(), 120000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(oldStarter.Wait(60000).exitCode, 0);
  AwaitQuiet(1);
  EXPECT_TRUE(testenv::ReadFile(inst / kStarter) == newStarter);
  EXPECT_FALSE(fs::exists(inst / kPendingStarter)) << "the relaunched starter removed it";
  ASSERT_EQ(AppRuns().size(), 1u) << "the relaunched starter was not turned away as a second copy";
  ExpectOneStartWithTheirArguments();
}

TEST_F(HaulgateRun, OnlyANewDownloaderIsMovedInPlaceAndRunAgainAtOnce) {
  const std::string oldStarter = testenv::ReadFile(inst / kStarter);
  const std::string newLoader = NewBuild(inst / kLoader, "2");
  ConfigDocument doc = Standard();
  PublishNewBuild(doc, "haulkit", newLoader);
  Publish(doc);

  const auto r = Start(Link());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  AwaitQuiet(1);
  EXPECT_TRUE(testenv::ReadFile(inst / kLoader) == newLoader);
  EXPECT_TRUE(testenv::ReadFile(inst / kStarter) == oldStarter);
  EXPECT_FALSE(fs::exists(inst / kPendingLoader));
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /Haulkit.zip 200 ims", "GET /app.xml 200",
                                  "GET /Haulkit.zip 304 ims", "GET /sample.bin 200"}));
  ASSERT_EQ(AppRuns().size(), 1u);
  ExpectOneStartWithTheirArguments();
}

TEST_F(HaulgateRun, ASecondStarterWhileTheFirstRunsEndsAtOnceWith0) {
  // The first starter's downloader waits for a document that does not come.
  TestHttpServer stalling;
  TestHttpResponse stall;
  stall.FaultKind = TestHttpResponse::Fault::StallBeforeResponse;
  stalling.SetResponse("/app.xml", stall);
  const std::string link = "haulo:?url=" + stalling.BaseUrl() + "/&loader=" + kLoader + "&config=app.xml";
  ChildProcess first;
  first.Start(PathUtf8(inst / kStarter), {link}, ProgramEnvironment());
  ASSERT_TRUE(stalling.WaitForRequests(1, std::chrono::seconds(60)));

  const auto second = Start(link);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(stalling.RequestCount(), 1u) << "the second starter ran no downloader";

  // The stalled request fails when the server goes; the first starter then ends with 1.
  stalling.Stop();
  const auto firstResult = first.Wait(120000);
  EXPECT_EQ(firstResult.exitCode, 1) << firstResult.err;
  EXPECT_TRUE(AppRuns().empty());
}

TEST_F(HaulgateRun, AMissingValueShowsInvalidArgumentAndStartsNothing) {
  Publish(Standard());
  const auto r = Start("haulo:?url=" + Base() + "&loader=" + kLoader);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Count(r.err, "Invalid Argument Error.\n\n[Haulo] エラーコード：7002\n"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "エラーコード"), 1u) << r.err;
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_TRUE(AppRuns().empty());
}

TEST_F(HaulgateRun, AMissingDownloaderShowsNothingAndTheApplicationStartsAsItIs) {
  Publish(Standard());
  ASSERT_EQ(Start(Link()).exitCode, 0);
  AwaitQuiet(1);
  NewRequests();
  const auto r = Start("haulo:?url=" + Base() + "&loader=Missing" + kSuffix + "&config=app.xml&appargs=a1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "") << "the shell shows no error";
  AwaitQuiet(2);
  EXPECT_TRUE(NewRequests().empty()) << "no downloader ran";
  ASSERT_EQ(AppRuns().size(), 2u);
  ExpectOneStartWithTheirArguments(1);
}

TEST_F(HaulgateRun, ADownloaderThatNeverFinishesIsStoppedAfterFiveRunsWithOneErrorBox) {
  Publish(Standard());
  // A downloader that keeps ending with 3 (the stand-in, which counts its runs).
  const std::string loader = "looping" + kSuffix;
  InstallTestApp(inst / loader);
  SetTestAppExitCode(inst / loader, "3");
  const auto r = Start("haulo:?url=" + Base() + "&loader=" + loader + "&config=app.xml");
  EXPECT_EQ(r.exitCode, 3) << "the last code received";
  EXPECT_EQ(Count(r.err, "エラーコード：7002"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, loader + " を 5 回実行しましたが、最後の終了コードは 3 でした。"), 1u) << r.err;
  const auto runs = TestAppRuns(inst / loader);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].args, (Lines{Base(), "app.xml", ""})) << "an empty substitution list as an empty argument";
  EXPECT_TRUE(AppRuns().empty());
}

// With a display: the boxes themselves, counted as they appear and closed
// with the Return key.
class HaulgateRunInteractive : public HaulgateRun {};

TEST_F(HaulgateRunInteractive, AFailedUpdateShowsOneErrorBoxAndStartsNothing) {
  if (GetEnv("DISPLAY").empty() || !fs::exists(NativePathOf("/usr/bin/xdotool")))
    GTEST_SKIP() << "needs a display and xdotool";
  ConfigDocument doc = Standard();
  doc.File("Files", "missing.dat", "missing.dat", true, false, "");
  Publish(doc);
  Environment env = ProgramEnvironment();
  env.set.erase("HAULO_UNATTENDED");
  env.unset.push_back("HAULO_UNATTENDED");
  ChildProcess starter;
  starter.Start(PathUtf8(inst / kStarter), {Link()}, env);
  // Every window named as the error box is noted by its id and answered
  // with Return, round after round until the starter ends. A shell does each
  // round (output of a Linux program does not reach a program under Wine),
  // and coreutils' timeout cuts each xdotool call short.
  const fs::path seenFile = root.Path() / "boxes.txt";
  const std::string round = "for id in $(timeout -k 1 3 xdotool search --onlyvisible --name '^エラー$' 2>/dev/null); do echo $id >> '" +
                            UnixPathOf(seenFile) + "'; timeout -k 1 3 xdotool windowfocus --sync $id key Return 2>/dev/null; done";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (starter.IsRunning() && std::chrono::steady_clock::now() < deadline)
    RunProcess(ShellProgram(), {"-c", round}, {}, 20000);
  std::set<std::string> boxes;
  if (fs::exists(seenFile)) {
    std::istringstream ids(testenv::ReadFile(seenFile));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty()) boxes.insert(id);
  }
  const auto result = starter.Wait(30000);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(boxes.size(), 1u);
  AwaitQuiet(0);
  EXPECT_TRUE(AppRuns().empty());
}

// Folders with blanks and the characters a shell acts on, a loader value and
// parameters full of them: only the named programs run, with exactly their
// arguments. (No "%NAME%" in the folders: Wine's shell expands it in a
// program's file name, which Windows does only when asked to.)
class HaulgateRunOddNames : public HaulgateRun {
protected:
  void SetUp() override {
    Prepare(Windows() ? "inst with blanks & (x) ; 'q' $HOME ^ !" : "inst with blanks & $(touch pwned) ; 'q' `id` $HOME",
            Windows() ? "app folder & ; (y) '" : "app folder & ; $(id) 'q'");
  }
};

TEST_F(HaulgateRunOddNames, OnlyTheNamedProgramsRunWithExactlyTheirArguments) {
  ConfigDocument doc = Standard();
  doc.settings.back().second = "\"two words\" $(touch pwned) ; rm -rf nothing | cat & > out.txt `id`";
  Publish(doc);
  // appargs with blanks (as "+" and as an escape) and shell syntax.
  const auto r = Start(Link("&appargs=a+b;c+$(touch%20pwned2)+'q'"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  AwaitQuiet(1);
  const auto runs = AppRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (Lines{"a", "b;c", "$(touch", "pwned2)", "'q'", "two words", "$(touch", "pwned)", ";", "rm",
                                 "-rf", "nothing", "|", "cat", "&", ">", "out.txt", "`id`"}));
  for (const auto &entry : fs::recursive_directory_iterator(root.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name != "pwned" && name != "pwned2" && name != "out.txt" && name != "nothing") << entry.path();
  }
}

// The real starter with a recorder in the downloader's place: every value of
// a link reaches it as exactly one argument, whatever it holds, through the
// command line the registration makes; and the allowed servers in its
// environment.
TEST_F(HaulgateRun, EveryValueOfALinkReachesTheDownloaderAsOneArgument) {
  const std::string recorder = "recorder" + kSuffix;
  InstallTestApp(inst / recorder);
  SetTestAppExitCode(inst / recorder, "1");
  const std::string link = "haulo:?url=" + Base() + "sub/./&loader=" + recorder +
                           "&config=app.xml&replace={dir}=C:\\a+b\\;{q}=%22x%22%5C&appargs=%22";
  const auto r = StartLink(link, {"--allow=" + Base(), "--allow-replace={dir}", "--allow-replace={q}"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const auto runs = TestAppRuns(inst / recorder);
  ASSERT_EQ(runs.size(), 1u) << r.err;
  EXPECT_EQ(runs[0].args, (Lines{Base() + "sub/", "app.xml", "{dir}=C:\\a b\\;{q}=\"x\"\\"}));
  EXPECT_EQ(runs[0].Env("HAULO_REDIRECT_ALLOW"), Base() + "\\n") << "the record writes the line break as \\n";

  // A shortcut's values are not checked; they arrive whole all the same.
  const auto shortcut = Start("haulo:?url=" + Base() + "+http://evil/&loader=" + recorder + "&config=a%22+b.xml");
  EXPECT_EQ(shortcut.exitCode, 1) << shortcut.err;
  const auto all = TestAppRuns(inst / recorder);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].args, (Lines{Base() + " http://evil/", "a\" b.xml", ""}));
  EXPECT_EQ(all[1].Env("HAULO_REDIRECT_ALLOW"), std::nullopt);
}

// A link's server redirects the document to another server: the downloader
// refuses to follow, names the target on the starter's standard error, and
// nothing is asked of the other server or started. A shortcut follows.
TEST_F(HaulgateRun, ALinksRedirectToAnotherServerIsRefused) {
  TestHttpServer other;
  // The other server's document names the application by its full address.
  ConfigDocument doc;
  doc.Set("StartApp", kApp)
      .Set("AppFolder", PathUtf8(app))
      .Set("WorkFolder", PathUtf8(work))
      .Set("AppSize", std::to_string(fs::file_size(www / "sample.bin")));
  doc.File("Files", Base() + "sample.bin", kApp, true, false, appHash);
  other.SetResponse("/app.xml", TestHttpResponse::Ok(doc.Xml()));
  NginxOptions options;
  options.Redirects = {{"/sales/app.xml", other.Url("/app.xml")}};
  NginxServer redirecting(www, options);
  const std::string link = "haulo:?url=" + redirecting.Url("/sales/") + "&loader=" + kLoader + "&config=app.xml";
  const auto r = StartLink(link, {"--allow=" + redirecting.Url("/sales/")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("転送先はリンクで許されたサーバーではないため、たどりません: " + other.Url("/app.xml") +
                       "\n\n[Haulo] エラーコード：6009"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(other.RequestCount(), 0u);
  AwaitQuiet(0);
  EXPECT_TRUE(AppRuns().empty());

  const auto shortcut = Start(link + "&appargs=a1");
  EXPECT_EQ(shortcut.exitCode, 0) << shortcut.err;
  EXPECT_EQ(other.RequestCount("/app.xml"), 1u);
  AwaitQuiet(1);
  EXPECT_EQ(AppRuns().size(), 1u);
}

// The command of an older registration (the link first, the marker behind
// it) is refused, with the advice to register again.
TEST_F(HaulgateRun, AStartInTheLayoutOfAnOlderRegistrationIsRefused) {
  Publish(Standard());
  const auto r = RunProcess(PathUtf8(inst / kStarter), {Link(), "--from-link", "--allow=" + Base()},
                            ProgramEnvironment(), 120000);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("リンクを登録し直してください。\n\n[Haulo] エラーコード：7002"), std::string::npos) << r.err;
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_TRUE(AppRuns().empty());
}

} // namespace
