// Whole documents from tests/fixtures/config: every setting and element, and
// the same document in several encodings; and the example of docs/FORMAT.md.
#include <gtest/gtest.h>

#include "support/ConfigDocument.h"
#include "config/DownloaderConfigU.h"
#include "support/DocExample.h"
#include "support/EnvVar.h"
#include "config/FolderU.h"

namespace {

using testsupport::ScopedEnvVar;

using testsupport::Native;

// Names are relative to the config folder of the fixtures, and the path comes back as UTF-8 text
// because the tests pass it to the configuration as a string.
std::string FixturePath(const std::string &name) { return PathUtf8(testenv::Fixture("config/" + name)); }

using FixtureDocumentTest = testsupport::FixedRootsTest;

// The replacement text holds three items, but ParseReplaceInfos keeps only those with exactly one
// equals sign. "bad" has none and "x=y=z" has two, so just the first pair is left, and it puts the
// application's folder at \Apps\Sample.
TEST_F(FixtureDocumentTest, DocumentWithEverySetting) {
  // Declared before the configuration, so the variable is set before the document is read and
  // outlives every getter call below; its value turns up in the parameters as "/user:u-01".
  const ScopedEnvVar user("USERKEY", "u-01");
  const TDownloaderConfig config(FixturePath("full.xml"), "%ZOVPRG%\\Sample=\\Apps\\Sample;bad;x=y=z");
  EXPECT_EQ(config.GetAppExePath(), "Sample.exe");
  EXPECT_EQ(config.GetAppParams(), "/user:u-01 /mode:full");
  EXPECT_EQ(config.GetAppSize(), 1234567);
  EXPECT_EQ(config.GetAppFolder(), Native("\\Apps\\Sample"));
  EXPECT_EQ(config.GetDownloadFolder(), Native("\\Apps\\Sample\\Work"));
  EXPECT_EQ(config.GetSplashOption(), "OnUpdate");
  EXPECT_EQ(config.GetImageUrl(), "splash.bmp");
  EXPECT_EQ(config.GetRetryCount(), 3);
  // Two entries checked below have UnzipMode, one in FileList and one in SelfUpdList, yet the
  // count is 1: it does not add up both lists.
  EXPECT_EQ(config.ZipFileCount(), 1);

  // The size checks are ASSERTs because the lines after them index the list; a short list must end
  // the test before an element is read out of range.
  ASSERT_EQ(config.FileList().size(), 2u);
  const TFileInfo &zip = config.FileList()[0];
  EXPECT_EQ(zip.URL, "bin/Sample.zip");
  EXPECT_EQ(zip.LocalPath, "Sample.zip");
  EXPECT_TRUE(zip.UpdateOnly);
  EXPECT_TRUE(zip.UnzipMode);
  EXPECT_EQ(zip.HashValue, "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  ASSERT_EQ(zip.VerCheckList.size(), 2u);
  EXPECT_EQ(zip.VerCheckList[0].PCVerFile, Native("\\PD\\ZOV\\Common\\Sample.ini"));
  EXPECT_EQ(zip.VerCheckList[0].PCVerSection, "INFO");
  EXPECT_EQ(zip.VerCheckList[0].PCVerEntry, "Version");
  EXPECT_TRUE(zip.VerCheckList[0].PCVerUpdate);
  EXPECT_EQ(zip.VerCheckList[1].PCVerFile, Native("\\PD\\ZOV\\Common\\Sample\\Local.ini"));
  EXPECT_EQ(zip.VerCheckList[1].PCVerEntry, "Installed");
  EXPECT_FALSE(zip.VerCheckList[1].PCVerUpdate);

  const TFileInfo &exe = config.FileList()[1];
  // URLs are compared as plain text with their forward slashes, while the local path beside them
  // is expected in the platform's spelling.
  EXPECT_EQ(exe.URL, "https://cdn.example.com/app/Sample.exe");
  EXPECT_EQ(exe.LocalPath, Native("bin\\Sample.exe"));
  EXPECT_TRUE(exe.UpdateOnly);
  EXPECT_FALSE(exe.UnzipMode);
  EXPECT_EQ(exe.HashValue, "YvlXB4hfFkPoHBJQoIU4yjDBxE+qVvJs58Z/xEg8B1g=");
  EXPECT_TRUE(exe.VerCheckList.empty());

  ASSERT_EQ(config.SelfUpdList().size(), 1u);
  const TFileInfo &self = config.SelfUpdList()[0];
  EXPECT_EQ(self.URL, "loader/Haulkit.zip");
  EXPECT_EQ(self.LocalPath, "Haulkit.zip");
  EXPECT_TRUE(self.UnzipMode);
  EXPECT_EQ(self.HashValue, "n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg=");
}

// The sample text is chosen to catch faulty decoding. In Shift_JIS the second byte of 表 is 0x5C,
// the code of a backslash, so splitting paths or swapping separators before decoding would cut
// "表.zip" apart. The mark ～ is one that Shift_JIS tables map to different code points.
TEST_F(FixtureDocumentTest, DeclaredEncodingsGiveTheSameModel) {
  for (const char *name : {"shift_jis.xml", "utf16le.xml", "utf16be.xml", "utf8bom.xml", "utf8bom_declared_shift_jis.xml",
                           "utf16le_declared_utf8.xml"}) {
    // Names the document in each failure message, as all six share the same checks. A failed
    // ASSERT still leaves the whole test, so the documents after it are not tried.
    SCOPED_TRACE(name);
    const TDownloaderConfig config(FixturePath(name), "");
    EXPECT_EQ(config.GetAppExePath(), "起動.exe");
    EXPECT_EQ(config.GetAppParams(), "/表示 ～ カナ 漢字");
    EXPECT_EQ(config.GetSplashOption(), "OnUpdate");
    ASSERT_EQ(config.FileList().size(), 1u);
    const TFileInfo &file = config.FileList()[0];
    EXPECT_EQ(file.URL, "bin/データ.zip");
    EXPECT_EQ(file.LocalPath, Native("データ\\表.zip"));
    EXPECT_TRUE(file.UnzipMode);
    ASSERT_EQ(file.VerCheckList.size(), 1u);
    EXPECT_EQ(file.VerCheckList[0].PCVerFile, "版.ini");
    EXPECT_EQ(file.VerCheckList[0].PCVerSection, "情報");
    EXPECT_EQ(file.VerCheckList[0].PCVerEntry, "版数");
    EXPECT_TRUE(file.VerCheckList[0].PCVerUpdate);
  }
}

// Ties the documentation to the parser: changing the example on the page or the way it is read
// fails here until both agree again.
TEST_F(FixtureDocumentTest, TheExampleOfTheFormatPageReadsAsThePageSays) {
  const ScopedEnvVar user("USERNAME", "ito");
  // The download folder expected below starts with this value, so the result does not depend on
  // the account that runs the test.
  const ScopedEnvVar local("LOCALAPPDATA", Native("\\Users\\ito\\AppData\\Local"));
  const testenv::TempDir dir;
  const std::string example = testsupport::FormatPageExample();
  // Stops here when no example was found, so that a problem with the page is not mistaken for one
  // in reading the document.
  ASSERT_FALSE(example.empty());
  const TDownloaderConfig config(testsupport::WriteDocument(dir, example, "app.xml"), "");
  EXPECT_EQ(config.GetAppExePath(), "Sample.exe");
  EXPECT_EQ(config.GetAppParams(), "/user:ito /mode:full");
  EXPECT_EQ(config.GetAppSize(), 1234567);
  // With no replacement text the folder stays below the shared files root, unlike the full.xml
  // test, where a pair moves it to \Apps\Sample.
  EXPECT_EQ(config.GetAppFolder(), Native("\\PF\\ZOV\\Shared Files\\Sample"));
  EXPECT_EQ(config.GetDownloadFolder(), Native("\\Users\\ito\\AppData\\Local\\Sample\\Work"));
  EXPECT_EQ(config.GetSplashOption(), "OnUpdate");
  EXPECT_EQ(config.GetImageUrl(), "splash.bmp");
  EXPECT_EQ(config.GetRetryCount(), 3);
  EXPECT_EQ(config.ZipFileCount(), 1);
  ASSERT_EQ(config.FileList().size(), 3u);
  const TFileInfo &zip = config.FileList()[0];
  EXPECT_EQ(zip.URL, "bin/Sample.zip");
  EXPECT_TRUE(zip.UpdateOnly);
  EXPECT_TRUE(zip.UnzipMode);
  ASSERT_EQ(zip.VerCheckList.size(), 1u);
  EXPECT_EQ(zip.VerCheckList[0].PCVerFile, Native("\\PD\\ZOV\\Common\\Sample.ini"));
  EXPECT_TRUE(zip.VerCheckList[0].PCVerUpdate);
  EXPECT_EQ(config.FileList()[1].LocalPath, Native("doc\\readme.txt"));
  EXPECT_FALSE(config.FileList()[1].UnzipMode);
  EXPECT_EQ(config.FileList()[2].URL, "https://cdn.example.com/sample/manual.pdf");
  EXPECT_FALSE(config.FileList()[2].UnzipMode);
  ASSERT_EQ(config.SelfUpdList().size(), 2u);
  EXPECT_EQ(config.SelfUpdList()[0].LocalPath, "Haulkit.zip");
  EXPECT_EQ(config.SelfUpdList()[1].LocalPath, "Haulgate.zip");
  // Only the length is checked, so the page may show other hashes: 32 bytes in padded Base64 take
  // 11 groups of 4 characters, which is 44. The loop takes pointers into the lists that config
  // owns.
  for (const TFileInfo *file : {&config.FileList()[0], &config.SelfUpdList()[1]})
    EXPECT_EQ(file->HashValue.size(), 44u);
}

} // namespace
