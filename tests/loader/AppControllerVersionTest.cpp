// The version rules of archives in whole runs of the controller, against the
// scripted loopback server: which archive is expanded, what becomes of the
// installed stamp, where the version is recorded, and how a run finishes an
// expansion that a killed run left unfinished (the states a kill leaves are
// laid out on disk here; tests/e2e kills real processes).
#include "loader/AppControllerU.h"
#include "loader/ExpansionJournal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Path.h"
#include "common/IniWriteBack.h"
#include "config/FolderU.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/Hex.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;
using testsupport::DocFile;
using testsupport::DocVerCheck;
using testsupport::TestHttpResponse;

namespace {

const char *const kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
const char *const kText6007 = "ZIPファイルの版数情報の取得に失敗しました。";

std::string Ansi(const std::string &utf8) { return platform::Utf8ToAnsi(utf8); }

// An INI text in the code page, with CR LF.
std::string Ini(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines) text += Ansi(line) + "\r\n";
  return text;
}

// A release of the application as an archive: its stamp, its program and a library.
std::string Release(const std::string &version, const std::string &name, bool withStamp = true) {
  std::vector<std::pair<std::string, std::string>> files;
  if (withStamp) files.emplace_back("data.VER", Ini({"; stamp of " + name, "[INFO]", "Version=" + version}));
  files.emplace_back("prog.exe", "program " + name);
  files.emplace_back("lib/core.dll", "library " + name);
  return testzip::MakeFiles(files);
}

struct Outcome {
  bool Result = false;
  std::string Errors;
  std::vector<int64_t> Progress;
};

class AppControllerVersion : public testing::Test {
protected:
  void SetUp() override {
    testsupport::SetEnvVar("HAULO_UNATTENDED", "1");
    if (!platform::IsUnattended()) GTEST_SKIP() << "needs unattended mode";
    fs::create_directories(UserTemp());
    fs::create_directories(App());
    fs::create_directories(Dir / "ver");
    const std::string systemTemp = PathUtf8(fs::temp_directory_path());
    for (const char *name : {"TMPDIR", "TMP", "TEMP"}) {
      FSavedEnv.emplace_back(name, testsupport::FindEnvVar(name).value_or(systemTemp));
      testsupport::SetEnvVar(name, PathUtf8(UserTemp()));
    }
    // The release installed before each test: release 1, its stamp beside the archive.
    testenv::WriteFile(App() / "data.zip", Release("2019年01月版", "release 1"));
    testenv::WriteFile(App() / "prog.exe", "program release 1");
    testenv::WriteFile(App() / "data.VER", InstalledStamp());
  }
  void TearDown() override {
    Server.Stop();
    for (const auto &[name, value] : FSavedEnv) testsupport::SetEnvVar(name, value);
  }

  fs::path App() const { return Dir / "app"; }
  fs::path Work() const { return Dir / "work"; }
  fs::path UserTemp() const { return Dir / "usertmp"; }
  std::string VerIni() const { return PathUtf8(Dir / "ver" / "App.ini"); }
  std::string Stamp() const { return PathUtf8(App() / "data.VER"); }
  std::string Marker() const { return PathUtf8(App() / "data.zip") + kExpansionMarkerSuffix; }
  static std::string InstalledStamp() {
    return Ini({"; written by the installer", "[INFO]", "Version=2019年01月版", "Installed=by hand", "", "[Other]", "x=1"});
  }

  DocVerCheck Check(const std::string &file, bool update, const std::string &section = "INFO",
                    const std::string &entry = "Version") const {
    DocVerCheck c;
    c.CheckFile = file;
    c.Section = section;
    c.Entry = entry;
    c.Update = update;
    return c;
  }

