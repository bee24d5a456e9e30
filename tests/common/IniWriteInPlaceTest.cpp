// Where a new copy cannot take an INI file's place, the write-back writes the
// file itself: a folder that refuses new files (a file the user may write in
// a folder the user may not), a file with a second name (hard link), a
// symbolic link. The other names then see the new text, and a write that
// fails puts the old text back. Values that are no text in the code page are
// refused on reading.
#include "common/ssIniFil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/IniWriteBack.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "support/HostFiles.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Counts the steps of the write-back and, when asked, plays a folder that
// refuses new files or a disk that fills in the middle of the text.
class WriteBackProbe : public TIniWriteBackLayer {
public:
  WriteBackProbe() : FUse(*this) {}
  uint32_t Write(platform::File &file, const void *data, size_t size) override {
    ++writes;
    if (fillDisk) {
      file.Write(data, size / 3);
      return platform::ErrorCodeOf(platform::ErrorKind::DiskFull);
    }
    return TIniWriteBackLayer::Write(file, data, size);
  }
  uint32_t Replace(const std::string &newCopy, const std::string &target) override {
    ++replaces;
    return TIniWriteBackLayer::Replace(newCopy, target);
  }
  uint32_t FolderTakesFiles(const std::string &folder) override {
    return refuseFolder ? platform::ErrorCodeOf(platform::ErrorKind::AccessDenied)
                        : TIniWriteBackLayer::FolderTakesFiles(folder);
  }

  bool refuseFolder = false;
  bool fillDisk = false;
  int writes = 0, replaces = 0;

private:
  TScopedLayer<TIniWriteBackLayer> FUse;
};

class IniWriteInPlace : public ::testing::Test {
protected:
  std::string Path(const std::string &name = "App.ini") const { return PathUtf8(Dir / name); }
  std::string Read(const fs::path &p) const { return testenv::ReadFile(p); }
  std::vector<std::string> Names(const fs::path &folder) const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(PathUtf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  static void WriteVersion(const std::string &path, const std::string &version) {
    TssIniFile ini(path);
    ini.WriteString("INFO", "Version", version);
    ini.UpdateFile();
  }

  testenv::TempDir Dir;
  const std::string kOld = "; the installer's\r\n[INFO]\r\nVersion=1\r\nPath=C:\\App\r\n";
  const std::string kNew = "; the installer's\r\n[INFO]\r\nVersion=2\r\nPath=C:\\App\r\n";
};

TEST_F(IniWriteInPlace, AFolderThatRefusesNewFilesGetsTheTextOverTheFile) {
  testenv::WriteFile(Dir / "App.ini", kOld);
  WriteBackProbe probe;
  probe.refuseFolder = true;
  WriteVersion(Path(), "2");
  EXPECT_EQ(Read(Dir / "App.ini"), kNew);
  EXPECT_EQ(probe.writes, 1);
  EXPECT_EQ(probe.replaces, 0) << "no copy took the file's place";
  EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"App.ini"});
  // A shorter text is cut behind its end.
  {
    TssIniFile ini(Path());
    ini.EraseSection("INFO");
  }
  EXPECT_EQ(Read(Dir / "App.ini"), "; the installer's\r\n");
}

TEST_F(IniWriteInPlace, AFolderThatTakesFilesStillGetsTheOneStepReplace) {
  testenv::WriteFile(Dir / "App.ini", kOld);
  WriteBackProbe probe;
  WriteVersion(Path(), "2");
  EXPECT_EQ(Read(Dir / "App.ini"), kNew);
  EXPECT_EQ(probe.replaces, 1);
  // Asking the folder leaves nothing in it.
  EXPECT_EQ(platform::CheckFolderTakesFiles(Dir.Str()), 0u);
  EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"App.ini"});
}

