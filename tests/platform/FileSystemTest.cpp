/*
 * Runs the file and folder services of the platform layer against real files in temporary folders.
 * The calls that can fail return 0 for success and a system code otherwise, and hand their results
 * back through reference parameters, so a test asserts the code before it looks at the result. The
 * tests then check the disk through the helpers of testenv or std::filesystem, which do not depend
 * on the code under test. Refused calls are followed by a look at what was there before, since a
 * refusal has to leave it unchanged.
 */
#include "platform/File.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/TestEnv.h"

namespace {

using testenv::TempDir;

TEST(PlatformFileSystem, ExistsTellsFilesFromFolders) {
  TempDir dir;
  testenv::WriteFile(dir / "f", "x");
  EXPECT_TRUE(platform::FileExists(PathUtf8(dir / "f")));
  EXPECT_FALSE(platform::FileExists(dir.Str()));
  EXPECT_FALSE(platform::FileExists(PathUtf8(dir / "none")));
  EXPECT_TRUE(platform::DirectoryExists(dir.Str()));
  EXPECT_FALSE(platform::DirectoryExists(PathUtf8(dir / "f")));
}

TEST(PlatformFileSystem, FailuresReturnTheSystemCode) {
  TempDir dir;
  // Only "not 0" is asked for, because the number of the same failure differs between systems.
  EXPECT_NE(platform::RemoveFile(PathUtf8(dir / "none")), 0u);
  int64_t size = 0;
  EXPECT_NE(platform::FileSize(PathUtf8(dir / "none"), size), 0u);
  platform::FileTime t;
  EXPECT_NE(platform::GetFileLastWriteTime(PathUtf8(dir / "none"), t), 0u);
}

TEST(PlatformFileSystem, CopyAndMoveRefuseAnExistingTarget) {
  TempDir dir;
  testenv::WriteFile(dir / "a", "a");
  testenv::WriteFile(dir / "b", "b");
  EXPECT_NE(platform::CopyFileNoReplace(PathUtf8(dir / "a"), PathUtf8(dir / "b")), 0u);
  EXPECT_NE(platform::MoveFileNoReplace(PathUtf8(dir / "a"), PathUtf8(dir / "b")), 0u);
  EXPECT_EQ(testenv::ReadFile(dir / "a"), "a");
  EXPECT_EQ(testenv::ReadFile(dir / "b"), "b");
}

TEST(PlatformFileSystem, MoveAcrossVolumesCopiesAndDeletes) {
  // On POSIX the root name is empty and this is /dev/shm itself; on Windows it is the same folder
  // on the drive the tests run from. A plain rename cannot cross from one volume to another, so
  // the move has to copy and delete.
  const std::filesystem::path shm = testenv::BinDir().root_name() / "/dev/shm";
  if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no second volume";
  TempDir dir;
  testenv::WriteFile(dir / "a", "across");
  // A time well in the past: a copy that merely got the current time would fail the comparison
  // below.
  const auto stamp = platform::FileTime(std::chrono::seconds(1400000000));
  ASSERT_EQ(platform::SetFileLastWriteTime(PathUtf8(dir / "a"), stamp), 0u);
  // The target lies outside the TempDir, so a random name keeps parallel runs apart and the test
  // removes the file itself at the end.
  const std::string target = PathUtf8(shm / ("haulo-move-" + std::to_string(std::random_device{}())));
  ASSERT_EQ(platform::MoveFileNoReplace(PathUtf8(dir / "a"), target), 0u);
  EXPECT_FALSE(platform::FileExists(PathUtf8(dir / "a")));
  EXPECT_EQ(testenv::ReadFile(Utf8Path(target)), "across");
  platform::FileTime t;
  EXPECT_EQ(platform::GetFileLastWriteTime(target, t), 0u);
  EXPECT_EQ(t, stamp);
  EXPECT_EQ(platform::RemoveFile(target), 0u);
}

TEST(PlatformFileSystem, LastWriteTimeRoundTrips) {
  TempDir dir;
  const std::string f = PathUtf8(dir / "f");
  testenv::WriteFile(f, "x");
  // From the epoch itself to 4102444800, the start of 2100, which is above 2147483647 and so would
  // not survive a signed 32-bit time.
  for (const int64_t secs : {0LL, 946684800LL, 1700000000LL, 4102444800LL}) {
    const auto stamp = platform::FileTime(std::chrono::seconds(secs));
    ASSERT_EQ(platform::SetFileLastWriteTime(f, stamp), 0u);
    platform::FileTime read;
    ASSERT_EQ(platform::GetFileLastWriteTime(f, read), 0u);
    EXPECT_EQ(read, stamp) << secs;
  }
}

TEST(PlatformFileSystem, SizeAndReadOnly) {
  TempDir dir;
  const std::string f = PathUtf8(dir / "f");
  testenv::WriteFile(f, std::string(12345, 'z'));
  int64_t size = 0;
  ASSERT_EQ(platform::FileSize(f, size), 0u);
  EXPECT_EQ(size, 12345);
  // Starts as true, so the false expected below must have been written by the call.
  bool ro = true;
  ASSERT_EQ(platform::GetFileReadOnly(f, ro), 0u);
  EXPECT_FALSE(ro);
  ASSERT_EQ(platform::SetFileReadOnly(f, true), 0u);
  ASSERT_EQ(platform::GetFileReadOnly(f, ro), 0u);
  EXPECT_TRUE(ro);
  // Cleared again before the removal, as Windows refuses to delete a read-only file.
  ASSERT_EQ(platform::SetFileReadOnly(f, false), 0u);
  ASSERT_EQ(platform::GetFileReadOnly(f, ro), 0u);
  EXPECT_FALSE(ro);
  EXPECT_EQ(platform::RemoveFile(f), 0u);
}

TEST(PlatformFileSystem, SwapFoldersPutsTheFreshFolderInPlaceAndKeepsTheOld) {
  TempDir dir;
  std::filesystem::create_directories(dir / "fresh" / "sub");
  testenv::WriteFile(dir / "fresh" / "sub" / "new.txt", "new");
  std::filesystem::create_directories(dir / "target");
  testenv::WriteFile(dir / "target" / "old.txt", "old");
  ASSERT_EQ(platform::SwapFolders(PathUtf8(dir / "fresh"), PathUtf8(dir / "target")), 0u);
  EXPECT_EQ(testenv::ReadFile(dir / "target" / "sub" / "new.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "target" / "old.txt"));
  EXPECT_EQ(testenv::ReadFile(dir / "fresh" / "old.txt"), "old");
  // Nothing else beside them.
  size_t entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++entries;
  }
  // The two are "fresh" and "target"; a helper folder left over from the swap would make it three.
  EXPECT_EQ(entries, 2u);

  // No target: the fresh folder is renamed.
  ASSERT_EQ(platform::SwapFolders(PathUtf8(dir / "fresh"), PathUtf8(dir / "other")), 0u);
  // After the first swap "fresh" holds the old content, so old.txt is what arrives here.
  EXPECT_EQ(testenv::ReadFile(dir / "other" / "old.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh"));
}

TEST(PlatformFileSystem, SwapFoldersRefusesWhatIsNoFolderAndChangesNothing) {
  TempDir dir;
  std::filesystem::create_directories(dir / "fresh");
  testenv::WriteFile(dir / "file", "a file");
  EXPECT_NE(platform::SwapFolders(PathUtf8(dir / "fresh"), PathUtf8(dir / "file")), 0u);
  EXPECT_EQ(testenv::ReadFile(dir / "file"), "a file");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "fresh"));
  EXPECT_NE(platform::SwapFolders(PathUtf8(dir / "none"), PathUtf8(dir / "target")), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(PlatformFileSystem, CreateFolderTree) {
  TempDir dir;
  const std::string deep = PathUtf8(dir / "a" / "b" / "ç" / "d");
  EXPECT_EQ(platform::CreateFolderTree(deep), 0u);
  EXPECT_TRUE(platform::DirectoryExists(deep));
  // A tree that already exists counts as success, but a file in the way does not, whether it
  // stands at the end of the path or in the middle.
  EXPECT_EQ(platform::CreateFolderTree(deep), 0u);
  testenv::WriteFile(dir / "file", "x");
  EXPECT_NE(platform::CreateFolderTree(PathUtf8(dir / "file")), 0u);
  EXPECT_NE(platform::CreateFolderTree(PathUtf8(dir / "file" / "sub")), 0u);
}

TEST(PlatformFileSystem, FileReadsWritesSeeksAndTruncates) {
  TempDir dir;
  const std::string f = PathUtf8(dir / "f");
  platform::File file;
  EXPECT_NE(file.Open(f, platform::File::Mode::Read), 0u);
  EXPECT_FALSE(file.IsOpen());
  // Replace creates the missing file that Read refused, and the same handle must also read, as the
  // steps below do.
  ASSERT_EQ(file.Open(f, platform::File::Mode::Replace), 0u);
  ASSERT_EQ(file.Write("hello world", 11), 0u);
  int64_t v = 0;
  ASSERT_EQ(file.Size(v), 0u);
  EXPECT_EQ(v, 11);
  ASSERT_EQ(file.Seek(6), 0u);
  char buf[16] = {0};
  size_t done = 0;
  ASSERT_EQ(file.Read(buf, sizeof buf, done), 0u);
  EXPECT_EQ(std::string(buf, done), "world");
  // Reading at the end of the file is no error: the code is 0 and the count is 0.
  ASSERT_EQ(file.Read(buf, sizeof buf, done), 0u);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(file.Seek(5), 0u);
  // Cuts at the current position: of 11 bytes the first 5 stay, and the position stays at 5.
  ASSERT_EQ(file.Truncate(), 0u);
  ASSERT_EQ(file.Position(v), 0u);
  EXPECT_EQ(v, 5);
  file.Close();
  EXPECT_EQ(testenv::ReadFile(Utf8Path(f)), "hello");
}

} // namespace
