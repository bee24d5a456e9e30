#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32.h"
#include "support/HostPaths.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

// Under Wine, CreateProcessW of a Linux program succeeds without a process
// handle and leaves the thread handle and id as an earlier call left them on
// the stack: typically the thread handle of the Windows child started before,
// a value this program has handed out again since. Closing it closed one of
// this program's own handles.
TEST(ChildProcessWin32, StartingALinuxProgramLeavesThisProgramsHandlesAlone) {
  if (!RunningUnderWine()) GTEST_SKIP() << "Linux programs only run under Wine";
  const std::string linuxTrue = PathUtf8(testenv::BinDir().root_name() / "/bin/true");
  std::vector<HANDLE> standard;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    DWORD flags = 0;
    if (GetHandleInformation(GetStdHandle(which), &flags)) standard.push_back(GetStdHandle(which));
  }
  // What the stack holds differs from run to run; a few rounds make a stray
  // close all but certain to hit a handle that is in use.
  for (int round = 0; round < 5; ++round) {
    // A Windows child first, its handles closed: their values are free again
    // and are what the stack holds where the next start looks.
    ChildProcess windowsChild, linuxChild;
    windowsChild.Start(SelfExecutablePath(), {"--gtest_filter=ChildProcessChild.Echo"},
                       {{"HAULO_TEST_CHILD", "1"}, {"HAULO_CP_EXIT", "0"}});
    ASSERT_EQ(windowsChild.Wait(60000).exitCode, 0);
    std::vector<HANDLE> mine = standard;
    for (int i = 0; i < 64; ++i) mine.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    linuxChild.Start(linuxTrue, {});
    const ProcessResult r = linuxChild.Wait(20000);
    EXPECT_FALSE(r.timedOut) << round;
    EXPECT_EQ(r.exitCode, 0) << round;
    for (size_t i = 0; i < mine.size(); ++i) {
      DWORD flags = 0;
      EXPECT_TRUE(GetHandleInformation(mine[i], &flags)) << mine[i] << " was closed in round " << round;
      if (i >= standard.size()) CloseHandle(mine[i]);
    }
    if (HasFailure()) break;
  }
}

} // namespace