TEST_F(IniWriteInPlace, AWriteOverTheFileThatFailsPutsTheOldTextBack) {
  testenv::WriteFile(Dir / "App.ini", kOld);
  WriteBackProbe probe;
  probe.refuseFolder = true;
  probe.fillDisk = true;
  TssIniFile ini(Path());
  ini.WriteString("INFO", "Version", std::string(100000, '2'));
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), platform::ErrorCodeOf(platform::ErrorKind::DiskFull));
    EXPECT_EQ(e.Message().rfind(Path() + ": ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(Read(Dir / "App.ini"), kOld);
}

TEST_F(IniWriteInPlace, AHardLinkedFileKeepsItsNamesAndBothSeeTheNewText) {
  testenv::WriteFile(Dir / "App.ini", kOld);
  std::error_code ec;
  fs::create_hard_link(Dir / "App.ini", Dir / "Other.ini", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  WriteBackProbe probe;
  WriteVersion(Path(), "2");
  EXPECT_EQ(Read(Dir / "App.ini"), kNew);
  EXPECT_EQ(Read(Dir / "Other.ini"), kNew);
  platform::FileLinks links;
  ASSERT_EQ(platform::GetFileLinks(Path(), links), 0u);
  EXPECT_EQ(links.names, 2u);
  EXPECT_FALSE(links.symbolic);
  EXPECT_EQ(probe.replaces, 0);
  EXPECT_EQ(Names(Dir.Path()), (std::vector<std::string>{"App.ini", "Other.ini"}));
}

TEST_F(IniWriteInPlace, ASymbolicLinkStaysALinkAndItsTargetTakesTheText) {
  if (testsupport::OnWindows())
    GTEST_SKIP() << "Wine shows a Linux link as the file it leads to and makes no Windows links";
  fs::create_directories(Dir / "real");
  testenv::WriteFile(Dir / "real" / "App.ini", kOld);
  fs::create_symlink(Dir / "real" / "App.ini", Dir / "App.ini");
  WriteVersion(Path(), "2");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Dir / "App.ini")));
  EXPECT_EQ(Read(Dir / "real" / "App.ini"), kNew);
  EXPECT_EQ(Names(Dir / "real"), std::vector<std::string>{"App.ini"});
}

TEST_F(IniWriteInPlace, AFileInAReadOnlyFolderIsWritten) {
  fs::create_directories(Dir / "locked");
  testenv::WriteFile(Dir / "locked" / "App.ini", kOld);
  const std::string ini = PathUtf8(Dir / "locked" / "App.ini");
  {
    testsupport::ScopedReadOnlyFolder locked(Dir / "locked");
    if (!locked.Works()) GTEST_SKIP() << "this file system cannot refuse new files to this user";
    WriteVersion(ini, "2");
    EXPECT_EQ(Read(Dir / "locked" / "App.ini"), kNew);
    // Twice: nothing of the first write stands in the way of the second.
    WriteVersion(ini, "3");
    // A file that is missing there cannot be made: the error names it.
    try {
      WriteVersion(PathUtf8(Dir / "locked" / "New.ini"), "1");
      ADD_FAILURE() << "no error";
    } catch (const EOSError &e) {
      EXPECT_TRUE(platform::IsWriteRefusal(e.ErrorCode())) << e.ErrorCode();
      EXPECT_NE(e.Message().find(PathUtf8(Dir / "locked" / "New.ini")), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(Read(Dir / "locked" / "App.ini"), "; the installer's\r\n[INFO]\r\nVersion=3\r\nPath=C:\\App\r\n");
  EXPECT_EQ(Names(Dir / "locked"), std::vector<std::string>{"App.ini"});
}

TEST_F(IniWriteInPlace, AValueThatIsNoTextInTheCodePageIsRefusedOnReading) {
  // Bytes that no character of the code page begins with: a lone 0xFF in
  // UTF-8, a lead byte followed by a blank in code page 932.
  const std::string bad = platform::AnsiCodePageName() == "932" ? "2019\x81 04" : "2019\xFF" "04";
  std::string text;
  ASSERT_FALSE(platform::AnsiToUtf8Exact(bad, text)) << platform::AnsiCodePageName();
  // Elsewhere in the file such bytes do no harm.
  testenv::WriteFile(Dir / "App.ini", "; " + bad + "\r\n[INFO]\r\nVersion=" + bad + "\r\nOther=1\r\n");
  TssIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("INFO", "Other", ""), "1");
  try {
    ini.ReadString("INFO", "Version", "2000年01月版");
    ADD_FAILURE() << "read";
  } catch (const EssIniTextError &e) {
    EXPECT_EQ(e.ErrorCode, 9000);
    EXPECT_EQ(e.FileName, Path());
    EXPECT_EQ(e.Message(), "設定ファイルの値をシステムの文字コード (" + platform::AnsiCodePageName() +
                               ") で読み取れません。\r\n\r\n" + Path());
  }
}

} // namespace
