/*
 * Checks folder lookup and placeholder expansion on Windows, first against folders made up by a
 * probe, then against what the running system reports.
 */
#include <gtest/gtest.h>

#include "support/ConfigDocument.h"

#include "config/DownloaderConfigU.h"
#include "config/FolderU.h"
#include "platform/win32/win32.h"
#include "support/TestEnv.h"

namespace {

using platform::win32::Narrow;

TEST(WindowsFolders, MakersRootsOnASystemThatReportsTheUsualFolders) {
  // Set up before the configuration is built, so that %ZOVSYS% resolves from its answers:
  // C:\ProgramData gives C:\ProgramData\ZOV\Common.
  const testsupport::FolderProbe roots([](int32_t id) -> std::string {
    if (id == csidl::ProgramFiles) return "C:\\Program Files (x86)";
    if (id == csidl::CommonAppData) return "C:\\ProgramData";
    return "";
  });
  const testenv::TempDir dir;
  testenv::WriteFile(dir / "c.xml", "<A><AppInfo><Key>AppFolder</Key><Value>%ZOVPRG%\\App</Value></AppInfo>"
                                    "<Files><LocalPath>%ZOVSYS%\\x.ini</LocalPath></Files></A>");
  const TDownloaderConfig config(PathUtf8(dir / "c.xml"), "");
  EXPECT_EQ(config.GetAppFolder(), "C:\\Program Files (x86)\\ZOV\\Shared Files\\App");
  EXPECT_EQ(config.FileList().at(0).LocalPath, "C:\\ProgramData\\ZOV\\Common\\x.ini");
}

TEST(WindowsFolders, ShellFoldersOfThisSystem) {
  // Searching back from position 0 matches only a prefix, so "C:\Program Files (x86)" passes as
  // well.
  EXPECT_EQ(GetProgramFilesFolder().rfind("C:\\Program Files", 0), 0u) << GetProgramFilesFolder();
  EXPECT_FALSE(GetCommonAppDataFolder().empty());
  EXPECT_EQ(GetSharedFilesRoot(), GetProgramFilesFolder() + "\\ZOV\\Shared Files");
}

TEST(WindowsFolders, WindirExpandsToTheWindowsFolder) {
  wchar_t windows[MAX_PATH + 1] = {};
  // Zero means failure; stopping here keeps the comparisons from running against an empty buffer.
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  EXPECT_TRUE(SameTextAscii(ExpandEnvironmentText("%windir%"), Narrow(windows))) << ExpandEnvironmentText("%windir%");
  EXPECT_TRUE(SameTextAscii(ExpandEnvironmentText("%WINDIR%\\x"), Narrow(windows) + "\\x"));
}

TEST(WindowsFolders, UserTempFolderIsTheSystemsTempPath) {
  wchar_t temp[MAX_PATH + 2] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  // The system's path ends with a backslash, so this exact match requires GetUserTempFolder to
  // return one too.
  EXPECT_EQ(GetUserTempFolder(), Narrow(temp));
}

} // namespace
