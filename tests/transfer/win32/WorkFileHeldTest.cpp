// Windows only: from the first byte of the body until the file is in place,
// the work file stays open and held against writers, and it is hashed and
// placed through that same open file: another process cannot write it,
// delete it or put its own file in its place after the check.
#include <gtest/gtest.h>

#include <string>

#include "Utils/Util.FileOpsU.h"
#include "base/Base64.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/Hex.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "transfer/FileDownLoaderU.h"

using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

// At the placement, after the hash was checked, tries what an intruder
// would try on the work file.
class Intruder : public TFileOpsLayer {
public:
  Intruder(std::string workFile, std::string ownFile) : FWorkFile(std::move(workFile)), FOwnFile(std::move(ownFile)) {}
  uint32_t Place(platform::File &file, const std::string &target) override {
    ++Places;
    platform::File writer;
    WriteRefused = writer.Open(FWorkFile, platform::File::Mode::ReadWrite, platform::File::Share::All) != 0;
    ReplaceRefused = platform::ReplaceFileWith(FOwnFile, FWorkFile) != 0;
    DeleteRefused = platform::RemoveFile(FWorkFile) != 0;
    return TFileOpsLayer::Place(file, target);
  }
  int Places = 0;
  bool WriteRefused = false, ReplaceRefused = false, DeleteRefused = false;

private:
  std::string FWorkFile, FOwnFile;
};

TEST(WorkFileHeld, NothingCanChangeTheCheckedFileBeforeItIsPlaced) {
  TestHttpServer server;
  const std::string body = "the published program";
  server.SetResponse("/a.exe", TestHttpResponse::Ok(body));
  testenv::TempDir dir;
  const std::string target = PathUtf8(dir / "a.exe");
  const std::string work = PathUtf8(dir / "work.exe");
  const std::string own = PathUtf8(dir / "intruder.exe");
  testenv::WriteFile(target, "installed");
  testenv::WriteFile(own, "the intruder's program");
  Intruder intruder(work + ".tmp", own);
  TScopedLayer<TFileOpsLayer> use(intruder);
  TFileDownLoader loader;
  TDownloadOption option;
  option.FHash = Sha256Base64(body);
  option.FWorkDownloadPath = work;
  EXPECT_TRUE(loader.DownloadFile(server.Url("/a.exe"), target, &option));
  EXPECT_EQ(intruder.Places, 1);
  EXPECT_TRUE(intruder.WriteRefused);
  EXPECT_TRUE(intruder.ReplaceRefused);
  EXPECT_TRUE(intruder.DeleteRefused);
  EXPECT_EQ(testenv::ReadFile(target), body);
  EXPECT_EQ(testenv::ReadFile(own), "the intruder's program");
  EXPECT_FALSE(platform::FileExists(work + ".tmp"));
}

} // namespace
