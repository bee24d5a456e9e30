// On Linux a "\" is an ordinary character of a file name: the folders the
// system reports keep theirs, and only the text of a document, of the
// substitution list and of an archive entry's name is read with "\" as a
// separator (so that one document serves both targets).
#include <gtest/gtest.h>

#include "config/DownloaderConfigU.h"
#include "config/FolderU.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/FolderProbe.h"

namespace {

using testsupport::Info;
using testsupport::ScopedEnvVar;

TEST(SystemFoldersPosix, KeepTheirBackslashWhileTheDocumentsTextIsReadWithSeparators) {
  const testsupport::FolderProbe folders(
      [](int32_t id) -> std::string {
        if (id == csidl::ProgramFiles) return "/opt/pro\\grams";
        if (id == csidl::CommonAppData) return "/var/da\\ta";
        return "";
      },
      std::string("/inst/a\\b/haulkit"));
  const ScopedEnvVar env("HAULO_TEST_DIR", "/env/x\\y");
  const testenv::TempDir dir;
  const std::string xml = testsupport::Doc(
      Info("AppFolder", "Data\\Sub") + Info("StartApp", "bin\\App") +
      "<Files><LocalPath>%ZOVPRG%\\App\\x.dll</LocalPath>"
      "<VerCheck><CheckFile>%ZOVSYS%\\v.ini</CheckFile></VerCheck></Files>\n"
      "<Files><LocalPath>%HAULO_TEST_DIR%\\y.dat</LocalPath></Files>\n"
      "<Files><LocalPath>%ROOT%\\f.txt</LocalPath></Files>\n");
  // The substitution list is read like the document.
  const TDownloaderConfig config(testsupport::WriteDocument(dir, xml), "%ROOT%=/srv\\share");

  EXPECT_EQ(GetProgramFolder(), "/inst/a\\b/");
  EXPECT_EQ(config.GetAppFolder(), "/inst/a\\b/Data/Sub");
  EXPECT_EQ(config.GetDownloadFolder(), "/inst/a\\b/.");
  EXPECT_EQ(config.GetAppExePath(), "bin/App");
  ASSERT_EQ(config.FileList().size(), 3u);
  EXPECT_EQ(config.FileList()[0].LocalPath, "/opt/pro\\grams/ZOV/Shared Files/App/x.dll");
  EXPECT_EQ(config.FileList()[0].VerCheckList.at(0).PCVerFile, "/var/da\\ta/ZOV/Common/v.ini");
  EXPECT_EQ(config.FileList()[1].LocalPath, "/env/x\\y/y.dat");
  EXPECT_EQ(config.FileList()[2].LocalPath, "/srv/share/f.txt");
}

TEST(SystemFoldersPosix, TemporaryAndDataFoldersKeepTheirBackslash) {
  const ScopedEnvVar tmp("TMPDIR", "/var/t\\mp");
  const ScopedEnvVar xdg("XDG_DATA_HOME", "/home/u\\ser/data");
  EXPECT_EQ(GetUserTempFolder(), "/var/t\\mp/");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/home/u\\ser/data");
}

} // namespace
