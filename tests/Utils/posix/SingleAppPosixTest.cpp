// Where the Linux guard keeps its lock files, and what a stranger can do
// about it: another local user who creates the folder first, a runtime
// folder that is not ours or not private, no usable folder at all.
#include "Utils/Util.SingleAppU.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/SquattedTempFolder.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

// Child side: optionally becomes another user first, then takes two guards
// as two copies of the program would.
TEST(SingleAppPosixChild, TwoGuards) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  const std::string uid = GetEnv("HAULO_SA_UID");
  if (!uid.empty()) {
    const auto id = static_cast<uid_t>(std::stoul(uid));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
      std::cout << "cannot become " << uid << std::endl;
      std::exit(3);
    }
    // Lets the process read its own /proc entries again, as any program of
    // that user can.
    prctl(PR_SET_DUMPABLE, 1);
  }
  TSingleApp first;
  TSingleApp second;
  std::cout << "first=" << first.isFirstRun() << " second=" << second.isFirstRun() << std::endl;
  std::exit(0);
}

std::string HostName() {
  char name[256] = {0};
  gethostname(name, sizeof name - 1);
  return name;
}

class SingleAppPosixTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = FDir / "home";
    fs::create_directories(home);
    env.set["HOME"] = PathUtf8(home);
    env.unset = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
  }

  std::string TwoGuards() {
    env.set["HAULO_TEST_CHILD"] = "1";
    const ProcessResult r = RunProcess(SelfExecutablePath(), {"--gtest_filter=SingleAppPosixChild.TwoGuards"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const size_t at = r.out.find("first=");
    return at == std::string::npos ? r.out : r.out.substr(at, r.out.find('\n', at) - at);
  }

  // The fallback folder in the home, where the lock file of the test program lands.
  fs::path HomeLock() const {
    return home / ".cache" / "haulo" / ("run-" + HostName()) / (fs::path(SelfExecutablePath()).filename().string() + ".lock");
  }

  testenv::TempDir FDir;
  fs::path home;
  Environment env;
};

TEST_F(SingleAppPosixTest, AStrangersPreCreatedTempFolderDoesNotSilenceTheGuard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs two users: runs as root, which can act as both";
  // A user of no account whose folder in /tmp does not exist yet; a stranger
  // (root here) makes it first, open to all.
  const testsupport::SquattedTempFolder squat = testsupport::SquatTempFolderOfANewUser();
  const uid_t victim = squat.Victim;
  ASSERT_NE(victim, 0u);
  const fs::path &squatted = squat.Folder;
  ASSERT_EQ(chown(home.c_str(), victim, victim), 0);
  env.set["HAULO_SA_UID"] = std::to_string(victim);

  EXPECT_EQ(TwoGuards(), "first=1 second=0");
  EXPECT_TRUE(fs::exists(HomeLock()));
  struct stat st{};
  ASSERT_EQ(stat(HomeLock().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, victim);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(squatted)) << "nothing of the victim's in the stranger's folder";
  fs::remove_all(squatted);
}

TEST_F(SingleAppPosixTest, ARuntimeFolderOfAnotherUserIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a folder of another user: runs as root, which can make one";
  const fs::path foreign = FDir / "foreign";
  fs::create_directory(foreign);
  fs::permissions(foreign, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  env.set["XDG_RUNTIME_DIR"] = PathUtf8(foreign);
  env.unset = {"XDG_CACHE_HOME"};
  EXPECT_EQ(TwoGuards(), "first=1 second=0");
  EXPECT_TRUE(fs::exists(HomeLock()));
  EXPECT_TRUE(fs::is_empty(foreign));
}

TEST_F(SingleAppPosixTest, ARuntimeFolderOpenToOthersIsPassedOver) {
  const fs::path open = FDir / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  env.set["XDG_RUNTIME_DIR"] = PathUtf8(open);
  env.unset = {"XDG_CACHE_HOME"};
  EXPECT_EQ(TwoGuards(), "first=1 second=0");
  EXPECT_TRUE(fs::exists(HomeLock()));
  EXPECT_TRUE(fs::is_empty(open));
}

TEST_F(SingleAppPosixTest, WithoutARuntimeFolderTheHomeHoldsTheGuard) {
  EXPECT_EQ(TwoGuards(), "first=1 second=0");
  EXPECT_TRUE(fs::exists(HomeLock()));
  // The same for a relative runtime folder, which names no fixed place.
  env.set["XDG_RUNTIME_DIR"] = "run";
  env.unset = {"XDG_CACHE_HOME"};
  EXPECT_EQ(TwoGuards(), "first=1 second=0");
}

TEST_F(SingleAppPosixTest, APrivateRuntimeFolderOfOursIsUsed) {
  const fs::path own = FDir / "own";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  env.set["XDG_RUNTIME_DIR"] = PathUtf8(own);
  env.unset = {"XDG_CACHE_HOME"};
  EXPECT_EQ(TwoGuards(), "first=1 second=0");
  EXPECT_TRUE(fs::exists(own / (fs::path(SelfExecutablePath()).filename().string() + ".lock")));
  EXPECT_FALSE(fs::exists(home / ".cache"));
}

TEST_F(SingleAppPosixTest, AGuardThatCannotBeMadeNeverReportsASecondCopy) {
  // No runtime folder, and a home where no folder can be made.
  const fs::path file = FDir / "not-a-folder";
  testenv::WriteFile(file, "");
  env.set["HOME"] = PathUtf8(file);
  EXPECT_EQ(TwoGuards(), "first=1 second=1");
}

} // namespace
