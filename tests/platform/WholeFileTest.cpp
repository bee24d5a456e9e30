// Whole files read and written in one call: what is read, the limit, the
// errors and their paths, and a write that leaves the old content or the new
// whole, with nothing beside it.
#include "platform/WholeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/OsError.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using platform::EFileTooLarge;
using platform::ReadWholeFile;
using platform::WholeFileTarget;
using platform::WriteWholeFile;

// Every byte value, and more than one read's worth (64 KiB).
std::string Content(size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term keeps blocks from repeating: byte 0 is 0, but byte 65536 is 5, as 65536 * 7
  // ends in a zero byte and 65536 / 251 is 261, or 5 in the low byte. A block read twice or out of
  // order therefore shows.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

size_t EntriesIn(const fs::path &folder) {
  // Counts files and folders directly in the folder, without descending, so a leftover temporary
  // copy raises the count.
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WholeFile, ReadsEveryByteOfFilesOfAnySize) {
  testenv::TempDir dir;
  // An empty file, then one byte below, at and above the 64 KiB block, then several blocks with a
  // partial last one.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    SCOPED_TRACE(size);
    const std::string bytes = Content(size);
    testenv::WriteFile(dir / "f", bytes);
    EXPECT_EQ(ReadWholeFile(PathUtf8(dir / "f")), bytes);
    // A limit of 0 means none: the 300000 bytes pass here too. Both share modes have to give the
    // same bytes.
    for (const auto share : {platform::File::Share::All, platform::File::Share::Read})
      EXPECT_EQ(ReadWholeFile(PathUtf8(dir / "f"), 0, share), bytes);
  }
}

TEST(WholeFile, AFileOverTheLimitIsRefusedWithItsSizeAndPath) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "f");
  testenv::WriteFile(dir / "f", Content(1000));
  EXPECT_EQ(ReadWholeFile(path, 1000).size(), 1000u) << "the limit itself is allowed";
  // Caught by hand rather than with EXPECT_THROW, since the fields of the exception are checked;
  // getting past the read is the failure.
  try {
    ReadWholeFile(path, 999);
    ADD_FAILURE() << "read";
  } catch (const EFileTooLarge &e) {
    EXPECT_EQ(e.Size(), 1000u);
    EXPECT_EQ(e.MaxBytes(), 999u);
    EXPECT_EQ(e.ErrorCode(), platform::kErrorFileTooLarge);
    EXPECT_EQ(e.Message(), path + ": ファイルが大きすぎます (1000 バイト)。上限は 999 バイトです。");
  }
}

TEST(WholeFile, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
  // The kernel's files say they are empty and give their text as they are
  // read: only the read itself can find them too large.
  if (testsupport::OnWindows()) GTEST_SKIP() << "a file that grows while it is read needs Linux's /proc";
  try {
    ReadWholeFile("/proc/self/maps", 10);
    ADD_FAILURE() << "read";
  } catch (const EFileTooLarge &e) {
    // The length of the process's map varies from run to run, so only a lower bound can be
    // checked.
    EXPECT_GT(e.Size(), 10u);
    EXPECT_EQ(e.MaxBytes(), 10u);
  }
  EXPECT_FALSE(ReadWholeFile("/proc/self/maps").empty());
}

TEST(WholeFile, ReadErrorsBeginWithThePath) {
  testenv::TempDir dir;
  const std::string missing = PathUtf8(dir / "missing");
  try {
    ReadWholeFile(missing);
    ADD_FAILURE() << "read";
  } catch (const EOSError &e) {
    // Error numbers differ between systems, so the kind is compared and the message is built from
    // the code that came back.
    EXPECT_EQ(platform::KindOf(e.ErrorCode()), platform::ErrorKind::NotFound);
    EXPECT_EQ(e.Message(), missing + ": " + platform::SysErrorMessage(e.ErrorCode()));
  }
  try {
    ReadWholeFile(dir.Str());
    ADD_FAILURE() << "a folder was read";
  } catch (const EOSError &e) {
    // rfind with position 0 tests for a prefix. Why a folder cannot be read is worded by the
    // system and stays open.
    EXPECT_EQ(e.Message().rfind(dir.Str() + ": ", 0), 0u) << e.Message();
  }
}

TEST(WholeFile, AWriteReplacesTheContentAndLeavesNothingBeside) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "f");
  // Sizes fall as well as rise: 3 bytes after 200000 would show a tail of the old content if the
  // file were written in place without being cut.
  for (const size_t size : {size_t{5}, size_t{0}, size_t{200000}, size_t{3}}) {
    SCOPED_TRACE(size);
    WriteWholeFile(path, Content(size));
    EXPECT_EQ(testenv::ReadFile(dir / "f"), Content(size));
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  }
}

TEST(WholeFile, ANewFileIsNeverWrittenOverAnother) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "f");
  WriteWholeFile(path, "first", WholeFileTarget::New);
  EXPECT_EQ(testenv::ReadFile(dir / "f"), "first");
  try {
    WriteWholeFile(path, "second", WholeFileTarget::New);
    ADD_FAILURE() << "written over";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.Message().rfind(path + ": ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(testenv::ReadFile(dir / "f"), "first");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "the new copy went";
}

TEST(WholeFile, AFailedWriteNamesThePathAndLeavesNothing) {
  testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "no folder" / "f");
  try {
    WriteWholeFile(path, "x");
    ADD_FAILURE() << "written";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.Message().rfind(path + ": ", 0), 0u) << e.Message();
  }
  // A folder at the path is not replaced by the file.
  fs::create_directory(dir / "folder");
  // The inner folder proves that the outer one was neither removed nor emptied to make room.
  fs::create_directory(dir / "folder" / "inner");
  EXPECT_THROW(WriteWholeFile(PathUtf8(dir / "folder"), "x"), EOSError);
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "inner"));
  // The one entry is "folder" itself: the first write did not create "no folder", and the second
  // left no copy behind.
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

} // namespace
