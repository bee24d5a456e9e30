// The version rules of archives with the real downloader against nginx: an
// archive newer than every installed version is expanded and recorded, an
// equal or older one is not, a missing stamp is 6007, the installed stamp
// survives, INI files full of oddities keep every line, and a run killed
// between the stamp's backup and its restore is followed by one that
// converges.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/HaulkitSandbox.h"
#include "support/Hex.h"
#include "support/HostFiles.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;
using testsupport::DocFile;
using testsupport::DocVerCheck;

namespace {

// A release as an archive: its stamp data.VER first, the program, a library
// and `files` more small files.
std::string Release(const std::string &version, const std::string &label, bool withStamp = true, int files = 0) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (withStamp)
    entries.emplace_back("data.VER", testsupport::AnsiIniText({"; stamp of " + label, "[INFO]", "Version=" + version}));
  entries.emplace_back("prog.exe", "program " + label + "\n");
  entries.emplace_back("lib/core.dll", "library " + label + "\n");
  for (int i = 0; i < files; ++i) entries.emplace_back("files/f" + std::to_string(10000 + i) + ".txt", label + " " + std::to_string(i));
  return testzip::MakeFiles(entries);
}

class HaulkitVersion : public testsupport::HaulkitSandbox {
protected:
  std::string VerIni(const std::string &name = "App.ini") const { return PathUtf8(ver / name); }
  std::string Read(const fs::path &p) const { return testenv::ReadFile(p); }
  std::string Program() const { return fs::exists(app / "prog.exe") ? Read(app / "prog.exe") : "(none)"; }

