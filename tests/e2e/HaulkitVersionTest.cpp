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

#include "support/HaulkitSandbox.h"
#include "support/Hex.h"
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

} // namespace
