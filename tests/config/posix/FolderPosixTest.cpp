/*
 * Checks the Linux rules for the shell folders and above all for the temporary folder, which must
 * be private to the user. The tests steer the lookup through TMPDIR, HOME and XDG variables, then
 * examine the owner and mode of what was made on disk. Some plant an unsuitable folder at the
 * expected name first and expect the one in the cache instead. The last test does this with two
 * real users: run as root, it starts this same program again as a child that gives up its rights.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "base/SysUtils.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "config/FolderU.h"
#include "support/SquattedTempFolder.h"
#include "support/TestEnv.h"

namespace platform {
// The private folder below a parent, by the rules of the user's temporary
// folder (in Folders.cpp; declared here since only tests choose the parent).
std::string PrivateTempFolder(const std::string &parent);
} // namespace platform

namespace {

namespace fs = std::filesystem;

TEST(PosixFolders, ShellFoldersMapToLinuxPlaces) {
  const testsupport::ScopedEnvVar xdg("XDG_DATA_HOME", testsupport::FindEnvVar("XDG_DATA_HOME"));
  const testsupport::ScopedEnvVar home("HOME", testsupport::FindEnvVar("HOME"));
  EXPECT_EQ(GetSpecialFolder(csidl::ProgramFiles), "/opt");
  EXPECT_EQ(GetSpecialFolder(csidl::CommonAppData), "/var/opt");
  testsupport::SetEnvVar("XDG_DATA_HOME", "/data/home");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/data/home");
  testsupport::SetEnvVar("HOME", "/home/someone");
  // A relative XDG_DATA_HOME is ignored, so the result falls back to HOME just as when the
  // variable is unset.
  testsupport::SetEnvVar("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/home/someone/.local/share");
  testsupport::UnsetEnvVar("XDG_DATA_HOME");
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "/home/someone/.local/share");
}

// The folder is returned with exactly one closing slash, whether or not the variable had one.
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
  // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022, and chmod is not; only
  // this call makes the folder truly shared.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0); // sticky and everyone's, as /tmp
  // Both spellings must give the same folder; the second round also finds it already made by the
  // first.
  for (const std::string &value : {shared, shared + "/"}) {
    testsupport::SetEnvVar("TMPDIR", value);
    const std::string folder = GetUserTempFolder();
    EXPECT_EQ(folder, shared + "/haulo-" + std::to_string(getuid()) + "/");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    // Masks the bits of group and others: 0700 leaves 0, while 0755 would leave 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
}

// Works in the real /tmp, so the name there must be free or already be this user's private folder;
// otherwise the result would be the fallback in the cache.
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

TEST(PosixFolders, PrivateTempFolderIsCreatedAndServesAgain) {
  const testenv::TempDir dir;
  const std::string name = "haulo-" + std::to_string(getuid());
  const std::string expected = dir.Str() + "/" + name + "/";
  EXPECT_EQ(platform::PrivateTempFolder(dir.Str()), expected);
  struct stat st {};
  ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Once made, the same folder serves again.
  EXPECT_EQ(platform::PrivateTempFolder(dir.Str()), expected);
}

// What another local user can put at the name first: the user then works in
// a private folder of the user's own in the cache folder, as the guard does,
// and leaves the planted one alone.
TEST(PosixFolders, APlantedTempFolderGivesWayToThePrivateFolderInTheCache) {
  // The cache is moved to a test folder, so the fallback never touches the user's real one.
  const testsupport::ScopedEnvVar cacheVar("XDG_CACHE_HOME", testsupport::FindEnvVar("XDG_CACHE_HOME"));
  const testenv::TempDir cache;
  testsupport::SetEnvVar("XDG_CACHE_HOME", cache.Str());
  char host[256] = {0};
  // One byte less than the buffer, so the zero at the end stays even if a long host name is cut.
  gethostname(host, sizeof host - 1);
  const std::string fallback = cache.Str() + "/haulo/tmp-" + host + "/";
  const std::string name = "haulo-" + std::to_string(getuid());
  // The function puts one kind of obstacle at the path where the private folder would be made.
  struct Case {
    const char *what;
    std::function<void(const fs::path &)> plant;
  };
  const std::vector<Case> cases = {
      {"a folder open to everyone",
       [](const fs::path &p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::all);
       }},
      {"a folder others may enter", [](const fs::path &p) {
         fs::create_directory(p);
         // Adds up to 0755: others cannot write, but being able to enter is already enough for a
         // refusal. Replacing the mode makes the case independent of the umask.
         fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::replace);
       }},
      {"a link to a private folder", [](const fs::path &p) {
         // The target has the right owner and mode 0700, so the link itself is the only ground for
         // refusal.
         fs::create_directory(p.string() + ".real");
         fs::permissions(p.string() + ".real", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(p.string() + ".real", p);
       }},
      {"a plain file", [](const fs::path &p) { testenv::WriteFile(p, "x"); }},
      {"a folder of another user's", [](const fs::path &p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
         if (geteuid() == 0 && chown(p.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the label in the table above, so both texts must change together; otherwise other
    // users would run the case on a folder of their own and fail.
    if (std::string(c.what) == "a folder of another user's" && geteuid() != 0) continue; // only root can give it away
    const testenv::TempDir parent;
    c.plant(parent / name);
    // The cases share one fallback: the first makes it, and the others must accept it as it
    // stands.
    EXPECT_EQ(platform::PrivateTempFolder(parent.Str()), fallback);
    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Looks at the entry without following links, so the link and the plain file are left out. A
    // planted folder must still be empty, which shows that nothing was put into it.
    if (fs::is_directory(fs::symlink_status(parent / name))) {
      EXPECT_TRUE(fs::is_empty(parent / name));
    }
  }
  // A parent that does not exist: the same folder.
  const testenv::TempDir dir;
  EXPECT_EQ(platform::PrivateTempFolder(dir.Str() + "/missing/deeper"), fallback);
}

// Both places are blocked, so an exception is the only way out. Its message must quote the planted
// path, not the one in the cache.
TEST(PosixFolders, WithoutEitherFolderTheRefusalNamesThePlantedOne) {
  const testsupport::ScopedEnvVar cacheVar("XDG_CACHE_HOME", testsupport::FindEnvVar("XDG_CACHE_HOME"));
  const testsupport::ScopedEnvVar homeVar("HOME", testsupport::FindEnvVar("HOME"));
  const testenv::TempDir parent;
  const std::string planted = PathUtf8(parent / ("haulo-" + std::to_string(getuid())));
  fs::create_directory(planted);
  fs::permissions(planted, fs::perms::all);
  // A cache folder that is a plain file: no private folder can be made there.
  testenv::WriteFile(parent / "cache", "x");
  testsupport::SetEnvVar("XDG_CACHE_HOME", PathUtf8(parent / "cache"));
  try {
    platform::PrivateTempFolder(parent.Str());
    ADD_FAILURE() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.Message(), "一時フォルダー \"" + planted + "\" はこのユーザー専用のフォルダーではないため使用できません");
  }
}

// Child side: becomes the user in HAULO_TMP_UID and tells its temporary folder.
TEST(PosixFoldersChild, TempFolderOfAnotherUser) {
  // In an ordinary run this test skips itself; only the program started by RunSelf goes on to
  // change its user for good.
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "child side only";
  const auto id = static_cast<uid_t>(std::stoul(testsupport::GetEnv("HAULO_TMP_UID")));
  // The order matters: dropping the groups and setting the group id need root's rights, which are
  // gone after setuid.
  if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
    std::cout << "cannot become " << id << std::endl;
    // A code of its own, so the parent's exit check fails with this message instead of comparing a
    // folder.
    std::exit(3);
  }
  try {
    std::cout << "temp[" << GetUserTempFolder() << "]" << std::endl;
  } catch (const Exception &e) {
    std::cout << "temp[error " << e.Message() << "]" << std::endl;
  }
  // Leaves before the test framework reports. An exception above also ends in 0, so the parent
  // sees it in the text between the brackets.
  std::exit(0);
}

TEST(PosixFolders, AStrangerWhoMakesTheTempFolderFirstDoesNotStopTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs two users: runs as root, which can act as both";
  // A user of no account whose folder in /tmp does not exist yet; a stranger
  // (root here) makes it first, open to all, with TMPDIR unset.
  const testsupport::SquattedTempFolder squat = testsupport::SquatTempFolderOfANewUser();
  const uid_t victim = squat.Victim;
  // With id 0 the user and the stranger would be the same, and the test would prove nothing.
  ASSERT_NE(victim, 0u);
  const fs::path &squatted = squat.Folder;
  const testenv::TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home);
  // The child must be able to create .cache here after it has given up root's rights.
  ASSERT_EQ(chown(home.c_str(), victim, victim), 0);
  // Mode 0711 lets the child pass through to its home without listing the folder.
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::replace);
  testsupport::Environment env;
  env.set["HAULO_TMP_UID"] = std::to_string(victim);
  env.set["HOME"] = PathUtf8(home);
  // Without XDG_CACHE_HOME the cache is expected in .cache below HOME, the folder prepared above.
  env.unset = {"TMPDIR", "XDG_CACHE_HOME"};
  const auto r = testsupport::RunSelf("PosixFoldersChild.TempFolderOfAnotherUser", env);
  // Removed before the first check on the child, as a failed ASSERT would return and leave the
  // folder in /tmp.
  fs::remove_all(squatted);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(testsupport::ChildValue(r.out, "temp"), PathUtf8(home) + "/.cache/haulo/tmp-" + host + "/");
  struct stat st {};
  // The level above the temporary folder must be private too; otherwise others could reach or
  // replace what lies below it.
  ASSERT_EQ(stat((home / ".cache" / "haulo").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, victim);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
