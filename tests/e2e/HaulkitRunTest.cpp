// The haulkit program as the starter runs it: a real process against a real
// nginx serving a published application, checked by what lands on disk, the
// exit code, the server's access log and the error text of unattended mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/TextUtf.h"
#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/HaulkitSandbox.h"
#include "support/HostFiles.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/UserAgentProbe.h"

namespace fs = std::filesystem;

namespace {

const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kHaulkitName = (kSuffix.empty() ? "haulkit" : "Haulkit") + kSuffix;

std::map<std::string, std::string> PublishedHashes() {
  std::map<std::string, std::string> hashes;
  std::istringstream in(testenv::ReadFile(testenv::Fixture("e2e/hashes.txt")));
  std::string name, value;
  while (in >> name >> value) hashes[name] = value;
  return hashes;
}

using testsupport::ConfigDocument;

class HaulkitRun : public testsupport::HaulkitSandbox {
protected:
  void SetUp() override {
    HaulkitSandbox::SetUp();
    // The first run makes the application folder itself.
    fs::remove(app);
    fs::remove(ver);
    for (const char *name : {"app.zip", "readme.txt", "splash.bmp", "Haulkit.zip", "Haulgate.zip"})
      fs::copy_file(testenv::Fixture(std::string("e2e/") + name), www / name);
    hashes = PublishedHashes();
  }

  // The document of an ordinary application: one archive with the program
  // and a library, one plain file, a splash picture.
  ConfigDocument Standard() const {
    ConfigDocument doc;
    doc.Set("StartApp", "Sample.exe")
        .Set("AppFolder", PathUtf8(app))
        .Set("WorkFolder", PathUtf8(work))
        .Set("AppSize", std::to_string(fs::file_size(www / "app.zip") + fs::file_size(www / "readme.txt")))
        .Set("ShowSplash", "Always")
        .Set("ImageURL", "splash.bmp");
    doc.File("Files", "app.zip", "app.zip", true, true, hashes.at("app.zip"));
    doc.File("Files", "readme.txt", "doc\\readme.txt", true, false, hashes.at("readme.txt"));
    return doc;
  }

  testsupport::ProcessResult Run(std::vector<std::string> args) {
    auto result = testsupport::RunProcess(PathUtf8(exe), args, ProgramEnvironment(), 120000);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  testsupport::ProcessResult Run() { return Run({Base(), "app.xml", ""}); }

  // "GET /path status" for every request the server logged since the last call.
  std::vector<std::string> NewRequests() {
    const auto all = server->AccessLog();
    std::vector<std::string> fresh;
    for (size_t i = seen; i < all.size(); ++i)
      fresh.push_back(all[i].Method + " " + all[i].Uri + " " + std::to_string(all[i].Status) + " " +
                      (all[i].IfModifiedSince.empty() ? "-" : "ims"));
    seen = all.size();
    return fresh;
  }

  // Gives the published file a new time, later than any copy already fetched.
  void TouchLater(const std::string &name, int seconds = 10) {
    fs::last_write_time(www / name, fs::last_write_time(www / name) + std::chrono::seconds(seconds));
  }

  std::map<std::string, std::string> hashes;
  size_t seen = 0;
};

using Lines = std::vector<std::string>;

// The document request is taken and never answered: the run hangs there.
void StallDocumentRequests(testsupport::TestHttpServer &server) {
  testsupport::TestHttpResponse stall;
  stall.FaultKind = testsupport::TestHttpResponse::Fault::StallBeforeResponse;
  server.SetResponse("/app.xml", stall);
}

TEST_F(HaulkitRun, FirstInstallFetchesAndExpandsEverything) {
  Publish(Standard());
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testenv::ReadFile(app / "Sample.exe"), "Sample application program, release 1\n");
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 1\n");
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 1\n");
  EXPECT_TRUE(fs::exists(app / "app.zip"));
  EXPECT_TRUE(fs::exists(tmp / "app.xml"));
  EXPECT_TRUE(fs::exists(tmp / "splash.bmp"));
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200 -", "GET /splash.bmp 200 -", "GET /app.zip 200 -", "GET /readme.txt 200 -"}));
  // No work copies stay behind.
  for (const auto &e : fs::recursive_directory_iterator(root.Path()))
    EXPECT_NE(e.path().extension(), ".tmp") << PathUtf8(e.path());
}

TEST_F(HaulkitRun, SecondRunWithNothingChangedAsksConditionallyAndExpandsNothing) {
  Publish(Standard());
  ASSERT_EQ(Run().exitCode, 0);
  NewRequests();
  // A local change to an expanded file shows whether the archive is expanded again.
  testenv::WriteFile(app / "lib" / "core.dll", "patched locally\n");
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Lines requests = NewRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], "GET /app.xml 200 -"); // the document is always fetched whole
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].find(" 304 "), std::string::npos) << requests[i];
    EXPECT_EQ(requests[i].find(" - "), std::string::npos) << "no If-Modified-Since: " << requests[i];
  }
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "patched locally\n");
}

