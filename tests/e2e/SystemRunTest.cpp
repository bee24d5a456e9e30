// The whole system as an IT team runs it: the sample application published
// by the real haulpub into a release folder, served by a real nginx, and
// started through the real starter with a link argument, which runs the real
// downloader. The same on Linux and, for the Windows build, under Wine.
// Checked by what the sample says it started with (its sample.log), what
// lands on disk, the server's access log and the error text of unattended
// mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/PathRules.h"
#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/InstallSandbox.h"
#include "support/LinkSandbox.h"
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

const std::string kSuffix = platform::ProgramFileSuffix();
bool Windows() { return !kSuffix.empty(); }
const std::string kStarter = ProgramName("haulgate");
const std::string kLoader = ProgramName("haulkit");
const std::string kPublisher = ProgramName("haulpub");
const std::string kSample = ProgramName("sample");
const std::string kRelease1 = "2026年01月版";
const std::string kRelease2 = "2026年02月版";

// A file's bytes changed and its time moved on, as a new release's would be.
void Rewrite(const fs::path &file, const std::string &bytes) {
  const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type::clock::now();
  testenv::WriteFile(file, bytes);
  fs::last_write_time(file, std::max(fs::last_write_time(file), before + std::chrono::seconds(2)));
}

class SystemRun : public ::testing::Test, public InstallSandbox {
protected:
  void SetUp() override {
    const fs::path r = root.Path();
    source = r / "release-source";
    appSource = source / "app";
    ini = r / "installed" / "sample.ini";
    fs::create_directories(appSource / "data");
    if (!fs::exists(testenv::BinDir() / kPublisher)) GTEST_SKIP() << kPublisher << " is not built";
    // The publisher makes the served folder; nginx serves it from the first release on.
    Lay({.app = "installed/app", .work = "installed/work", .programs = {kStarter, kLoader}, .serve = false});
    // The application folder of the release: the sample program, a note and
    // the data the archive carries.
    fs::copy_file(testenv::BinDir() / kSample, appSource / kSample);
    testenv::WriteFile(appSource / "readme.txt", "Haulo sample, first release\n");
    testenv::WriteFile(appSource / "data" / "greeting.txt", "hello from the first release\n");
    testenv::WriteFile(appSource / "data" / "colours.txt", "red\ngreen\n");
    fs::copy_file(testenv::Fixture("e2e/splash.bmp"), source / "splash.bmp");
    StandIn(r);
  }

  // The release engineer's description of the sample's release.
  std::string Description(const std::string &release, const std::string &selfUpdate = "") const {
    return "[Application]\n"
           "Document = app.xml\n"
           "StartApp = " + kSample + "\n"
           "StartAppParams = p1 \"p 2\"\n"
           "AppFolder = " + PathUtf8(app) + "\n"
           "WorkFolder = " + PathUtf8(work) + "\n"
           "ShowSplash = OnUpdate\n"
           "Splash = splash.bmp\n"
           "\n"
           "[Archive data.zip]\n"
           "Include = data/**\n"
           "Version = " + release + "\n"
           "Check = " + PathUtf8(ini) + " | INFO | Version | update\n"
           "\n"
           "[File readme.txt]\n"
           "\n"
           "[File " + kSample + "]\n" +
           (selfUpdate.empty() ? std::string() : "\n[SelfUpdate]\n" + selfUpdate);
  }

  Environment ProgramEnvironment() const {
    Environment env = InstallSandbox::ProgramEnvironment();
    if (!Windows()) {
      // Release versions are written and read in the ANSI code page: one
      // for the publisher and the downloader.
      env.set["LANG"] = "C.UTF-8";
      env.unset.push_back("LC_ALL");
    }
    return env;
  }

  void Publish(const std::string &release, const std::string &selfUpdate = "") {
    testenv::WriteFile(source / "release.ini", Description(release, selfUpdate));
    const auto r = RunProcess(PathUtf8(testenv::BinDir() / kPublisher),
                              {"publish", PathUtf8(source / "release.ini"), "--app", PathUtf8(appSource), "--out",
                               PathUtf8(www)},
                              ProgramEnvironment(), 120000);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto verified =
        RunProcess(PathUtf8(testenv::BinDir() / kPublisher), {"verify", PathUtf8(www)}, ProgramEnvironment(), 120000);
    ASSERT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    if (!server) Serve();
  }

  std::string Link() const {
    return "haulo:?url=" + server->BaseUrl() + "/&loader=" + kLoader + "&config=app.xml&appargs=a1";
  }

