// Servers that send more than any disk holds: a body without end, or a
// length no disk can take. The download stops with a clear error before the
// disk runs low, is not tried again, and leaves no work file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DiskSpace.h"
#include "platform/FileSystem.h"
#include "support/DiskSpaceProbe.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/FileDownLoaderU.h"

namespace fs = std::filesystem;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

TestHttpResponse Endless(bool declareLength, int64_t length = 0) {
  TestHttpResponse r = TestHttpResponse::Ok(std::string(64 * 1024, 'z'));
  r.EndlessBody = true;
  if (declareLength)
    r.AnnouncedLength = length;
  else
    r.OmitContentLength = true;
  return r;
}

class HostileServer : public ::testing::Test {
protected:
  void SetUp() override { testenv::WriteFile(Target, "installed"); }

  // Nothing of the attempt is left, and the installed file is untouched.
  void ExpectNothingLeft() {
    EXPECT_EQ(testenv::ReadFile(Target), "installed");
    EXPECT_FALSE(platform::FileExists(Tmp));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1);
  }

  TestHttpServer Server;
  testenv::TempDir Dir;
  std::string Target = PathUtf8(Dir / "file.bin");
  std::string Tmp = Target + ".tmp";
  testsupport::WaitProbe Waits;
};

TEST_F(HostileServer, EndlessBodyStopsBeforeTheDiskRunsLow) {
  Server.SetResponse("/file.bin", Endless(false));
  // A volume with 8 MiB above its reserve, filled by what is written here.
  testsupport::DiskSpaceProbe disk(Dir.Path(), platform::kDiskReserveBytes + 8 * kMiB);
  TFileDownLoader loader;
  try {
    loader.DownloadFile(Server.Url("/file.bin"), Target);
    ADD_FAILURE() << "no error";
  } catch (const platform::EDiskSpaceError &e) {
    EXPECT_EQ(e.Message().rfind("ディスクの空き容量が不足しています。", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find(Dir.Str()), std::string::npos) << e.Message();
  }
  // Stopped with the reserve still free, and not tried again.
  EXPECT_GT(disk.Queries, 1);
  EXPECT_LE(disk.Used(), 8 * kMiB);
  EXPECT_EQ(Server.RequestCount(), 1u);
  EXPECT_TRUE(Waits.Pauses.empty());
  ExpectNothingLeft();
}

TEST_F(HostileServer, LengthNoDiskHoldsIsRefusedBeforeAnythingIsWritten) {
  Server.SetResponse("/file.bin", Endless(true, 1000000000000000LL));
  {
    // The real volume of the temporary folder.
    TFileDownLoader loader;
    EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target), platform::EDiskSpaceError);
    ExpectNothingLeft();
  }
  {
    // A volume that holds all but a byte of it with the reserve.
    testsupport::DiskSpaceProbe disk(Dir.Path(), 1000000000000000ULL + platform::kDiskReserveBytes + 8);
    TFileDownLoader loader;
    try {
      loader.DownloadFile(Server.Url("/file.bin"), Target);
      ADD_FAILURE() << "no error";
    } catch (const platform::EDiskSpaceError &e) {
      EXPECT_EQ(e.Needed(), 1000000000000000ULL);
    }
    EXPECT_EQ(disk.Queries, 1);
    ExpectNothingLeft();
  }
  EXPECT_EQ(Server.RequestCount(), 2u); // once each: not retried
}

TEST_F(HostileServer, BodyBeyondTheCallersLimitIsRefused) {
  struct Case {
    const char *name;
    TestHttpResponse response;
  } cases[] = {
      {"no length", Endless(false)},
      {"a length beyond the limit", Endless(true, static_cast<int64_t>(2 * kMiB))},
      {"a short length, then more", [] {
         TestHttpResponse r = TestHttpResponse::Ok(std::string(3 * kMiB, 'y'));
         r.OmitContentLength = true;
         return r;
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    server.SetResponse("/file.bin", c.response);
    TFileDownLoader loader;
    TDownloadOption option;
    option.FMaxSize = static_cast<int64_t>(kMiB);
    option.FRetryCount = 3;
    try {
      loader.DownloadFile(server.Url("/file.bin"), Target, &option);
      ADD_FAILURE() << "no error";
    } catch (const EDownloadSizeError &e) {
      EXPECT_NE(e.Message().find("大きすぎます"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(std::to_string(kMiB)), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(server.Url("/file.bin")), std::string::npos) << e.Message();
    }
    EXPECT_EQ(server.RequestCount(), 1u);
    ExpectNothingLeft();
  }
  // Up to the limit is accepted.
  Server.SetResponse("/file.bin", TestHttpResponse::Ok(std::string(kMiB, 'x')));
  TFileDownLoader loader;
  TDownloadOption option;
  option.FMaxSize = static_cast<int64_t>(kMiB);
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
  EXPECT_EQ(fs::file_size(Target), kMiB);
}

TEST_F(HostileServer, EndlessErrorPageStopsToo) {
  TestHttpResponse r = Endless(false);
  r.Status = 500;
  Server.SetResponse("/file.bin", r);
  testsupport::DiskSpaceProbe disk(Dir.Path(), platform::kDiskReserveBytes + 4 * kMiB);
  TFileDownLoader loader;
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target), platform::EDiskSpaceError);
  ExpectNothingLeft();
}

} // namespace
