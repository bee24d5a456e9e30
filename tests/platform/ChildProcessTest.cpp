/*
 * Tests the helpers that start, feed, suspend, time out and kill other processes. The program
 * mostly starts itself again, with a filter that picks one of the ChildProcessChild tests as the
 * child's body. Parent and child talk through arguments, environment, standard streams and, for
 * the growing file, the disk. The child bodies end by std::exit() or by being killed, so the exit
 * code the parent sees is not a test result. The last tests start a Linux shell instead, or a
 * program that does not exist.
 */
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "base/TextUtf.h"
#include "support/HostPaths.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

// A Linux program by its Linux path, as this program names it; "" where there
// are none (the Windows build outside Wine).
std::string LinuxProgram(const std::string &path) {
#ifdef _WIN32
  if (!RunningUnderWine()) return "";
#endif
  // On Linux the root name is empty and the path stays as it is. Under Wine it is the drive of the
  // build directory, as in Z:/bin/sh, which works when that drive stands for the Linux root.
  return PathUtf8(testenv::BinDir().root_name() / path);
}

// Child side: only does something when started by the tests below.
TEST(ChildProcessChild, Echo) {
  // Without this check a plain run of all tests would wait on standard input here and then end the
  // whole program.
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  const auto args = testing::internal::GetArgvs();
  // The brackets make an empty argument visible, as "arg[]", and show spaces at either end.
  for (size_t i = 1; i < args.size(); ++i) std::cout << "arg[" << args[i] << "]\n";
  std::cout << "env[" << GetEnv("HAULO_CP_VALUE") << "]\n";
  // Asks getenv() itself, since a null pointer tells a removed variable from an empty one.
  std::cout << "gone[" << (std::getenv("HAULO_CP_GONE") == nullptr ? "yes" : "no") << "]\n";
  std::string line, all;
  while (std::getline(std::cin, line)) all += line + ";";
  std::cout << "stdin[" << all << "]" << std::endl;
  std::cerr << "to stderr" << std::endl;
  std::exit(std::atoi(GetEnv("HAULO_CP_EXIT").c_str()));
}

TEST(ChildProcessChild, Sleep) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line); // blocks until the parent closes standard input
  // Reached only once standard input ends, so exit code 3 tells the parent that the child was not
  // killed.
  std::exit(3);
}

TEST(ChildProcessChild, Hang) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  std::cout << "ready" << std::endl;
  // Does not read standard input, so unlike Sleep it cannot be ended by closing it; only a kill
  // stops it.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Makes a file grow, a byte at a time, until it is killed.
TEST(ChildProcessChild, Grow) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  FILE *f = std::fopen(GetEnv("HAULO_CP_FILE").c_str(), "ab");
  if (f == nullptr) std::exit(1);
  for (;;) {
    std::fputc('x', f);
    // Each byte is flushed so that the parent sees the size move steadily; buffered output would
    // stand still between blocks, as if suspended.
    std::fflush(f);
  }
}

TEST(ChildProcess, SuspendedProcessStandsStillUntilResumed) {
  testenv::TempDir dir;
  const auto file = dir / "grows";
  auto size = [&file] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    // On an error file_size() gives the largest uintmax_t, which would pass for growth while the
    // child has not made the file yet.
    return ec ? 0 : n;
  };
  auto waitForGrowthBeyond = [&size](uintmax_t from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size() <= from && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return size() > from;
  };
  ChildProcess child;
  StartSelf(child, "ChildProcessChild.Grow", {{"HAULO_CP_FILE", PathUtf8(file)}});
  // The first byte proves that the child is in its loop; suspended any earlier, it would stand
  // still for the wrong reason.
  ASSERT_TRUE(waitForGrowthBeyond(0));
  child.Suspend();
  const uintmax_t stopped = size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(size(), stopped);
  // A suspended process still counts as running.
  EXPECT_TRUE(child.IsRunning());
  child.Resume();
  EXPECT_TRUE(waitForGrowthBeyond(stopped));
  child.Kill();
  child.Wait(30000);
}