  // A run with the environment changed on top of the sandbox's own.
  testsupport::ProcessResult RunWith(const testsupport::Environment &change) {
    testsupport::Environment env = ProgramEnvironment();
    for (const auto &kv : change.set) env.set[kv.first] = kv.second;
    env.unset = change.unset;
    auto result = testsupport::RunProcess(PathUtf8(exe), Arguments(), env, 240000);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  // The environment of a service or a cron job: no locale variable, or only
  // LC_ALL=C.
  static testsupport::Environment CLocale(bool explicitC) {
    testsupport::Environment env;
    env.unset = {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"};
    if (explicitC) env.set["LC_ALL"] = "C";
    return env;
  }

  static DocVerCheck Check(const std::string &file, bool update, const std::string &section = "INFO",
                           const std::string &entry = "Version") {
    DocVerCheck c;
    c.CheckFile = file;
    c.Section = section;
    c.Entry = entry;
    c.Update = update;
    return c;
  }

  // "GET /data.zip 200" for each archive request since the last call.
  std::vector<std::string> ArchiveRequests() {
    const auto all = server->AccessLog();
    std::vector<std::string> out;
    for (size_t i = FSeen; i < all.size(); ++i)
      if (all[i].Uri == "/data.zip") out.push_back(all[i].Method + " " + all[i].Uri + " " + std::to_string(all[i].Status));
    FSeen = all.size();
    return out;
  }

private:
  size_t FSeen = 0;
};

using Lines = std::vector<std::string>;

TEST_F(HaulkitVersion, NewerArchiveIsExpandedAndRecordedEqualOrOlderIsNot) {
  // No INI file at all: the installed version counts as January 2000.
  PublishRelease(Release("2019年01月版", "release 1"), {Check(VerIni(), true)});
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 1\n");
  EXPECT_EQ(Read(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  EXPECT_EQ(ArchiveRequests(), Lines{"GET /data.zip 200"});

  // A newer release: expanded; of the INI file only the entry changes.
  const std::string before = Ini({"; the installer's", "[ Info ]", "  version = 2019年01月版  ", "Path=C:\\App", "",
                                  "[Other]", "Keep=1"});
  testenv::WriteFile(Utf8Path(VerIni()), before);
  PublishRelease(Release("2019年04月版B", "release 2"), {Check(VerIni(), true)});
  r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(VerIni()), Ini({"; the installer's", "[Info]", "version=2019年04月版B", "Path=C:\\App", "",
                                 "[Other]", "Keep=1"}));
  EXPECT_EQ(ArchiveRequests(), Lines{"GET /data.zip 200"});

  // The same version again, and an older one in the short form: downloaded,
  // not expanded, nothing written.
  const std::string recorded = Read(VerIni());
  for (const char *version : {"2019年04月版B", "第19.03版", "2019年04月版A"}) {
    SCOPED_TRACE(version);
    PublishRelease(Release(version, std::string("not newer ") + version), {Check(VerIni(), true)});
    r = Run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Program(), "program release 2\n");
    EXPECT_EQ(Read(VerIni()), recorded);
    EXPECT_EQ(ArchiveRequests(), Lines{"GET /data.zip 200"});
  }
  // Nothing changed on the server: a 304 and nothing to do.
  r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ArchiveRequests(), Lines{"GET /data.zip 304"});
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(HaulkitVersion, ShortAndLongFormsCompareAsOneVersion) {
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年03月版"}));
  PublishRelease(Release("第19.04版", "release 2"), {Check(VerIni(), true)});
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(VerIni()), Ini({"[INFO]", "Version=第19.04版"}));
  PublishRelease(Release("2019年04月版", "release 3"), {Check(VerIni(), true)});
  r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n"); // April 2019 in both forms
}

TEST_F(HaulkitVersion, TwoChecksWhereOneForbidsExpandNothing) {
  testenv::WriteFile(app / "prog.exe", "program release 1\n");
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  testenv::WriteFile(Utf8Path(VerIni("Suite.ini")), Ini({"[Suite]", "Release=2019年12月版"}));
  PublishRelease(Release("2019年04月版", "release 2"),
                 {Check(VerIni(), true), Check(VerIni("Suite.ini"), false, "Suite", "Release")});
  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 1\n");
  EXPECT_EQ(Read(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  EXPECT_EQ(Read(VerIni("Suite.ini")), Ini({"[Suite]", "Release=2019年12月版"}));
}

TEST_F(HaulkitVersion, MissingStampIs6007AndTheArchiveStaysUnexpanded) {
  testenv::WriteFile(app / "prog.exe", "program release 1\n");
  PublishRelease(Release("", "release 2", false), {Check(VerIni(), true)});
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ZIPファイルの版数情報の取得に失敗しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6007"), std::string::npos) << r.err;
  EXPECT_EQ(Program(), "program release 1\n");
  EXPECT_TRUE(fs::exists(app / "data.zip"));
  EXPECT_FALSE(fs::exists(Utf8Path(VerIni())));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
  // The next run gets a 304 and starts the application as it is.
  r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 1\n");
}

TEST_F(HaulkitVersion, InstalledStampSurvivesAndOddIniFilesKeepEveryLine) {
  // The installed stamp beside the archive, with lines of its own; a check on
  // it asks for the new version there.
  const std::string stamp = PathUtf8(app / "data.VER");
  fs::create_directories(app);
  testenv::WriteFile(app / "prog.exe", "program release 1\n");
  testenv::WriteFile(Utf8Path(stamp), Ini({"; the installer's stamp", "[INFO]", "Version=2019年01月版", "Site=HQ"}));
  // An INI file with a byte-order mark, binary garbage, a very long line, a
  // header with nothing between its brackets and a last line without an ending.
  const std::string bom = "\xEF\xBB\xBF";
  std::string garbage;
  for (int i = 0; i < 300; ++i) garbage.push_back(static_cast<char>(0x80 + (i * 37) % 0x7F));
  const std::string longLine = "Long=" + std::string(100000, 'L');
  const std::string odd = bom + "; saved by an editor\r\n" + garbage + "\r\n[]\r\n" + longLine + "\n[INFO]\rVersion=" +
                          platform::Utf8ToAnsi("2019年01月版");
  testenv::WriteFile(Utf8Path(VerIni()), odd);
  PublishRelease(Release("2019年04月版", "release 2"), {Check(stamp, true), Check(VerIni(), true)});
  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(Utf8Path(stamp)), Ini({"; the installer's stamp", "[INFO]", "Version=2019年04月版", "Site=HQ"}));
  EXPECT_EQ(Read(Utf8Path(VerIni())), bom + "; saved by an editor\r\n" + garbage + "\r\n[]\r\n" + longLine +
                                          "\r\n[INFO]\r\nVersion=" + platform::Utf8ToAnsi("2019年04月版") + "\r\n");
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(HaulkitVersion, KillBetweenTheStampBackupAndItsRestoreIsFollowedByARunThatConverges) {
  // Release 1 installed, with a stamp of the installer's beside the archive.
  const std::string stamp = PathUtf8(app / "data.VER");
  const std::string installedStamp = Ini({"; the installer's stamp", "[INFO]", "Version=2019年01月版", "Site=HQ"});
  PublishRelease(Release("2019年01月版", "release 1", true, 2000), {Check(VerIni(), true)});
  ASSERT_EQ(Run().exitCode, 0);
  testenv::WriteFile(Utf8Path(stamp), installedStamp);

  // Release 2: its own stamp is its first entry, 2000 files follow.
  const std::string release2 = Release("2019年04月版", "release 2", true, 2000);
  const std::string archiveStamp = Ini({"; stamp of release 2", "[INFO]", "Version=2019年04月版"});
  PublishRelease(release2, {Check(VerIni(), true), Check(stamp, true)});
  testsupport::ChildProcess child;
  Start(child);
  // Stopped and killed while the backup stands and the archive's stamp has
  // taken the installed one's place.
  ASSERT_TRUE(KillWhen(child, [&] {
    return fs::exists(app / "data._bak_") && fs::exists(app / "data.VER") && Read(app / "data.VER") == archiveStamp;
  }));
  EXPECT_EQ(Read(app / "data._bak_"), installedStamp);
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年01月版"}));

  // The server unchanged: the next run gets a 304 and converges.
  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ArchiveRequests().back(), "GET /data.zip 304");
  EXPECT_EQ(Program(), "program release 2\n");
  for (const int i : {0, 999, 1999})
    EXPECT_EQ(Read(app / "files" / ("f" + std::to_string(10000 + i) + ".txt")), "release 2 " + std::to_string(i));
  EXPECT_EQ(Read(Utf8Path(stamp)), Ini({"; the installer's stamp", "[INFO]", "Version=2019年04月版", "Site=HQ"}));
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

// Bytes that form no text in the system's code page: a lone 0xFF in UTF-8
// (Linux), a lead byte followed by a blank in code page 932 (Windows).
std::string Undecodable() { return testsupport::OnWindows() ? "2019\x81 04" : "2019\xFF" "04"; }

// A release whose stamp holds the bytes as its version.
std::string ReleaseWithStampBytes(const std::string &versionBytes, const std::string &label) {
  return testzip::MakeFiles({{"data.VER", "[INFO]\r\nVersion=" + versionBytes + "\r\n"},
                             {"prog.exe", "program " + label + "\n"}});
}

TEST_F(HaulkitVersion, UnderTheCLocaleAUtf8StampReadsAsItsVersion) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "the C locale is Linux's";
  for (const bool explicitC : {false, true}) {
    SCOPED_TRACE(explicitC ? "LC_ALL=C" : "no locale variable");
    const std::string label = explicitC ? "release 3" : "release 2";
    // UTF-8 throughout, as a stamp made on a UTF-8 system holds it.
    testenv::WriteFile(Utf8Path(VerIni()), explicitC ? "[INFO]\r\nVersion=2019年04月版\r\n"
                                                     : "[INFO]\r\nVersion=2019年01月版\r\n");
    PublishRelease(ReleaseWithStampBytes(explicitC ? "2019年05月版" : "2019年04月版", label), {Check(VerIni(), true)});
    const auto r = RunWith(CLocale(explicitC));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Program(), "program " + label + "\n");
    EXPECT_EQ(Read(Utf8Path(VerIni())),
              std::string("[INFO]\r\nVersion=") + (explicitC ? "2019年05月版" : "2019年04月版") + "\r\n");
    EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
  }
}

TEST_F(HaulkitVersion, AStampThatIsNoTextInTheCodePageIs6011AndTheNextRunTriesAgain) {
  testenv::WriteFile(app / "prog.exe", "program release 1\n");
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  PublishRelease(ReleaseWithStampBytes(Undecodable(), "release 2"), {Check(VerIni(), true)});
  // On Linux under the C locale, which now reads UTF-8: the stamp is no UTF-8.
  const testsupport::Environment env = testsupport::OnWindows() ? testsupport::Environment{} : CLocale(true);
  for (const char *expected : {"GET /data.zip 200", "GET /data.zip 304"}) {
    SCOPED_TRACE(expected);
    const auto r = RunWith(env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("版数情報の文字をシステムの文字コード ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(PathUtf8(app / "data.zip")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[Haulo] エラーコード：6011"), std::string::npos) << r.err;
    EXPECT_EQ(ArchiveRequests(), Lines{expected});
    // Never a silent "no version": nothing expanded, nothing recorded, and the
    // archive still waits for its expansion when the server has nothing new.
    EXPECT_EQ(Program(), "program release 1\n");
    EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年01月版"}));
    EXPECT_TRUE(fs::exists(app / "data.zip.~expanding"));
  }
}

TEST_F(HaulkitVersion, AnInstalledVersionThatIsNoTextIs6011AndTheMendedFileIsExpandedAfterAll) {
  testenv::WriteFile(app / "prog.exe", "program release 1\n");
  testenv::WriteFile(Utf8Path(VerIni()), "[INFO]\r\nVersion=" + Undecodable() + "\r\n");
  PublishRelease(Release("2019年04月版", "release 2"), {Check(VerIni(), true)});
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("版数情報の文字をシステムの文字コード ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(VerIni()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6011"), std::string::npos) << r.err;
  EXPECT_EQ(Program(), "program release 1\n");
  EXPECT_EQ(ArchiveRequests(), Lines{"GET /data.zip 200"});

