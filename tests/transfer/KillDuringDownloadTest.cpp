// A downloader process killed at any moment of a download leaves the
// installed file as it was or as the server has it, never missing, and the
// next download with the server unchanged ends with the new file and no
// work file left. The child is this test program, stopped for good at a
// chosen file operation (before or after it) or while the body arrives,
// and then killed as hard as the system allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "Utils/Util.FileOpsU.h"
#include "base/Base64.h"
#include "support/ChildProcess.h"
#include "support/Hex.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/FileDownLoaderU.h"

namespace fs = std::filesystem;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

const char *const kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";

// Never returns: the parent kills the process while it waits here.
[[noreturn]] void StopForGood(const char *what) {
  std::cout << what << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::exit(3); // standard input closed: the parent went away without a kill
}

// Passes every file operation to the real one, and stops before or after
// the one with the given number (0 first).
class StopAtOperation : public TFileOpsLayer {
public:
  StopAtOperation(int index, bool after) : FIndex(index), FAfter(after) {}
  bool Exists(const std::string &path) override {
    Before();
    const bool result = TFileOpsLayer::Exists(path);
    After();
    return result;
  }
  uint32_t Remove(const std::string &path) override {
    Before();
    const uint32_t result = TFileOpsLayer::Remove(path);
    After();
    return result;
  }
  uint32_t Copy(const std::string &source, const std::string &target) override {
    Before();
    const uint32_t result = TFileOpsLayer::Copy(source, target);
    After();
    return result;
  }
  uint32_t Move(const std::string &source, const std::string &target) override {
    Before();
    const uint32_t result = TFileOpsLayer::Move(source, target);
    After();
    return result;
  }
  uint32_t Place(platform::File &file, const std::string &target) override {
    Before();
    const uint32_t result = TFileOpsLayer::Place(file, target);
    After();
    return result;
  }

private:
  void Before() {
    if (FCount == FIndex && !FAfter) StopForGood("stopped");
  }
  void After() {
    if (FCount == FIndex && FAfter) StopForGood("stopped");
    ++FCount;
  }
  int FIndex;
  bool FAfter;
  int FCount = 0;
};

TEST(KillDuringDownloadChild, Download) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "child side only";
  const std::string index = testsupport::GetEnv("HAULO_STOP_INDEX");
  StopAtOperation layer(index.empty() ? -1 : std::stoi(index), testsupport::GetEnv("HAULO_STOP_AFTER") == "1");
  TScopedLayer<TFileOpsLayer> use(layer);
  TFileDownLoader loader;
  if (testsupport::GetEnv("HAULO_STOP_RECEIVING") == "1")
    loader.SetOnProgress([](void *, int64_t delta) {
      if (delta > 0) StopForGood("receiving");
    });
  TDownloadOption option;
  option.FUpdateOnly = true;
  option.FHash = testsupport::GetEnv("HAULO_HASH");
  option.FWorkDownloadPath = testsupport::GetEnv("HAULO_WORK");
  const bool fetched = loader.DownloadFile(testsupport::GetEnv("HAULO_URL"), testsupport::GetEnv("HAULO_TARGET"), &option);
  std::cout << (fetched ? "done" : "unchanged") << std::endl;
  std::exit(0);
}

class KillDuringDownload : public ::testing::Test {
protected:
  const std::string OldBody = "installed release 1\n";
  const std::string NewBody = std::string(300000, 'n') + "release 2\n";

  struct Sandbox {
    testenv::TempDir Dir;
    fs::path App = Dir / "app";
    fs::path Work = Dir / "work";
    fs::path Target = App / "file.bin";
    Sandbox() {
      fs::create_directories(App);
      fs::create_directories(Work);
    }
  };

  testsupport::Environment ChildEnvironment(const Sandbox &box) const {
    testsupport::Environment env;
    env.set["HAULO_URL"] = Server.Url("/file.bin");
    env.set["HAULO_TARGET"] = PathUtf8(box.Target);
    env.set["HAULO_WORK"] = PathUtf8(box.Work / "file.bin");
    env.set["HAULO_HASH"] = Sha256Base64(NewBody);
    return env;
  }

