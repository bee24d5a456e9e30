#include <gtest/gtest.h>

#include <cerrno>

#include "Utils/Util.FileOpsU.h"
#include "base/SysUtils.h"
#include "platform/FileSystem.h"
#include "support/FileOpsProbe.h"

namespace {

using testsupport::FileOpsProbe;

// The kernel refuses to unlink files of /proc even for root, so this is a
// file that really stays undeletable whoever runs the tests.
constexpr const char *kUndeletable = "/proc/self/status";

TEST(DeleteFileWithRetryPosix, UndeletableFileRaisesAfterFourRetries) {
  ASSERT_TRUE(platform::FileExists(kUndeletable));
  FileOpsProbe probe;
  try {
    DeleteFileWithRetry(kUndeletable, 3);
    FAIL() << "no error";
  } catch (const EOSError &e) {
    EXPECT_TRUE(e.ErrorCode() == EPERM || e.ErrorCode() == EACCES) << e.ErrorCode();
    EXPECT_FALSE(e.Message().empty());
  }
  EXPECT_EQ(probe.removes, 5);
  EXPECT_EQ(probe.waits.Count(), 4);
}

TEST(DeleteFileWithRetryPosix, RealWaitsAreTaken) {
  // Without a probe the real layer sleeps; four retries take at least 200 ms.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(DeleteFileWithRetry(kUndeletable, 3), EOSError);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * kFileRetryWaitMs));
}

} // namespace
