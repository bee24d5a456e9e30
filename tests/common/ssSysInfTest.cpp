// The Windows folder and the version records.
#include "common/ssSysInf.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/EnvVar.h"
#include "support/TestEnv.h"

namespace {

TEST(TssSystemInfo, WindowsDirIsAnExistingFolderWithoutTrailingSeparator) {
  TssSystemInfo info;
  const std::string dir = info.WindowsDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '\\');
  EXPECT_NE(dir.back(), '/');
  EXPECT_TRUE(platform::DirectoryExists(dir)) << dir;
  if (testsupport::OnWindows()) {
    // The folder the system itself names in its environment.
    EXPECT_EQ(AsciiUpper(dir), AsciiUpper(testsupport::GetEnv("SystemRoot")));
  } else {
    EXPECT_EQ(dir, "/etc");
  }
}

TEST(TssSystemInfo, OwnsTheVersionRecords) {
  TssSystemInfo info;
  const TssOSVer &ver = info.OSVer();
  EXPECT_EQ(ver.VerInfo().dwOSVersionInfoSize, TssOSVer::kVersionInfoSize);
  EXPECT_GT(ver.VerInfo().dwMajorVersion, 0u);
  if (testsupport::OnWindows()) {
    EXPECT_TRUE(ver.isWinNT());
    EXPECT_EQ(ver.VerInfoEx().dwOSVersionInfoSize, TssOSVer::kVersionInfoExSize);
    EXPECT_EQ(ver.VerInfoEx().dwMajorVersion, ver.VerInfo().dwMajorVersion);
    EXPECT_EQ(ver.VerInfoEx().dwBuildNumber, ver.VerInfo().dwBuildNumber);
    EXPECT_NE(ver.ProductType(), ""); // "WinNT" on a workstation
  } else {
    EXPECT_FALSE(ver.isWinNT());
    // No extended record outside the NT family.
    EXPECT_EQ(ver.VerInfoEx().dwOSVersionInfoSize, 0u);
    EXPECT_EQ(ver.VerInfoEx().dwMajorVersion, 0u);
  }
}

} // namespace
