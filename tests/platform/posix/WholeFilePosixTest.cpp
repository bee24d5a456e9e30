// Whole-file writes on Linux: the permissions a replaced file keeps, what
// stands at the path (a link, a pipe) replaced rather than written through,
// and readers that meet the old content or the new, never a part.
#include "platform/WholeFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using platform::WriteWholeFile;

mode_t ModeOf(const fs::path &path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The process's umask for the scope.
class UmaskScope {
public:
  explicit UmaskScope(mode_t mask) : FOld(umask(mask)) {}
  ~UmaskScope() { umask(FOld); }

private:
  mode_t FOld;
};

TEST(WholeFilePosix, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheUmask) {
  testenv::TempDir dir;
  const UmaskScope mask(027);
  WriteWholeFile(PathUtf8(dir / "new"), "x");
  EXPECT_EQ(ModeOf(dir / "new"), 0640u);
  testenv::WriteFile(dir / "kept", "old");
  ASSERT_EQ(chmod((dir / "kept").c_str(), 0604), 0);
  WriteWholeFile(PathUtf8(dir / "kept"), "new");
  EXPECT_EQ(testenv::ReadFile(dir / "kept"), "new");
  EXPECT_EQ(ModeOf(dir / "kept"), 0604u);
}

TEST(WholeFilePosix, ALinkOrAPipeAtThePathIsReplacedNeverWrittenThrough) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "link");
  WriteWholeFile(PathUtf8(dir / "link"), "new");
  EXPECT_EQ(testenv::ReadFile(dir / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(testenv::ReadFile(dir / "link"), "new");
  // A pipe nobody reads: writing into it would wait for ever.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  WriteWholeFile(PathUtf8(dir / "pipe"), "file");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "pipe")));
  EXPECT_EQ(testenv::ReadFile(dir / "pipe"), "file");
}

TEST(WholeFilePosix, AReaderMeetsTheOldContentOrTheNewNeverAPart) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "f");
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  WriteWholeFile(path, a);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      WriteWholeFile(path, (i % 2) ? a : b);
      ++writes;
    }
  });
  int reads = 0;
  // At least 200 reads, and until the writer has replaced the file often.
  for (; reads < 200 || writes < 20; ++reads) {
    const std::string content = platform::ReadWholeFile(path);
    if (content != a && content != b) {
      ADD_FAILURE() << "read " << content.size() << " bytes that are neither content";
      break;
    }
  }
  stop = true;
  writer.join();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

} // namespace