  ProcessResult Start() {
    ProcessResult r = RunProcess(PathUtf8(inst / kStarter), {Link()}, ProgramEnvironment(), 120000);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  // The starts the sample recorded in its log, one line each.
  Lines SampleStarts() const {
    Lines lines;
    std::ifstream in(app / "sample.log", std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

  // Waits until the sample has said `count` times that it started and
  // neither program runs any more.
  void AwaitQuiet(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (SampleStarts().size() >= count && !platform::IsInstanceMarkerHeld(kStarter) &&
          !platform::IsInstanceMarkerHeld(ProgramName("haulgate__")) && !platform::IsInstanceMarkerHeld(kLoader))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the programs did not finish: " << SampleStarts().size() << " starts of the sample";
  }

  void ExpectTheSampleStartedWithItsArguments(size_t index) {
    const Lines starts = SampleStarts();
    ASSERT_GT(starts.size(), index);
    EXPECT_EQ(starts[index], "Haulo sample " HAULO_PROJECT_VERSION " started: " + PathUtf8(app / kSample) +
                                 " [a1] [p1] [p 2]");
  }

  // "GET /path status" for every request logged since the last call.
  Lines NewRequests() {
    const auto all = server->AccessLog();
    Lines fresh;
    for (size_t i = seen; i < all.size(); ++i)
      fresh.push_back(all[i].Method + " " + all[i].Uri + " " + std::to_string(all[i].Status));
    seen = all.size();
    return fresh;
  }

  // The INI file the version check records in, in the programs' ANSI code
  // page: this test's under Wine (932), UTF-8 on Linux (their LANG).
  std::string InstalledVersion() const {
    std::ifstream in(ini, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Windows() ? platform::AnsiToUtf8(text.str()) : text.str();
  }

  fs::path source, appSource, ini;
  size_t seen = 0;
};

const Lines kFirstInstall = {"GET /app.xml 200", "GET /splash.bmp 200", "GET /data.zip 200", "GET /readme.txt 200",
                             "GET /" + kSample + " 200"};
const Lines kNothingChanged = {"GET /app.xml 200", "GET /splash.bmp 304", "GET /data.zip 304", "GET /readme.txt 304",
                               "GET /" + kSample + " 304"};

TEST_F(SystemRun, AFirstInstallThenAnUnchangedStartAnsweredNotModified) {
  Publish(kRelease1);
  const auto first = Start();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  AwaitQuiet(1);
  ExpectTheSampleStartedWithItsArguments(0);
  EXPECT_EQ(NewRequests(), kFirstInstall);
  EXPECT_EQ(testenv::ReadFile(app / "readme.txt"), "Haulo sample, first release\n");
  EXPECT_EQ(testenv::ReadFile(app / "data" / "greeting.txt"), "hello from the first release\n");
  EXPECT_EQ(testenv::ReadFile(app / "data" / "colours.txt"), "red\ngreen\n");
  EXPECT_TRUE(testenv::ReadFile(app / kSample) == testenv::ReadFile(testenv::BinDir() / kSample));
  EXPECT_NE(InstalledVersion().find(kRelease1), std::string::npos) << InstalledVersion();

  const auto second = Start();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "");
  AwaitQuiet(2);
  ASSERT_EQ(SampleStarts().size(), 2u);
  ExpectTheSampleStartedWithItsArguments(1);
  EXPECT_EQ(NewRequests(), kNothingChanged);
}

TEST_F(SystemRun, AChangedFileOfANewReleaseIsTheOneFetched) {
  Publish(kRelease1);
  ASSERT_EQ(Start().exitCode, 0);
  AwaitQuiet(1);
  NewRequests();

  Rewrite(appSource / "readme.txt", "Haulo sample, second release: the note changed\n");
  Publish(kRelease1);
  const auto r = Start();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  AwaitQuiet(2);
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /splash.bmp 304", "GET /data.zip 304",
                                  "GET /readme.txt 200", "GET /" + kSample + " 304"}));
  EXPECT_EQ(testenv::ReadFile(app / "readme.txt"), "Haulo sample, second release: the note changed\n");
  ExpectTheSampleStartedWithItsArguments(1);
}