  // What stands after the kill, then a download as the next run makes it.
  void ExpectOldOrNewThenConvergence(const Sandbox &box, const std::string &moment) {
    ASSERT_TRUE(fs::exists(box.Target)) << "the installed file is missing after a kill " << moment;
    const std::string content = testenv::ReadFile(box.Target);
    EXPECT_TRUE(content == OldBody || content == NewBody) << "a mix after a kill " << moment;

    testsupport::WaitProbe waits;
    TFileDownLoader loader;
    TDownloadOption option;
    option.FUpdateOnly = true;
    option.FHash = Sha256Base64(NewBody);
    option.FWorkDownloadPath = PathUtf8(box.Work / "file.bin");
    loader.DownloadFile(Server.Url("/file.bin"), PathUtf8(box.Target), &option);
    EXPECT_EQ(testenv::ReadFile(box.Target), NewBody) << moment;
    for (const auto &entry : fs::recursive_directory_iterator(box.Dir.Path())) {
      if (entry.is_directory()) continue;
      EXPECT_EQ(entry.path(), box.Target) << "left behind after a kill " << moment << ": " << PathUtf8(entry.path());
    }
  }

  void SetUp() override {
    Server.SetResponse("/file.bin", TestHttpResponse::Ok(NewBody, {{"Last-Modified", kLastModified}}));
  }

  TestHttpServer Server;
};

TEST_F(KillDuringDownload, AtEveryFileOperationTheOldOrTheNewFileStands) {
  int moments = 0;
  bool finished = false;
  for (int index = 0; !finished && index < 20; ++index) {
    for (const bool after : {false, true}) {
      const std::string moment = std::string(after ? "after" : "before") + " file operation " + std::to_string(index);
      SCOPED_TRACE(moment);
      Sandbox box;
      testenv::WriteFile(box.Target, OldBody);
      testsupport::Environment env = ChildEnvironment(box);
      env.set["HAULO_STOP_INDEX"] = std::to_string(index);
      env.set["HAULO_STOP_AFTER"] = after ? "1" : "0";
      testsupport::ChildProcess child;
      testsupport::StartSelf(child, "KillDuringDownloadChild.Download", env);
      if (!child.WaitForOutput("stopped", 60000)) {
        // The download ended before reaching this operation: all moments seen.
        const auto result = child.Wait(60000);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("done"), std::string::npos) << result.out << result.err;
        EXPECT_EQ(testenv::ReadFile(box.Target), NewBody);
        finished = true;
        break;
      }
      child.Kill();
      child.Wait(60000);
      ++moments;
      ExpectOldOrNewThenConvergence(box, moment);
    }
  }
  EXPECT_TRUE(finished);
  // At least the moments on both sides of the placement.
  EXPECT_GE(moments, 2);
}

TEST_F(KillDuringDownload, WhileTheBodyArrivesTheOldFileStands) {
  // The first answer stops half-way, so the child is caught receiving.
  TestHttpResponse slow = TestHttpResponse::Ok(NewBody, {{"Last-Modified", kLastModified}});
  slow.FaultKind = TestHttpResponse::Fault::StallMidBody;
  slow.FaultAfterBytes = NewBody.size() / 2;
  Server.Enqueue("/file.bin", slow);
  Sandbox box;
  testenv::WriteFile(box.Target, OldBody);
  testsupport::Environment env = ChildEnvironment(box);
  env.set["HAULO_STOP_RECEIVING"] = "1";
  testsupport::ChildProcess child;
  testsupport::StartSelf(child, "KillDuringDownloadChild.Download", env);
  ASSERT_TRUE(child.WaitForOutput("receiving", 60000));
  child.Kill();
  child.Wait(60000);
  EXPECT_EQ(testenv::ReadFile(box.Target), OldBody);
  ExpectOldOrNewThenConvergence(box, "while the body arrives");
}

} // namespace