TEST_F(HaulkitRun, EveryRequestNamesTheDownloaderItsVersionAndTheSystem) {
  Publish(Standard());
  ASSERT_EQ(Run().exitCode, 0);
  TouchLater("readme.txt");
  ASSERT_EQ(Run().exitCode, 0); // conditional requests this time, one of them answered 200
  const auto log = server->AccessLog();
  ASSERT_EQ(log.size(), 8u);
  for (const auto &e : log)
    EXPECT_EQ(e.UserAgent, testsupport::ExpectedUserAgent()) << e.Method << " " << e.Uri << " " << e.Status;
}

TEST_F(HaulkitRun, OneChangedFileIsTheOnlyOneFetched) {
  Publish(Standard());
  ASSERT_EQ(Run().exitCode, 0);
  NewRequests();
  fs::copy_file(testenv::Fixture("e2e/readme-v2.txt"), www / "readme.txt", fs::copy_options::overwrite_existing);
  TouchLater("readme.txt");
  ConfigDocument doc = Standard();
  doc.entries[1] = ConfigDocument::FileXml("Files", "readme.txt", "doc\\readme.txt", true, false, hashes.at("readme-v2.txt"));
  Publish(doc);
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Lines requests = NewRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[2].find("GET /app.zip 304"), std::string::npos) << requests[2];
  EXPECT_NE(requests[3].find("GET /readme.txt 200"), std::string::npos) << requests[3];
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 2 (changed)\n");
}

TEST_F(HaulkitRun, HashMismatchIsShownWith6003AndLeavesTheTargetUntouched) {
  Publish(Standard());
  ASSERT_EQ(Run().exitCode, 0);
  // The server's copy changes but the document still carries the old value.
  fs::copy_file(testenv::Fixture("e2e/readme-v2.txt"), www / "readme.txt", fs::copy_options::overwrite_existing);
  TouchLater("readme.txt");
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("プログラムのダウンロードに失敗しました。ファイルが壊れています"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6003"), std::string::npos) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 1\n");
}

TEST_F(HaulkitRun, MissingFileOnTheServerShowsItsStatusAsTheCode) {
  ConfigDocument doc = Standard();
  doc.File("Files", "missing.dat", "missing.dat", true, false, "");
  Publish(doc);
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("通信中にエラーが発生しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(Base() + "missing.dat"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：0404"), std::string::npos) << r.err;
  // The files before it were brought up to date.
  EXPECT_TRUE(fs::exists(app / "doc" / "readme.txt"));
  EXPECT_FALSE(fs::exists(app / "missing.dat"));
}