TEST(ChildProcess, ArgumentsEnvironmentInputOutputAndExitCode) {
  // The first entry picks the child's body, so the check below starts at index 1. The others hold
  // what quoting can break: spaces, nothing at all, quotes, a tab, and backslashes at the end or
  // before a space.
  const std::vector<std::string> args = {"--gtest_filter=ChildProcessChild.Echo",
                                         "plain",
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "back\\slash\\",
                                         "trail\\\\ \"x\"",
                                         "tab\there"};
  const ProcessResult r =
      RunProcess(SelfExecutablePath(), args,
                 Environment{{"HAULO_TEST_CHILD", "1"}, {"HAULO_CP_VALUE", "v a=l"}, {"HAULO_CP_EXIT", "42"}}, 60000,
                 "line one\nline two\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 42);
  std::string out;
  for (const char c : r.out)
    if (c != '\r') out.push_back(c); // text-mode output on Windows
  for (size_t i = 1; i < args.size(); ++i) EXPECT_NE(out.find("arg[" + args[i] + "]\n"), std::string::npos) << args[i];
  EXPECT_NE(r.out.find("env[v a=l]"), std::string::npos);
  EXPECT_NE(r.out.find("stdin[line one;line two;]"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("to stderr"), std::string::npos);
}

TEST(ChildProcess, RemovedVariablesAreGone) {
  Environment env{{"HAULO_CP_GONE", "here"}};
  ProcessResult r = RunSelf("ChildProcessChild.Echo", env);
  EXPECT_NE(r.out.find("gone[no]"), std::string::npos) << r.out;
  // Taken out of the set variables first, so that the name is not both set and removed. Leaving it
  // out alone would not show that an unset entry works.
  env.set.erase("HAULO_CP_GONE");
  env.unset.push_back("HAULO_CP_GONE");
  r = RunSelf("ChildProcessChild.Echo", env);
  EXPECT_NE(r.out.find("gone[yes]"), std::string::npos) << r.out;
}

TEST(ChildProcess, StartWaitForOutputAndKill) {
  ChildProcess child;
  StartSelf(child, "ChildProcessChild.Sleep");
  ASSERT_TRUE(child.WaitForOutput("ready", 60000));
  EXPECT_TRUE(child.IsRunning());
  EXPECT_GT(child.Pid(), 0);
  child.Kill();
  // Asked before Wait(), so Kill() itself must leave the process ended.
  EXPECT_FALSE(child.IsRunning());
  const ProcessResult r = child.Wait(10000);
  EXPECT_NE(r.exitCode, 3);
}

TEST(ChildProcess, TimeoutKills) {
  ChildProcess child;
  StartSelf(child, "ChildProcessChild.Hang");
  ASSERT_TRUE(child.WaitForOutput("ready", 60000));
  // Hang never ends by itself, so the 200 milliseconds always run out; what it wrote before the
  // kill must still be in the result.
  const ProcessResult r = child.Wait(200);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_NE(r.out.find("ready"), std::string::npos);
}

TEST(ChildProcess, QuotingFollowsTheWindowsRules) {
  // Backslashes are plain text unless a quote follows, and then they are doubled. In the last case
  // one backslash and a quote become three backslashes and a quote; in "a b\" the closing quote is
  // what doubles the last one.
  const std::pair<std::string, std::string> cases[] = {
      {"a", "a"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "a\\b"},
      {"a b\\", "\"a b\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const auto &[arg, quoted] : cases) EXPECT_EQ(QuoteWindowsArgument(arg), quoted) << arg;
}

// Under Wine too, where Wine gives no handle to follow a Linux program by.
TEST(ChildProcess, ALinuxProgramIsWaitedForWithItsExitCodeOutputAndEnvironment) {
  const std::string sh = LinuxProgram("/bin/sh");
  if (sh.empty()) GTEST_SKIP() << "no Linux programs here";
  Environment env{{"HAULO_CP_VALUE", "v a=l"}};
  // The shell's ${HOME-gone} gives "gone" only for a variable that is not set, not for an empty
  // one.
  env.unset.push_back("HOME");
  const ProcessResult r =
      RunProcess(sh, {"-c", "echo \"$1 [$HAULO_CP_VALUE] ${HOME-gone}\"; echo err >&2; exit 7", "sh", "two words"},
                 env, 20000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.out, "two words [v a=l] gone\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(ChildProcess, ALinuxProgramThatOutlivesTheTimeoutIsKilled) {
  const std::string sh = LinuxProgram("/bin/sh");
  if (sh.empty()) GTEST_SKIP() << "no Linux programs here";
  ChildProcess child;
  // With exec, sleep takes over the shell's own process, so killing that one process ends it. As a
  // child of the shell it could live on and hold the output open.
  child.Start(sh, {"-c", "echo ready; exec sleep 60"});
  ASSERT_TRUE(child.WaitForOutput("ready", 20000));
  EXPECT_TRUE(child.IsRunning());
  const ProcessResult r = child.Wait(200);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_NE(r.out.find("ready"), std::string::npos);
}

TEST(ChildProcess, MissingProgramThrows) {
  EXPECT_THROW(RunProcess(SelfExecutablePath() + "-none", {}), std::runtime_error);
}

} // namespace