TEST_F(SystemRun, AChangedArchiveExpandsOnlyUnderANewerReleaseVersion) {
  Publish(kRelease1);
  ASSERT_EQ(Start().exitCode, 0);
  AwaitQuiet(1);
  NewRequests();

  // New data under the same release version: the archive arrives, but what
  // it holds is not newer than what the workstation has.
  Rewrite(appSource / "data" / "greeting.txt", "hello from the second release\n");
  Publish(kRelease1);
  ASSERT_EQ(Start().exitCode, 0);
  AwaitQuiet(2);
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /splash.bmp 304", "GET /data.zip 200",
                                  "GET /readme.txt 304", "GET /" + kSample + " 304"}));
  EXPECT_EQ(testenv::ReadFile(app / "data" / "greeting.txt"), "hello from the first release\n");
  EXPECT_NE(InstalledVersion().find(kRelease1), std::string::npos) << InstalledVersion();

  // The release version moves on: now it expands, and the version is recorded.
  Publish(kRelease2);
  ASSERT_EQ(Start().exitCode, 0);
  AwaitQuiet(3);
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /splash.bmp 304", "GET /data.zip 200",
                                  "GET /readme.txt 304", "GET /" + kSample + " 304"}));
  EXPECT_EQ(testenv::ReadFile(app / "data" / "greeting.txt"), "hello from the second release\n");
  EXPECT_NE(InstalledVersion().find(kRelease2), std::string::npos) << InstalledVersion();
  EXPECT_EQ(InstalledVersion().find(kRelease1), std::string::npos) << InstalledVersion();
  ExpectTheSampleStartedWithItsArguments(2);
}

TEST_F(SystemRun, ASelfUpdateOfBothProgramsThenTheSampleStarts) {
  // New builds of both programs: the built ones with bytes of their own
  // behind them, which neither an ELF nor a PE loader looks at.
  const fs::path builds = source / "new-builds";
  fs::create_directories(builds);
  std::string fresh[2];
  int i = 0;
  for (const std::string &name : {kLoader, kStarter}) {
    fresh[i] = testenv::ReadFile(testenv::BinDir() / name) + "\nnew build 2\n";
    testenv::WriteFile(builds / name, fresh[i++]);
  }
  Publish(kRelease1, "Program = new-builds/" + kLoader + "\nProgram = new-builds/" + kStarter + "\n");
  // The installed programs are older than the published builds.
  for (const std::string &name : {kStarter, kLoader})
    fs::last_write_time(inst / name, fs::file_time_type::clock::now() - std::chrono::hours(48));

  const auto r = Start();
  EXPECT_EQ(r.exitCode, 0) << "handed over to the new starter: " << r.err;
  AwaitQuiet(1);
  EXPECT_TRUE(testenv::ReadFile(inst / kLoader) == fresh[0]) << "the new downloader is in place";
  EXPECT_TRUE(testenv::ReadFile(inst / kStarter) == fresh[1]) << "the new starter is in place";
  EXPECT_FALSE(fs::exists(inst / ProgramName("haulgate__")));
  EXPECT_FALSE(fs::exists(inst / ProgramName("haulkit__")));
  ASSERT_EQ(SampleStarts().size(), 1u);
  ExpectTheSampleStartedWithItsArguments(0);
  EXPECT_TRUE(fs::exists(app / "data" / "greeting.txt"));

  // The new programs find everything current.
  NewRequests();
  const auto next = Start();
  EXPECT_EQ(next.exitCode, 0) << next.err;
  AwaitQuiet(2);
  for (const std::string &request : NewRequests())
    EXPECT_TRUE(request == "GET /app.xml 200" || (request.size() > 4 && request.substr(request.size() - 4) == " 304"))
        << request;
  EXPECT_EQ(SampleStarts().size(), 2u);
}

TEST_F(SystemRun, AFileThatNoLongerMatchesItsHashIsShownWithCode6003AndTheSampleDoesNotStart) {
  Publish(kRelease1);
  ASSERT_EQ(Start().exitCode, 0);
  AwaitQuiet(1);
  // The served note changes behind the document's back.
  Rewrite(www / "readme.txt", "changed on the server, not published\n");
  const auto r = Start();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The downloader writes where the starter writes, on Windows too (its
  // standard handles are handed on): the script that ran the starter reads it.
  EXPECT_EQ(Count(r.err, "[Haulo] エラーコード："), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "[Haulo] エラーコード：6003"), 1u) << r.err;
  AwaitQuiet(1);
  EXPECT_EQ(SampleStarts().size(), 1u) << "nothing started after the failure";
  EXPECT_EQ(testenv::ReadFile(app / "readme.txt"), "Haulo sample, first release\n") << "the installed note is kept";
}

} // namespace
