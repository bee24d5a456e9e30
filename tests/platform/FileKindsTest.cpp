// What the file services open: regular files only. A named pipe or a device
// where a file is expected is refused at once with an error of its own,
// rather than holding the program until someone writes to the pipe.
#include "platform/File.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/WholeFile.h"
#include "platform/XmlDom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "support/HostFiles.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using platform::File;

// Runs the action and gives its result; an action still waiting after a
// minute (the fault these tests are about) is let go by a writer on the pipe
// and counts as failed.
uint32_t WithoutWaiting(const fs::path &fifo, const std::function<uint32_t()> &action) {
  auto done = std::make_shared<std::promise<uint32_t>>();
  std::future<uint32_t> result = done->get_future();
  std::thread([done, action] { done->set_value(action()); }).detach();
  if (result.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return result.get();
  ADD_FAILURE() << "the open waited for a writer on " << fifo;
  testsupport::ReleaseFifo(fifo);
  result.wait();
  return 0;
}

class FileKinds : public ::testing::Test {
protected:
  void SetUp() override {
    if (!testsupport::MakeFifo(dir / "check.ini")) GTEST_SKIP() << "no named pipe can be made here";
    fifo = dir / "check.ini";
  }
  void TearDown() override {
    if (!fifo.empty()) testsupport::RemoveFifo(fifo);
  }
  std::string Fifo() const { return PathUtf8(fifo); }

  testenv::TempDir dir;
  fs::path fifo;
};

TEST_F(FileKinds, ANamedPipeIsNotOpenedInAnyMode) {
  for (const File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite, File::Mode::Replace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const File::Share share : {File::Share::All, File::Share::Read, File::Share::None}) {
      const uint32_t code = WithoutWaiting(fifo, [&] {
        File file;
        return file.Open(Fifo(), mode, share);
      });
      EXPECT_EQ(code, platform::kErrorNotRegularFile);
    }
  }
  // (Windows has no such file type to show.)
  if (!testsupport::OnWindows()) {
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << "the pipe stays as it was";
  }
}

TEST_F(FileKinds, TheRefusalNamesThePipeInItsMessage) {
  WithoutWaiting(fifo, [&] {
    try {
      TFileStream stream(Fifo(), TFileStream::Mode::Read, TFileStream::Share::Read);
      ADD_FAILURE() << "opened";
    } catch (const EOSError &e) {
      EXPECT_EQ(e.ErrorCode(), platform::kErrorNotRegularFile);
      EXPECT_EQ(e.Message(), Fifo() + ": 通常のファイルではないため開けません (パイプやデバイスなど)");
    }
    return 0u;
  });
}

TEST_F(FileKinds, ACopyOfAPipeIsRefusedAndMakesNoTarget) {
  const std::string target = PathUtf8(dir / "copy.ini");
  EXPECT_EQ(WithoutWaiting(fifo, [&] { return platform::CopyFileNoReplace(Fifo(), target); }),
            platform::kErrorNotRegularFile);
  EXPECT_FALSE(fs::exists(dir / "copy.ini"));
}

TEST_F(FileKinds, ADocumentThatIsAPipeIsRefused) {
  WithoutWaiting(fifo, [&] {
    try {
      platform::LoadXmlDocument(Fifo(), 0);
      ADD_FAILURE() << "loaded";
    } catch (const Exception &e) {
      EXPECT_NE(e.Message().find("通常のファイルではないため開けません"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(Fifo()), std::string::npos) << e.Message();
    }
    return 0u;
  });
}

TEST_F(FileKinds, AWholeFileReadOfAPipeIsRefused) {
  WithoutWaiting(fifo, [&] {
    try {
      platform::ReadWholeFile(Fifo());
      ADD_FAILURE() << "read";
    } catch (const EOSError &e) {
      EXPECT_EQ(e.ErrorCode(), platform::kErrorNotRegularFile);
      EXPECT_EQ(e.Message(), Fifo() + ": 通常のファイルではないため開けません (パイプやデバイスなど)");
    }
    return 0u;
  });
}

TEST(FileKindsDevice, TheNullDeviceIsNoFile) {
  const std::string device = testsupport::OnWindows() ? "NUL" : "/dev/null";
  File file;
  EXPECT_EQ(file.Open(device, File::Mode::Read), platform::kErrorNotRegularFile);
  EXPECT_EQ(file.Open(device, File::Mode::ReadWrite), platform::kErrorNotRegularFile);
  EXPECT_FALSE(file.IsOpen());
  try {
    platform::ReadWholeFile(device);
    ADD_FAILURE() << "the device was read";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), platform::kErrorNotRegularFile);
  }
  // A regular file and a folder keep their own answers.
  testenv::TempDir dir;
  testenv::WriteFile(dir / "f", "x");
  EXPECT_EQ(file.Open(PathUtf8(dir / "f"), File::Mode::Read), 0u);
  file.Close();
  EXPECT_NE(file.Open(dir.Str(), File::Mode::Read), 0u);
  EXPECT_NE(file.Open(dir.Str(), File::Mode::Read), platform::kErrorNotRegularFile);
}

} // namespace
