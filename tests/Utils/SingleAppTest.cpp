#include "Utils/Util.SingleAppU.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

// Child side: asks the guard, frees it at once (as the programs do), and
// optionally keeps running until standard input closes.
TEST(SingleAppChild, Guard) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  bool first;
  {
    TSingleApp guard;
    first = guard.isFirstRun();
    guard.BringToFront();
  }
  std::cout << "first=" << (first ? 1 : 0) << std::endl;
  if (GetEnv("HAULO_SA_HOLD") == "1") {
    std::string line;
    std::getline(std::cin, line);
  }
  std::exit(0);
}

// Copies of the test program under names of their own, so that parallel
// test processes never share a guard name.
class SingleAppTest : public ::testing::Test {
protected:
  SingleAppTest() {
    std::filesystem::permissions(FDir.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    FEnv.set["XDG_RUNTIME_DIR"] = FDir.Str();
    FEnv.set["HAULO_TEST_CHILD"] = "1";
    FStem = "sa" + std::to_string(std::random_device{}());
  }

  std::string Program(const std::string &name) {
    const std::string path = PathUtf8(FDir / (name + platform::ProgramFileSuffix()));
    if (!platform::FileExists(path)) {
      EXPECT_EQ(platform::CopyFileNoReplace(SelfExecutablePath(), path), 0u);
    }
    return path;
  }

  void StartHolder(ChildProcess &child, const std::string &program) {
    Environment env = FEnv;
    env.set["HAULO_SA_HOLD"] = "1";
    child.Start(program, {"--gtest_filter=SingleAppChild.Guard"}, env);
    ASSERT_TRUE(child.WaitForOutput("first=", 60000));
  }

  int FirstRun(const std::string &program) {
    const ProcessResult r = RunProcess(program, {"--gtest_filter=SingleAppChild.Guard"}, FEnv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.out.find("first=1") != std::string::npos) return 1;
    if (r.out.find("first=0") != std::string::npos) return 0;
    ADD_FAILURE() << r.out << r.err;
    return -1;
  }

  testenv::TempDir FDir;
  Environment FEnv;
  std::string FStem;
};

TEST_F(SingleAppTest, SecondCopyIsRefusedWhileTheFirstRuns) {
  const std::string program = Program(FStem);
  ChildProcess first;
  StartHolder(first, program);
  EXPECT_TRUE(first.WaitForOutput("first=1", 1000));
  EXPECT_EQ(FirstRun(program), 0);
  EXPECT_EQ(FirstRun(program), 0);
  // The first copy freed its guard long ago and still holds the name; it is
  // undisturbed by the others.
  EXPECT_TRUE(first.IsRunning());
  EXPECT_EQ(first.Wait(60000).exitCode, 0);
  EXPECT_EQ(FirstRun(program), 1);
}

TEST_F(SingleAppTest, AKilledFirstCopyLeavesTheNameFree) {
  const std::string program = Program(FStem);
  ChildProcess first;
  StartHolder(first, program);
  first.Kill();
  EXPECT_EQ(FirstRun(program), 1);
}

TEST_F(SingleAppTest, OtherFileNamesAreOtherPrograms) {
  const std::string program = Program(FStem + "a");
  ChildProcess first;
  StartHolder(first, program);
  EXPECT_TRUE(first.WaitForOutput("first=1", 1000));
  // Another name, and the same name in other letter case: names are case-sensitive.
  EXPECT_EQ(FirstRun(Program(FStem + "b")), 1);
  EXPECT_EQ(FirstRun(Program(FStem + "A")), 1);
  EXPECT_EQ(FirstRun(program), 0);
}

TEST(SingleApp, SecondGuardInOneProcessIsNotFirst) {
  if (!IsChildRun()) {
    // Run in a child so the test program's own name is free of other tests.
    testenv::TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::string program = PathUtf8(dir / ("sb" + std::to_string(std::random_device{}()) + platform::ProgramFileSuffix()));
    ASSERT_EQ(platform::CopyFileNoReplace(SelfExecutablePath(), program), 0u);
    const ProcessResult r = RunProcess(program, {"--gtest_filter=SingleApp.SecondGuardInOneProcessIsNotFirst"},
                                       {{"HAULO_TEST_CHILD", "1"}, {"XDG_RUNTIME_DIR", dir.Str()}});
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
    return;
  }
  TSingleApp a;
  EXPECT_TRUE(a.isFirstRun());
  TSingleApp b;
  EXPECT_FALSE(b.isFirstRun());
  b.BringToFront();
}

} // namespace
