/*
 * Checks deletion with retries against a real Windows sharing violation, caused by a second
 * process. The test program starts itself as a child that opens the file, prints "held" and keeps
 * the handle until its standard input closes. The parent must see that word before it deletes, or
 * the file might not be locked yet. The probe counts removals and lets a test act during the
 * pauses between them.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "Utils/Util.FileOpsU.h"
#include "base/SysUtils.h"
#include "platform/FileSystem.h"
#include "platform/win32/win32.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"
#include "support/FileOpsProbe.h"

namespace {

using testsupport::FileOpsProbe;

using namespace testsupport;

// Child side: holds the file open without any sharing until standard input closes.
TEST(FileOpsWin32Child, HoldFile) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  // Share mode 0 denies others delete access too, so deleting the file fails while this handle is
  // open.
  HANDLE h = CreateFileW(platform::win32::Widen(GetEnv("HAULO_HOLD_PATH")).c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) std::exit(2);
  // std::endl flushes; a word left in the buffer would keep the parent waiting.
  std::cout << "held" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  CloseHandle(h);
  std::exit(0);
}

TEST(DeleteFileWithRetryWin32, FileHeldByAnotherProcessIsDeletedOnceReleased) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "held.dll");
  testenv::WriteFile(dir / "held.dll", "x");
  ChildProcess holder;
  StartSelf(holder, "FileOpsWin32Child.HoldFile", {{"HAULO_HOLD_PATH", path}});
  ASSERT_TRUE(holder.WaitForOutput("held", 60000));
  FileOpsProbe probe;
  // The holder lets go during the third pause: the first try and two
  // retries fail, the third retry deletes.
  probe.waits.OnPause = [&](size_t waitsSoFar, unsigned) {
    // The count excludes the current pause, so 2 means the third one.
    if (waitsSoFar == 2) holder.Wait(60000);
  };
  DeleteFileWithRetry(path, 3);
  EXPECT_EQ(probe.removes, 4);
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(DeleteFileWithRetryWin32, FileHeldThroughoutRaisesTheSharingViolation) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "held.dll");
  testenv::WriteFile(dir / "held.dll", "x");
  ChildProcess holder;
  StartSelf(holder, "FileOpsWin32Child.HoldFile", {{"HAULO_HOLD_PATH", path}});
  ASSERT_TRUE(holder.WaitForOutput("held", 60000));
  FileOpsProbe probe;
  try {
    DeleteFileWithRetry(path, 3);
    FAIL() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(e.Message().empty());
  }
  // With 3 passed, a file that stays locked gets five removals: the first try and four retries.
  EXPECT_EQ(probe.removes, 5);
  EXPECT_TRUE(platform::FileExists(path));
  // A copy onto the held file fails in the deletion; the source is untouched.
  testenv::WriteFile(dir / "new.dll", "new");
  EXPECT_THROW(CopyFileWithRetry(PathUtf8(dir / "new.dll"), path), EOSError);
  EXPECT_EQ(testenv::ReadFile(dir / "new.dll"), "new");
  // Exit code 0 shows that the child had opened the file, as a failed open exits with 2.
  EXPECT_EQ(holder.Wait(60000).exitCode, 0);
  MoveFileWithRetry(PathUtf8(dir / "new.dll"), path);
  EXPECT_EQ(testenv::ReadFile(dir / "held.dll"), "new");
}

} // namespace
