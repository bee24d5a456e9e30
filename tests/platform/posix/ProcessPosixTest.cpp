// What starting a program means on Linux beyond the shared rules: file
// modes, files that are no programs, and programs ended by a signal.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/TestApp.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path &p) {
  struct stat st{};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ProgramStartPosix, MakeUserExecutableAddsOnlyTheOwnersExecuteRight) {
  testenv::TempDir dir;
  const fs::path file = dir / "downloaded";
  testenv::WriteFile(file, "x");
  for (const mode_t mode : {0644, 0600, 0400, 0640}) {
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    EXPECT_EQ(platform::MakeUserExecutable(PathUtf8(file)), 0u);
    EXPECT_EQ(ModeOf(file), mode | S_IXUSR) << std::oct << mode;
  }
  // Already executable: left as it is.
  ASSERT_EQ(chmod(file.c_str(), 0750), 0);
  EXPECT_EQ(platform::MakeUserExecutable(PathUtf8(file)), 0u);
  EXPECT_EQ(ModeOf(file), 0750u);
  EXPECT_NE(platform::MakeUserExecutable(PathUtf8(dir / "missing")), 0u);
  EXPECT_NE(platform::MakeUserExecutable(PathUtf8(dir.Path())), 0u) << "a folder is no program file";
}

TEST(ProgramStartPosix, FilesThatAreNoProgramsStartNothing) {
  testenv::TempDir dir;
  // A program without the right to run it, as a plain download arrives.
  const fs::path program = dir / "app";
  testsupport::InstallTestApp(program);
  ASSERT_EQ(chmod(program.c_str(), 0644), 0);
  EXPECT_EQ(platform::StartProgram(PathUtf8(program), ""), nullptr);
  EXPECT_TRUE(testsupport::TestAppRuns(program).empty());
  // Text that a shell would run: never handed to one.
  const fs::path script = dir / "script";
  testenv::WriteFile(script, "touch " + PathUtf8(dir / "ran") + "\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  EXPECT_EQ(platform::StartProgram(PathUtf8(script), ""), nullptr);
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_EQ(platform::StartProgram(PathUtf8(dir.Path()), ""), nullptr) << "a folder";
}

TEST(ProgramStartPosix, AProgramEndedByASignalReadsAsTheShellReportsIt) {
  testenv::TempDir dir;
  const fs::path program = dir / "app";
  testsupport::InstallTestApp(program);
  testsupport::SetTestAppExitCode(program, "signal 15");
  auto started = platform::StartProgram(PathUtf8(program), "");
  ASSERT_NE(started, nullptr);
  while (!started->WaitForEnd(200)) {
  }
  uint32_t code = 0;
  ASSERT_TRUE(started->ExitCode(code));
  EXPECT_EQ(code, 128u + 15u);
}

} // namespace