// One document serves both targets: its self-update entries name the
// archives and programs as on Windows ("Haulkit.zip" holding "Haulkit.exe"),
// and on Linux they stand for the installed "haulkit" and "haulgate".
TEST_F(HaulkitRun, SelfUpdateStagesThePendingCopyAndEndsWith9) {
  ConfigDocument doc = Standard();
  doc.File("SelfUpdate", "Haulkit.zip", "Haulkit.zip", true, true, hashes.at("Haulkit.zip"));
  doc.File("SelfUpdate", "Haulgate.zip", "Haulgate.zip", true, true, hashes.at("Haulgate.zip"));
  Publish(doc);
  const fs::path starter = ws / ((kSuffix.empty() ? "haulgate" : "Haulgate") + kSuffix);
  testenv::WriteFile(starter, "installed starter\n");
  // The installed programs are older than the server's archives: new copies are due.
  fs::last_write_time(exe, fs::last_write_time(www / "Haulkit.zip") - std::chrono::hours(24));
  fs::last_write_time(starter, fs::last_write_time(www / "Haulgate.zip") - std::chrono::hours(24));
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 9) << r.err;
  const fs::path pendingLoader = ws / ((kSuffix.empty() ? "haulkit__" : "Haulkit__") + kSuffix);
  const fs::path pendingStarter = ws / ((kSuffix.empty() ? "haulgate__" : "Haulgate__") + kSuffix);
  ASSERT_TRUE(fs::exists(pendingLoader));
  ASSERT_TRUE(fs::exists(pendingStarter));
  EXPECT_EQ(testenv::ReadFile(pendingLoader), "new program copy Haulkit.exe\n");
  EXPECT_EQ(testenv::ReadFile(pendingStarter), "new program copy Haulgate.exe\n");
  for (const char *left : {"Haulkit.zip", "Haulgate.zip", "Haulkit.exe", "Haulgate.exe"})
    EXPECT_FALSE(fs::exists(work / left)) << left; // staged, then removed
  // Both asked on the installed programs' times; the file list is not looked at.
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200 -", "GET /splash.bmp 200 -", "GET /Haulkit.zip 200 ims",
                                  "GET /Haulgate.zip 200 ims"}));
  EXPECT_FALSE(fs::exists(app / "Sample.exe"));

  // The pending copies carry the archives' times, so once the starter has put
  // them in place the next check finds nothing newer. (The loader stays the
  // real program, with its pending copy's time.)
  const auto secondsOf = [](const fs::path &p) {
    return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(p));
  };
  EXPECT_EQ(secondsOf(pendingLoader), secondsOf(www / "Haulkit.zip"));
  EXPECT_EQ(secondsOf(pendingStarter), secondsOf(www / "Haulgate.zip"));
  fs::last_write_time(exe, fs::last_write_time(pendingLoader));
  fs::remove(pendingLoader);
  fs::remove(starter);
  fs::rename(pendingStarter, starter);
  const auto again = Run();
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const Lines requests = NewRequests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[2], "GET /Haulkit.zip 304 ims");
  EXPECT_EQ(requests[3], "GET /Haulgate.zip 304 ims");
  EXPECT_FALSE(fs::exists(pendingLoader));
  EXPECT_FALSE(fs::exists(pendingStarter));
}