  // The user mends the file; the server has nothing new, and the archive is
  // expanded all the same.
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ArchiveRequests(), Lines{"GET /data.zip 304"});
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(HaulkitVersion, AVersionFileInAFolderTheUserCannotWriteIsWrittenInPlace) {
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"; the installer's", "[INFO]", "Version=2019年01月版"}));
  PublishRelease(Release("2019年04月版", "release 2"), {Check(VerIni(), true)});
  testsupport::ScopedReadOnlyFolder locked(ver);
  if (!locked.Works()) GTEST_SKIP() << "this file system cannot refuse new files to this user";
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"; the installer's", "[INFO]", "Version=2019年04月版"}));
  // Later runs start the application as ever.
  PublishRelease(Release("2019年05月版", "release 3"), {Check(VerIni(), true)});
  r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 3\n");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"; the installer's", "[INFO]", "Version=2019年05月版"}));
  r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ArchiveRequests().back(), "GET /data.zip 304");
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(HaulkitVersion, AVersionFileWithASecondNameOrBehindALinkKeepsItsNames) {
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  std::error_code ec;
  fs::create_hard_link(ver / "App.ini", ver / "Suite.ini", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  std::vector<DocVerCheck> checks = {Check(VerIni(), true)};
  // A symbolic link to a file in another folder (Linux: Wine shows such a
  // link as the file it leads to).
  const fs::path real = root.Path() / "real";
  if (!testsupport::OnWindows()) {
    fs::create_directories(real);
    testenv::WriteFile(real / "Link.ini", Ini({"[INFO]", "Version=2019年01月版"}));
    fs::create_symlink(real / "Link.ini", ver / "Link.ini");
    checks.push_back(Check(VerIni("Link.ini"), true));
  }
  PublishRelease(Release("2019年04月版", "release 2"), checks);
  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(ver / "App.ini"), Ini({"[INFO]", "Version=2019年04月版"}));
  EXPECT_EQ(Read(ver / "Suite.ini"), Ini({"[INFO]", "Version=2019年04月版"}));
  platform::FileLinks links;
  ASSERT_EQ(platform::GetFileLinks(VerIni(), links), 0u);
  EXPECT_EQ(links.names, 2u);
  if (!testsupport::OnWindows()) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ver / "Link.ini")));
    EXPECT_EQ(Read(real / "Link.ini"), Ini({"[INFO]", "Version=2019年04月版"}));
  }
}

