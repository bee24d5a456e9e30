// Starting real programs: the stand-in application records what it was
// handed, so the tests see the arguments, the working folder and the exit
// code that reached it.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/CommandLineSplit.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/TestApp.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Expect;
using testsupport::InstallTestApp;
using testsupport::TestAppRuns;

// Works in a folder of its own, so that whatever a shell would make of the
// parameters would show there.
class ProgramStart : public ::testing::Test {
protected:
  void SetUp() override {
    FPrevious = fs::current_path();
    fs::current_path(FDir.Path());
  }
  void TearDown() override { fs::current_path(FPrevious); }

  fs::path App(const std::string &folder, const std::string &name = "app") {
    const fs::path program = FDir / folder / (name + platform::ProgramFileSuffix());
    InstallTestApp(program);
    return program;
  }

  // Starts the program and waits for its end; its exit code, or -1.
  static int64_t RunToEnd(const fs::path &program, const std::string &parameters) {
    auto started = platform::StartProgram(PathUtf8(program), parameters);
    if (!started) return -1;
    while (!started->WaitForEnd(200)) {
    }
    uint32_t code = 0;
    return started->ExitCode(code) ? static_cast<int64_t>(code) : -1;
  }

  testenv::TempDir FDir;
  fs::path FPrevious;
};

TEST_F(ProgramStart, ParameterTextIsSplitByTheWindowsRulesAndNoShellSeesIt) {
  // Blanks and the characters a shell acts on, in the folder and in the
  // parameters; Linux file names may hold double quotes as well. (Wine's
  // ShellExecuteExW expands "%NAME%" in the file name, which Windows does
  // only when asked to; the folder here carries none.)
  const fs::path program = App(Expect("with blanks & (x) ; 'q' $HOME % ^ !",
                                      "with blanks & $(x) ; 'q' \"dq\" `y` | $HOME"));
  const std::string parameters =
      "plain \"two words\" $(touch pwned) ; rm -rf nothing | cat & echo \"\" end %PATH% > out.txt `id` 'single'";
  ASSERT_EQ(RunToEnd(program, parameters), 0);
  const auto runs = TestAppRuns(program);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"plain", "two words", "$(touch", "pwned)", ";", "rm", "-rf",
                                                    "nothing", "|", "cat", "&", "echo", "", "end", "%PATH%", ">",
                                                    "out.txt", "`id`", "'single'"}));
  // The working folder is ours, and nothing ran there but the program.
  EXPECT_EQ(Utf8Path(runs[0].cwd), fs::current_path());
  EXPECT_FALSE(fs::exists(FDir / "pwned"));
  EXPECT_FALSE(fs::exists(FDir / "out.txt"));
  EXPECT_FALSE(fs::exists(FDir / "nothing"));
}

TEST_F(ProgramStart, EmptyParametersGiveNoArguments) {
  const fs::path program = App("plain");
  ASSERT_EQ(RunToEnd(program, ""), 0);
  ASSERT_EQ(RunToEnd(program, "   "), 0);
  const auto runs = TestAppRuns(program);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].args.empty());
  EXPECT_TRUE(runs[1].args.empty());
}

TEST_F(ProgramStart, TheExitCodeIsTheProgramsOwn) {
  const fs::path program = App("codes");
  for (const char *code : {"0", "1", "9", "42", "255"}) {
    testsupport::SetTestAppExitCode(program, code);
    EXPECT_EQ(RunToEnd(program, "x"), std::stoll(code)) << code;
  }
}

TEST_F(ProgramStart, WaitingEndsWithTheProgram) {
  const fs::path program = App("held");
  testenv::WriteFile(testsupport::Beside(program, ".hold"), "");
  auto started = platform::StartProgram(PathUtf8(program), "");
  ASSERT_NE(started, nullptr);
  // The program waits for the hold file to go: it cannot have ended yet.
  EXPECT_FALSE(started->WaitForEnd(0));
  uint32_t code = 0;
  EXPECT_FALSE(started->ExitCode(code));
  fs::remove(testsupport::Beside(program, ".hold"));
  while (!started->WaitForEnd(200)) {
  }
  ASSERT_TRUE(started->ExitCode(code));
  EXPECT_EQ(code, 0u);
}

TEST_F(ProgramStart, AMissingProgramStartsNothing) {
  EXPECT_EQ(platform::StartProgram(PathUtf8(FDir / ("missing" + platform::ProgramFileSuffix())), "a b"), nullptr);
  EXPECT_EQ(platform::StartChildProgram(PathUtf8(FDir / ("missing" + platform::ProgramFileSuffix())), "a b", {}),
            nullptr);
}

// The programs' own children: the arguments of JoinCommandLine arrive exactly,
// whatever they hold, and the environment changes reach the child alone.
TEST_F(ProgramStart, AChildGetsExactlyItsArgumentsAndItsEnvironmentChanges) {
  const fs::path program = App(Expect("child with blanks & (x)", "child with blanks & $(x) \"dq\""));
  const std::vector<std::string> args = {
      "http://allowed/ http://evil/", "", "a\"b", "C:\\dir\\", "x\\\"y", "tab\there", "%PATH%", "\"\"", "\\\\\"",
  };
  testsupport::ScopedEnvVar inherited("HAULO_TEST_INHERITED", std::string("kept"));
  testsupport::ScopedEnvVar removed("HAULO_TEST_REMOVED", std::string("gone"));
  auto started = platform::StartChildProgram(
      PathUtf8(program), JoinCommandLine(args),
      {{"HAULO_TEST_SET", std::string("line one\nline two")}, {"HAULO_TEST_REMOVED", std::nullopt}});
  ASSERT_NE(started, nullptr);
  while (!started->WaitForEnd(200)) {
  }
  const auto runs = TestAppRuns(program);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, args);
  EXPECT_EQ(runs[0].Env("HAULO_TEST_SET"), "line one\\nline two") << "the record writes a line break as \\n";
  EXPECT_EQ(runs[0].Env("HAULO_TEST_INHERITED"), "kept");
  EXPECT_EQ(runs[0].Env("HAULO_TEST_REMOVED"), std::nullopt);
  EXPECT_EQ(testsupport::FindEnvVar("HAULO_TEST_SET"), std::nullopt) << "our own environment is as it was";
  EXPECT_EQ(testsupport::FindEnvVar("HAULO_TEST_REMOVED"), "gone");
}

// A child writes where its parent writes: what a script reads on the
// parent's standard error holds the child's error text too.
TEST(ProgramStartChild, WritesToTheParentsStandardError) {
  if (testsupport::IsChildRun()) {
    const fs::path program = Utf8Path(testsupport::GetEnv("HAULO_TEST_PROGRAM"));
    auto started = platform::StartChildProgram(PathUtf8(program), "x", {});
    ASSERT_NE(started, nullptr);
    while (!started->WaitForEnd(200)) {
    }
    return;
  }
  testenv::TempDir dir;
  const fs::path program = dir / ("app" + platform::ProgramFileSuffix());
  InstallTestApp(program);
  testsupport::SetTestAppErrorText(program, "the child's error text\n");
  const auto r = testsupport::RunSelf("ProgramStartChild.WritesToTheParentsStandardError",
                                      {{"HAULO_TEST_PROGRAM", PathUtf8(program)}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("the child's error text"), std::string::npos) << r.err;
  EXPECT_EQ(TestAppRuns(program).size(), 1u);
}

} // namespace