TEST_F(HaulkitRun, ProgramsInAFolderTheUserCannotWriteSkipTheirOwnUpdateAndTheApplicationGoesOn) {
  ConfigDocument doc = Standard();
  doc.File("SelfUpdate", "Haulkit.zip", "Haulkit.zip", true, true, hashes.at("Haulkit.zip"));
  doc.File("SelfUpdate", "Haulgate.zip", "Haulgate.zip", true, true, hashes.at("Haulgate.zip"));
  Publish(doc);
  // The installed program is older than the server's archive: a new copy is due.
  fs::last_write_time(exe, fs::last_write_time(www / "Haulkit.zip") - std::chrono::hours(24));
  testsupport::ScopedReadOnlyFolder locked(ws);
  if (!locked.Works()) GTEST_SKIP() << "this file system cannot refuse new files to this user";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A note on standard error, no error box.
    EXPECT_NE(r.err.find("[Haulo] プログラムのフォルダーに書き込めないため、プログラム自身の更新を行わずに続けます。"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(PathUtf8(ws.filename())), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("エラーコード"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(app / "Sample.exe"));
    // The programs' archives are not even asked for.
    for (const std::string &line : NewRequests()) EXPECT_EQ(line.find("/Hau"), std::string::npos) << line;
  }
  for (const auto &e : fs::directory_iterator(ws)) EXPECT_EQ(PathUtf8(e.path().filename()).find("__"), std::string::npos);
}

// On Linux a "\" in a folder the system reports (the program's own, TMPDIR,
// XDG_DATA_HOME) is part of its name; only the document's text reads "\" as a
// separator.
TEST_F(HaulkitRun, FoldersWithABackslashInTheirNameServeOnLinux) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "no Windows folder name holds a backslash";
  const fs::path inst = root.Path() / "inst\\all";
  const fs::path temp = root.Path() / "t\\mp";
  fs::create_directories(inst);
  fs::create_directories(temp);
  const fs::path program = inst / kHaulkitName;
  fs::copy_file(exe, program);
  ConfigDocument doc = Standard();
  for (auto &s : doc.settings) {
    if (s.first == "AppFolder") s.second = "app\\sub";
    if (s.first == "WorkFolder") s.second = "work";
  }
  Publish(doc);
  testsupport::Environment env = ProgramEnvironment();
  env.set["TMPDIR"] = PathUtf8(temp);
  env.set["XDG_DATA_HOME"] = PathUtf8(root.Path() / "da\\ta");
  const auto r = testsupport::RunProcess(PathUtf8(program), {Base(), "app.xml", ""}, env, 120000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testenv::ReadFile(inst / "app" / "sub" / "Sample.exe"), "Sample application program, release 1\n");
  EXPECT_EQ(testenv::ReadFile(inst / "app" / "sub" / "lib" / "core.dll"), "core library, release 1\n");
  EXPECT_EQ(testenv::ReadFile(inst / "app" / "sub" / "doc" / "readme.txt"), "Read me, release 1\n");
  EXPECT_TRUE(fs::exists(temp / "app.xml"));
  EXPECT_TRUE(fs::exists(temp / "splash.bmp"));
  // Nothing went where the "\" would have been a separator.
  EXPECT_FALSE(fs::exists(root.Path() / "inst"));
  EXPECT_FALSE(fs::exists(root.Path() / "t"));
}

TEST_F(HaulkitRun, MissingApplicationProgramIsRebuiltFromItsArchives) {
  Publish(Standard());
  ASSERT_EQ(Run().exitCode, 0);
  fs::remove(app / "Sample.exe");
  NewRequests();
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "Sample.exe"), "Sample application program, release 1\n");
  const Lines requests = NewRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[2].find("GET /app.zip 304"), std::string::npos) << requests[2];
}

struct BadInput {
  const char *name;
  std::string xml; // empty: the standard document with a change below
  const char *appSize;
  bool unreachable;
  bool workUnderAFile;
  const char *message; // start of the text on standard error
  const char *code;
  bool whole; // the message is the whole of the box's first part
};

// A Shift_JIS document with bytes that are no Shift_JIS.
const std::string kNotShiftJis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<Application>\r\n"
                                 "  <AppInfo><Key>StartApp</Key><Value>\x8b\x4e\x93\xae\xff\xff.exe</Value></AppInfo>\r\n"
                                 "</Application>\r\n";