  // Publishes the document with data.zip and its checks; the server answers
  // the archive with the bytes (a new copy) or with 304 when there are none.
  void Publish(const std::vector<DocVerCheck> &checks, const std::string &archive) {
    testsupport::ConfigDocument doc;
    doc.Set("StartApp", "prog.exe")
        .Set("AppFolder", PathUtf8(App()))
        .Set("WorkFolder", PathUtf8(Work()))
        .Set("AppSize", "1000")
        .Set("ImageURL", "splash.bmp")
        .Set("ErrorRetry", "1");
    DocFile f;
    f.URL = "data.zip";
    f.LocalPath = "data.zip";
    f.Unzip = true;
    f.Hash = archive.empty() ? "" : Sha256Base64(archive);
    f.VerChecks = checks;
    doc.File(f);
    Server.SetResponse("/app.xml", TestHttpResponse::Ok(doc.Xml()));
    Server.SetResponse("/splash.bmp",
                       TestHttpResponse::Ok(testenv::ReadFile(testenv::Fixture("e2e/splash.bmp")))
                           .Header("Last-Modified", kLastModified));
    if (archive.empty())
      Server.SetResponse("/data.zip", TestHttpResponse::WithStatus(304));
    else
      Server.SetResponse("/data.zip", TestHttpResponse::Ok(archive).Header("Last-Modified", kLastModified));
  }

  Outcome Run() {
    Outcome o;
    TAppController controller({PathUtf8(Dir / ("haulkit" + std::string(testsupport::OnWindows() ? ".exe" : ""))),
                               Server.BaseUrl() + "/", "app.xml", ""});
    controller.ProgressObserver = [&o](void *, int64_t value) { o.Progress.push_back(value); };
    testing::internal::CaptureStderr();
    o.Result = controller.Main();
    o.Errors = testing::internal::GetCapturedStderr();
    return o;
  }

  std::string Read(const fs::path &p) const { return testenv::ReadFile(p); }
  // Files of ours that must not stay: markers, stamp copies and backups,
  // staged entries, new copies of INI texts.
  std::vector<std::string> WorkFilesLeft() const {
    std::vector<std::string> left;
    for (const auto &e : fs::recursive_directory_iterator(Dir.Path())) {
      const std::string name = PathUtf8(e.path().filename());
      if (name.find(".~") != std::string::npos || name.find("._bak_") != std::string::npos ||
          (e.path().parent_path() == Work() && name == "data.VER"))
        left.push_back(PathUtf8(e.path()));
    }
    return left;
  }
  void ExpectRelease(const std::string &name) const {
    EXPECT_EQ(Read(App() / "prog.exe"), "program " + name);
    if (name != "release 1") {
      EXPECT_EQ(Read(App() / "lib" / "core.dll"), "library " + name);
    }
  }

  testsupport::TestHttpServer Server;
  testenv::TempDir Dir;

private:
  std::vector<std::pair<std::string, std::string>> FSavedEnv;
};

TEST_F(AppControllerVersion, NewerArchiveIsExpandedTheStampKeptAndTheVersionRecorded) {
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  Publish({Check(VerIni(), true)}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  // The installed stamp has its old content; the archive's own is not there.
  EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
  EXPECT_EQ(o.Progress.back(), 100);
}

TEST_F(AppControllerVersion, EqualOrOlderArchiveIsNotExpandedAndNothingIsWritten) {
  for (const char *version : {"2019年01月版", "2018年12月版B", "第19.01版", "2019年01月版"}) {
    SCOPED_TRACE(version);
    const std::string ini = Ini({"; mine", "[INFO]", "Version=2019年01月版"});
    testenv::WriteFile(Utf8Path(VerIni()), ini);
    const auto before = fs::last_write_time(Utf8Path(VerIni()));
    Publish({Check(VerIni(), true)}, Release(version, "older"));
    const Outcome o = Run();
    ASSERT_TRUE(o.Result) << o.Errors;
    ExpectRelease("release 1");
    EXPECT_EQ(Read(Utf8Path(VerIni())), ini);
    EXPECT_EQ(fs::last_write_time(Utf8Path(VerIni())), before);
    EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
    // The archive stays downloaded; it is current: nothing pending.
    EXPECT_EQ(Read(App() / "data.zip"), Release(version, "older"));
    EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
  }
}

TEST_F(AppControllerVersion, TwoChecksWhereOneForbidsMeansNoExpansion) {
  const std::string second = PathUtf8(Dir / "ver" / "Second.ini");
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  testenv::WriteFile(Utf8Path(second), Ini({"[Product]", "Release=2019年06月版"}));
  Publish({Check(VerIni(), true), Check(second, true, "Product", "Release")}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 1");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年01月版"}));
  EXPECT_EQ(Read(Utf8Path(second)), Ini({"[Product]", "Release=2019年06月版"}));

  // Both allow: expanded, both recorded, each in its own section and key.
  testenv::WriteFile(Utf8Path(second), Ini({"[Product]", "Release=2019年03月版"}));
  Publish({Check(VerIni(), true), Check(second, true, "Product", "Release")}, Release("2019年04月版", "release 2"));
  const Outcome again = Run();
  ASSERT_TRUE(again.Result) << again.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_EQ(Read(Utf8Path(second)), Ini({"[Product]", "Release=2019年04月版"}));
}

