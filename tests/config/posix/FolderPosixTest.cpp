#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/SysUtils.h"
#include "support/EnvVar.h"
#include "config/FolderU.h"
#include "support/TestEnv.h"

namespace platform {
// The private folder below a parent, by the rules of the user's temporary
// folder (in Folders.cpp; declared here since only tests choose the parent).
std::string PrivateTempFolder(const std::string &parent);
} // namespace platform

namespace {

TEST(PosixFolders, ShellFoldersMapToLinuxPlaces) {
  const testsupport::ScopedEnvVar xdg("XDG_DATA_HOME", testsupport::FindEnvVar("XDG_DATA_HOME"));
  const testsupport::ScopedEnvVar home("HOME", testsupport::FindEnvVar("HOME"));
  EXPECT_EQ(GetSpecialFolder(csidl::ProgramFiles), "/opt");
  EXPECT_EQ(GetSpecialFolder(csidl::CommonAppData), "/var/opt");
  testsupport::SetEnvVar("XDG_DATA_HOME", "/data/home");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/data/home");
  testsupport::SetEnvVar("HOME", "/home/someone");
  testsupport::SetEnvVar("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/home/someone/.local/share");
  testsupport::UnsetEnvVar("XDG_DATA_HOME");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/home/someone/.local/share");
}

TEST(PosixFolders, TempFolderIsTmpdirWhenSet) {
  const testsupport::ScopedEnvVar tmp("TMPDIR", testsupport::FindEnvVar("TMPDIR"));
  testsupport::SetEnvVar("TMPDIR", "/var/tmp/x");
  EXPECT_EQ(GetUserTempFolder(), "/var/tmp/x/");
  testsupport::SetEnvVar("TMPDIR", "/var/tmp/y/");
  EXPECT_EQ(GetUserTempFolder(), "/var/tmp/y/");
}

TEST(PosixFolders, SharedTmpdirHoldsThePrivateFolderOfTheUser) {
  const testsupport::ScopedEnvVar tmp("TMPDIR", testsupport::FindEnvVar("TMPDIR"));
  const testenv::TempDir dir;
  const std::string shared = PathUtf8(dir / "shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0); // sticky and everyone's, as /tmp
  for (const std::string &value : {shared, shared + "/"}) {
    testsupport::SetEnvVar("TMPDIR", value);
    const std::string folder = GetUserTempFolder();
    EXPECT_EQ(folder, shared + "/haulo-" + std::to_string(getuid()) + "/");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
}

TEST(PosixFolders, TempFolderWithoutTmpdirIsPrivateToTheUser) {
  const testsupport::ScopedEnvVar tmp("TMPDIR", testsupport::FindEnvVar("TMPDIR"));
  testsupport::UnsetEnvVar("TMPDIR");
  const std::string folder = GetUserTempFolder();
  EXPECT_EQ(folder, "/tmp/haulo-" + std::to_string(getuid()) + "/");
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(PosixFolders, PrivateTempFolderIsCreatedOrRefused) {
  const testenv::TempDir dir;
  const std::string name = "haulo-" + std::to_string(getuid());
  const std::string expected = dir.Str() + "/" + name + "/";
  EXPECT_EQ(platform::PrivateTempFolder(dir.Str()), expected);
  struct stat st {};
  ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Once made, the same folder serves again.
  EXPECT_EQ(platform::PrivateTempFolder(dir.Str()), expected);

  // Others may enter it: refused.
  ASSERT_EQ(chmod((dir / name).c_str(), 0755), 0);
  EXPECT_THROW(platform::PrivateTempFolder(dir.Str()), EOSError);

  // A plain file or a link in its place: refused.
  const testenv::TempDir other;
  testenv::WriteFile(other / name, "x");
  EXPECT_THROW(platform::PrivateTempFolder(other.Str()), EOSError);
  const testenv::TempDir linked;
  ASSERT_EQ(symlink(dir.Str().c_str(), (linked / name).c_str()), 0);
  EXPECT_THROW(platform::PrivateTempFolder(linked.Str()), EOSError);

  // A parent that does not exist.
  EXPECT_THROW(platform::PrivateTempFolder(dir.Str() + "/missing/deeper"), EOSError);
}

} // namespace