TEST_F(HaulkitRun, BadInputIsShownWithItsCodeAndLeavesTheApplicationFolderAlone) {
  // Standard error holds the box's text and nothing else: no library writes
  // there on its own, and the message names the cause.
  const BadInput cases[] = {
      {"not XML", "this is not <xml", nullptr, false, false, "XML 文書を解析できません", "6009", false},
      {"not Shift_JIS", kNotShiftJis, nullptr, false, false, "XML 文書の文字を Shift_JIS として読み取れません", "6009", true},
      {"AppSize not a number", "", "12 MB", false, false, "'12 MB' は整数ではありません", "6009", true},
      // The client's own error, not retried, shown with the general code.
      {"unreachable server", "", nullptr, true, false, "The HTTP request failed: ", "6009", false},
      {"work folder cannot be created", "", nullptr, false, true, "", "6009", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(app, ec);
    fs::remove_all(work, ec);
    fs::remove(tmp / "app.xml", ec);
    ConfigDocument doc = Standard();
    if (c.appSize != nullptr) {
      for (auto &s : doc.settings)
        if (s.first == "AppSize") s.second = c.appSize;
    }
    if (c.workUnderAFile) {
      testenv::WriteFile(root.Path() / "afile", "x");
      for (auto &s : doc.settings)
        if (s.first == "WorkFolder") s.second = PathUtf8(root.Path() / "afile" / "work");
    }
    if (!c.xml.empty())
      testenv::WriteFile(www / "app.xml", c.xml);
    else
      Publish(doc);
    std::string base = Base();
    if (c.unreachable) {
      uint16_t port;
      {
        testsupport::TestHttpServer closed; // a port that nobody listens on afterwards
        port = closed.Port();
      }
      base = "http://127.0.0.1:" + std::to_string(port) + "/";
    }
    const auto r = Run({base, "app.xml", ""});
    EXPECT_EQ(r.exitCode, 1);
    const std::string tag = std::string("\n\n[Haulo] エラーコード：") + c.code + "\n";
    if (c.whole) {
      EXPECT_EQ(r.err, c.message + tag);
    } else {
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
      ASSERT_GE(r.err.size(), tag.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - tag.size()), tag) << r.err;
      // One box, and nothing written around it.
      EXPECT_EQ(r.err.find("[Haulo]"), r.err.size() - tag.size() + 2) << r.err;
    }
    // Nothing half-written in the application folder.
    if (fs::exists(app)) {
      EXPECT_TRUE(fs::is_empty(app));
    }
  }
}

TEST_F(HaulkitRun, SecondCopyEndsAtOnceWithZeroWhileTheFirstRuns) {
  testsupport::TestHttpServer stalling;
  StallDocumentRequests(stalling);
  testsupport::ChildProcess first;
  first.Start(PathUtf8(exe), {stalling.BaseUrl() + "/", "app.xml", ""}, ProgramEnvironment());
  ASSERT_TRUE(stalling.WaitForRequests(1, std::chrono::seconds(60)));

  const auto second = Run({stalling.BaseUrl() + "/", "app.xml", ""});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(stalling.RequestCount(), 1u); // the second copy asked for nothing
  first.Kill();
  first.Wait(30000);

  // Once the first copy is gone, a new one runs for real.
  Publish(Standard());
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_TRUE(fs::exists(app / "Sample.exe"));
}

TEST_F(HaulkitRun, SplashPictureMayBeAbsentOrAnAbsoluteAddress) {
  ConfigDocument doc = Standard();
  doc.settings.erase(doc.settings.begin() + 5); // no ImageURL
  Publish(doc);
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200 -", "GET /app.zip 200 -", "GET /readme.txt 200 -"}));

  doc.Set("ImageURL", server->BaseUrl() + "/splash.bmp");
  Publish(doc);
  r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(tmp / "splash.bmp"));
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200 -", "GET /splash.bmp 200 -", "GET /app.zip 304 ims",
                                  "GET /readme.txt 304 ims"}));
}

TEST_F(HaulkitRun, WithoutArgumentsTheRunFailsWithAShownError) {
  const auto r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[Haulo] エラーコード："), std::string::npos) << r.err;
}

} // namespace