TEST_F(AppControllerVersion, NoIniFileCountsAsJanuary2000AndIsCreatedWhenAsked) {
  Publish({Check(VerIni(), true)}, Release("2000年02月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2000年02月版"}));

  // January 2000 itself is not newer than the default.
  fs::remove(Utf8Path(VerIni()));
  Publish({Check(VerIni(), true)}, Release("2000年01月版", "release 3"));
  const Outcome same = Run();
  ASSERT_TRUE(same.Result) << same.Errors;
  ExpectRelease("release 2");
  EXPECT_FALSE(fs::exists(Utf8Path(VerIni())));
}

TEST_F(AppControllerVersion, UpdateFalseEverywhereWritesNoIniFile) {
  Publish({Check(VerIni(), false)}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_FALSE(fs::exists(Utf8Path(VerIni())));
  EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
}

TEST_F(AppControllerVersion, CheckOnTheInstalledStampItselfKeepsItsContentAndTakesTheVersion) {
  Publish({Check(Stamp(), true)}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(Stamp())), Ini({"; written by the installer", "[INFO]", "Version=2019年04月版",
                                          "Installed=by hand", "", "[Other]", "x=1"}));
}

TEST_F(AppControllerVersion, AbsentInstalledStampStaysAbsent) {
  fs::remove(Utf8Path(Stamp()));
  Publish({Check(VerIni(), true)}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_FALSE(fs::exists(Utf8Path(Stamp())));
}

TEST_F(AppControllerVersion, MissingOrEmptyStampIs6007AndTheArchiveStaysUnexpanded) {
  const std::string noVersion =
      testzip::MakeFiles({{"data.VER", Ini({"[INFO]", "Version="})}, {"prog.exe", "program release 2"}});
  const std::string wrongSection =
      testzip::MakeFiles({{"data.VER", Ini({"[INF0]", "Version=2019年04月版"})}, {"prog.exe", "program release 2"}});
  const std::string otherName =
      testzip::MakeFiles({{"app.VER", Ini({"[INFO]", "Version=2019年04月版"})}, {"prog.exe", "program release 2"}});
  for (const std::string &archive : {Release("2019年04月版", "release 2", false), noVersion, wrongSection, otherName}) {
    Publish({Check(VerIni(), true)}, archive);
    const Outcome o = Run();
    EXPECT_FALSE(o.Result);
    EXPECT_NE(o.Errors.find(kText6007), std::string::npos) << o.Errors;
    EXPECT_NE(o.Errors.find("エラーコード：6007"), std::string::npos) << o.Errors;
    ExpectRelease("release 1");
    EXPECT_EQ(Read(App() / "data.zip"), archive); // downloaded, not expanded
    EXPECT_FALSE(fs::exists(Utf8Path(VerIni())));
    EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
    // The next run, with the server's copy unchanged, has nothing to do.
    Publish({Check(VerIni(), true)}, "");
    const Outcome next = Run();
    EXPECT_TRUE(next.Result) << next.Errors;
    ExpectRelease("release 1");
  }
}

TEST_F(AppControllerVersion, BothTextFormsCompareAsOneVersion) {
  struct Case {
    const char *archive;
    const char *installed;
    bool expanded;
  };
  const Case cases[] = {
      {"第19.04版", "2019年03月版", true},   {"2019年04月版", "第19.04版", false}, {"第98.04版A", "第98.04版", true},
      {"第98.04版", "2000年01月版", false},  {"2019年04月版B", "2019年04月版A", true},
      {"2019年04月版B", "2019年04月版a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " over " + c.installed);
    testenv::WriteFile(App() / "prog.exe", "program release 1");
    testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", std::string("Version=") + c.installed}));
    Publish({Check(VerIni(), true)}, Release(c.archive, "release 2"));
    const Outcome o = Run();
    ASSERT_TRUE(o.Result) << o.Errors;
    ExpectRelease(c.expanded ? "release 2" : "release 1");
    EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", std::string("Version=") + (c.expanded ? c.archive : c.installed)}));
  }
}

TEST_F(AppControllerVersion, VersionTextsInNeitherFormAndBadNumbers) {
  // An archive whose stamp holds no version is older than everything.
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  Publish({Check(VerIni(), true)}, Release("version 2", "release 2"));
  Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 1");
  // An installed text in neither form is older than any archive.
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年4月版"}));
  Publish({Check(VerIni(), true)}, Release("2019年04月版", "release 2"));
  o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  // A number that is none: the conversion error, shown with 6009.
  Publish({Check(VerIni(), true)}, Release("20AB年04月版", "release 3"));
  o = Run();
  EXPECT_FALSE(o.Result);
  EXPECT_NE(o.Errors.find("'20AB' は整数ではありません"), std::string::npos) << o.Errors;
  EXPECT_NE(o.Errors.find("エラーコード：6009"), std::string::npos) << o.Errors;
  ExpectRelease("release 2");
}

TEST_F(AppControllerVersion, InstalledIniWithAByteOrderMarkCountsAsNoneAndKeepsItsLines) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string ini = bom + Ini({"[INFO]", "Version=2019年06月版"});
  testenv::WriteFile(Utf8Path(VerIni()), ini);
  Publish({Check(VerIni(), true)}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2"); // the mark hid the header: the installed version was the default
  EXPECT_EQ(Read(Utf8Path(VerIni())), ini + Ini({"[INFO]", "Version=2019年04月版"}));
}

TEST_F(AppControllerVersion, ExtractedStampLeavesTheWorkFolderAndAReadOnlyLeftoverIsReplaced) {
  fs::create_directories(Work());
  testenv::WriteFile(Work() / "data.VER", Ini({"[INFO]", "Version=2099年01月版"}));
  ASSERT_EQ(platform::SetFileReadOnly(PathUtf8(Work() / "data.VER"), true), 0u);
  Publish({Check(VerIni(), true)}, Release("2019年04月版", "release 2"));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_FALSE(fs::exists(Work() / "data.VER"));
}

TEST_F(AppControllerVersion, EntryWithoutChecksExpandsWithoutLookingForAStamp) {
  Publish({}, Release("", "release 2", false));
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_FALSE(fs::exists(Work() / "data.VER"));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

// --- States a killed run leaves, and the run after it -------------------------

TEST_F(AppControllerVersion, PlacedButUnexpandedArchiveIsExpandedOnA304) {
  for (const bool withChecks : {false, true}) {
    SCOPED_TRACE(withChecks ? "with checks" : "without checks");
    testenv::WriteFile(App() / "prog.exe", "program release 1");
    testenv::WriteFile(Utf8Path(Stamp()), InstalledStamp());
    fs::remove(Utf8Path(VerIni()));
    // Killed right after the new archive was put in place.
    testenv::WriteFile(App() / "data.zip", Release("2019年04月版", "release 2"));
    testenv::WriteFile(Utf8Path(Marker()), "");
    Publish(withChecks ? std::vector<DocVerCheck>{Check(VerIni(), true)} : std::vector<DocVerCheck>{}, "");
    const Outcome o = Run();
    ASSERT_TRUE(o.Result) << o.Errors;
    ExpectRelease("release 2");
    if (withChecks) {
      // Without checks the archive's stamp is one of its files like any other.
      EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
      EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
    }
    EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
    // The progress: the archive's size, then its three entries.
    EXPECT_EQ(o.Progress.back(), 100);
    EXPECT_GT(o.Progress.size(), 4u);
  }
}

TEST_F(AppControllerVersion, KillBetweenBackupAndRestorePutsTheInstalledStampBack) {
  // The kill came while the archive was being expanded: its own stamp stands
  // where the installed one was, which only the backup still holds.
  testenv::WriteFile(App() / "data.zip", Release("2019年04月版", "release 2"));
  testenv::WriteFile(App() / "data._bak_", InstalledStamp());
  testenv::WriteFile(Utf8Path(Stamp()), Ini({"; stamp of release 2", "[INFO]", "Version=2019年04月版"}));
  testenv::WriteFile(App() / "prog.exe", "program release 2");
  testenv::WriteFile(Utf8Path(Marker()), Ini({"[Expansion]", "Stage=expanding", "Stamp=kept"}));
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  Publish({Check(VerIni(), true), Check(Stamp(), true)}, "");
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(Stamp())), Ini({"; written by the installer", "[INFO]", "Version=2019年04月版",
                                          "Installed=by hand", "", "[Other]", "x=1"}));
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(AppControllerVersion, KillDuringTheExpansionOfAnArchiveWithoutInstalledStampRemovesItsStamp) {
  fs::remove(Utf8Path(Stamp()));
  testenv::WriteFile(App() / "data.zip", Release("2019年04月版", "release 2"));
  testenv::WriteFile(Utf8Path(Stamp()), Ini({"; stamp of release 2", "[INFO]", "Version=2019年04月版"}));
  testenv::WriteFile(Utf8Path(Marker()), Ini({"[Expansion]", "Stage=expanding", "Stamp=absent"}));
  Publish({Check(VerIni(), true)}, "");
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_FALSE(fs::exists(Utf8Path(Stamp())));
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(AppControllerVersion, KillDuringTheBackupDropsTheCutCopy) {
  testenv::WriteFile(App() / "data.zip", Release("2019年04月版", "release 2"));
  testenv::WriteFile(App() / "data._bak_", InstalledStamp().substr(0, 9));
  testenv::WriteFile(Utf8Path(Marker()), Ini({"[Expansion]", "Stage=backup", "Stamp=kept"}));
  Publish({Check(VerIni(), true)}, "");
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(AppControllerVersion, KillBeforeEveryVersionWasRecordedRecordsTheRest) {
  // Expanded and its stamp back; the first check written, the second not.
  const std::string second = PathUtf8(Dir / "ver" / "Second.ini");
  testenv::WriteFile(App() / "data.zip", Release("2019年04月版", "release 2"));
  testenv::WriteFile(App() / "prog.exe", "program release 2");
  fs::create_directories(App() / "lib");
  testenv::WriteFile(App() / "lib" / "core.dll", "library release 2");
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年04月版"}));
  testenv::WriteFile(Utf8Path(second), Ini({"[INFO]", "Version=2019年01月版"}));
  testenv::WriteFile(Utf8Path(Marker()),
                     Ini({"[Expansion]", "Stage=expanded", "Stamp=kept", "Version=2019年04月版"}));
  testenv::WriteFile(Utf8Path(Marker() + ".~ini0badf00d"), "cut short");
  Publish({Check(VerIni(), true), Check(second, true)}, "");
  const Outcome o = Run();
  ASSERT_TRUE(o.Result) << o.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(second)), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(AppControllerVersion, FailedExpansionRestoresTheStampAndTheNextRunTriesAgain) {
  // An entry that cannot be written (a folder stands in its way) fails all
  // attempts: 6006, the archive deleted, the installed stamp restored.
  fs::create_directories(App() / "prog.exe.blocker");
  const std::string bad = testzip::MakeFiles({{"data.VER", Ini({"[INFO]", "Version=2019年04月版"})},
                                              {"prog.exe.blocker", "not a folder"}});
  Publish({Check(VerIni(), true)}, bad);
  const Outcome o = Run();
  EXPECT_FALSE(o.Result);
  EXPECT_NE(o.Errors.find("エラーコード：6006"), std::string::npos) << o.Errors;
  EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
  EXPECT_FALSE(fs::exists(App() / "data.zip"));
  EXPECT_FALSE(fs::exists(Utf8Path(VerIni())));
  // The next run fetches the archive anew (it is gone) and expands it.
  fs::remove_all(App() / "prog.exe.blocker");
  Publish({Check(VerIni(), true)}, Release("2019年04月版", "release 2"));
  const Outcome next = Run();
  ASSERT_TRUE(next.Result) << next.Errors;
  ExpectRelease("release 2");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_EQ(Read(Utf8Path(Stamp())), InstalledStamp());
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

} // namespace