TEST_F(HaulkitVersion, ANamedPipeAsCheckFileEndsTheRunWithAnErrorThatNamesIt) {
  if (testsupport::OnWindows())
    GTEST_SKIP() << "Windows keeps no named pipes among files; Wine shows a Linux one as no file at all";
  if (!testsupport::MakeFifo(ver / "App.ini")) GTEST_SKIP() << "no named pipe can be made here";
  testenv::WriteFile(app / "prog.exe", "program release 1\n");
  PublishRelease(Release("2019年04月版", "release 2"), {Check(VerIni(), true)});
  const auto r = Run(); // a run that waited on the pipe would time out here
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(VerIni() + ": 通常のファイルではないため開けません"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6009"), std::string::npos) << r.err;
  EXPECT_EQ(Program(), "program release 1\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(ver / "App.ini")));
}

TEST_F(HaulkitVersion, ANamedPipeInTheInstalledStampsPlaceIsNotReadAndTheArchiveTakesIt) {
  if (testsupport::OnWindows())
    GTEST_SKIP() << "Windows keeps no named pipes among files; Wine shows a Linux one as no file at all";
  fs::create_directories(app);
  if (!testsupport::MakeFifo(app / "data.VER")) GTEST_SKIP() << "no named pipe can be made here";
  testenv::WriteFile(Utf8Path(VerIni()), Ini({"[INFO]", "Version=2019年01月版"}));
  PublishRelease(Release("2019年04月版", "release 2"), {Check(VerIni(), true)});
  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Program(), "program release 2\n");
  EXPECT_EQ(Read(Utf8Path(VerIni())), Ini({"[INFO]", "Version=2019年04月版"}));
  // The pipe was no stamp to keep: the expansion's own stamp replaced it, and
  // went with the rest of the expansion's work.
  EXPECT_FALSE(fs::exists(fs::symlink_status(app / "data.VER")));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

} // namespace
