// The conditional-GET round trip against a real nginx on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>

#include "loader/EAppExceptionU.h"
#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"
#include "support/WaitProbe.h"
#include "transfer/FileDownLoaderU.h"

using namespace std::chrono;
using testsupport::NginxServer;

namespace {

// The downloader without real pauses between its tries.
class QuietDownLoader : public TFileDownLoader {
  testsupport::WaitProbe FWaits;
};

// EXPECT is used because gtest's ASSERT macros need a function returning void; a failed read is
// recorded and the test goes on.
platform::FileTime WriteTime(const std::string &path) {
  platform::FileTime time;
  EXPECT_EQ(platform::GetFileLastWriteTime(path, time), 0u);
  return time;
}

} // namespace

TEST(NginxConditional, NotModifiedUntilTheServerCopyIsTouched) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  testenv::TempDir root, local;
  // A whole second, because HTTP dates carry no fractions: the time can come back through
  // Last-Modified and still compare equal.
  const platform::FileTime published = sys_days{year{2020} / 1 / 1} + hours{12};
  testenv::WriteFile(root / "app.bin", "version 1");
  ASSERT_EQ(platform::SetFileLastWriteTime(PathUtf8(root / "app.bin"), published), 0u);
  NginxServer nginx(root.Path());
  const std::string target = PathUtf8(local / "app.bin");
  QuietDownLoader loader;
  TDownloadOption option;
  option.FUpdateOnly = true;

  // There is no local file yet, so the request goes out without a date. The target then takes the
  // server's time, on which the next two requests depend.
  EXPECT_TRUE(loader.DownloadFile(nginx.Url("/app.bin"), target, &option));
  EXPECT_EQ(testenv::ReadFile(target), "version 1");
  EXPECT_EQ(WriteTime(target), published);

  // The server answers 304, which DownloadFile reports as false. The old content stays and no work
  // file remains beside it.
  EXPECT_FALSE(loader.DownloadFile(nginx.Url("/app.bin"), target, &option));
  EXPECT_EQ(testenv::ReadFile(target), "version 1");
  EXPECT_FALSE(platform::FileExists(target + ".tmp"));

  // Both versions are nine bytes long, so only the time tells them apart. Writing the file sets
  // its time to now, hence the explicit time one hour after the first.
  testenv::WriteFile(root / "app.bin", "version 2");
  ASSERT_EQ(platform::SetFileLastWriteTime(PathUtf8(root / "app.bin"), published + hours(1)), 0u);
  EXPECT_TRUE(loader.DownloadFile(nginx.Url("/app.bin"), target, &option));
  EXPECT_EQ(testenv::ReadFile(target), "version 2");
  EXPECT_EQ(WriteTime(target), published + hours(1));

  nginx.Stop();
  const auto log = nginx.AccessLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Method, "GET");
  EXPECT_EQ(log[0].Uri, "/app.bin");
  EXPECT_EQ(log[0].Status, 200);
  EXPECT_EQ(log[0].IfModifiedSince, "");
  EXPECT_EQ(log[1].Status, 304);
  EXPECT_EQ(log[1].IfModifiedSince, "Wed, 01 Jan 2020 12:00:00 GMT");
  EXPECT_EQ(log[2].Status, 200);
  // Still the first version's date, since the 304 left the target's time as it was. The server's
  // copy is now from 13:00, so it sends the body.
  EXPECT_EQ(log[2].IfModifiedSince, "Wed, 01 Jan 2020 12:00:00 GMT");
  EXPECT_EQ(log[2].BodyBytes, 9);
}

TEST(NginxConditional, MissingFileIsRefusedWithItsStatus) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  testenv::TempDir root, local;
  NginxServer nginx(root.Path());
  QuietDownLoader loader;
  TDownloadOption option;
  option.FRetryCount = 3;
  try {
    loader.DownloadFile(nginx.Url("/none.bin"), PathUtf8(local / "none.bin"), &option);
    ADD_FAILURE() << "no error";
  } catch (const EAppException &e) {
    EXPECT_EQ(e.ErrorCode(), 404);
  }
  nginx.Stop();
  // FRetryCount is the total number of tries, not the extra ones: 3 gives three requests.
  EXPECT_EQ(nginx.AccessLog().size(), 3u);
}
