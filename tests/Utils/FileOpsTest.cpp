/*
 * Runs the path joining, delete, copy and move helpers on real files in a temporary folder. Most
 * of the file operation tests follow one order: create the files, set up a FileOpsProbe, tell it
 * through its fail counts how many operations are to fail, call the helper, then read the tries
 * and waits it counted. The files are read back afterwards, so a test covers both how often the
 * helper tried and what it left on disk.
 */
#include "Utils/Util.FileOpsU.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "base/SysUtils.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "base/Path.h"
#include "support/FileOpsProbe.h"
#include "support/TestEnv.h"

namespace {

using testsupport::FileOpsProbe;

using testenv::TempDir;

TEST(ResolvePath, JoinsRelativePathsAndKeepsAbsoluteOnes) {
  struct Case {
    const char *base, *path, *expected;
  };
  const bool windows = path::NativeStyle() == path::Style::Windows;
  // The result is compared as text, so separators count. An absolute path drops the base, an empty
  // one gives the base back, and a base that already ends in a separator gets no second one. "C:"
  // with "x.dll" stays "C:x.dll", because a separator there would turn a path relative to the
  // drive's current folder into one from its root. Elsewhere "\y.dll" is a relative name like any
  // other and is joined to the base.
  const std::vector<Case> cases =
      windows ? std::vector<Case>{{"C:\\App", "bin\\x.dll", "C:\\App\\bin\\x.dll"},
                                  {"C:\\App", "D:\\y.dll", "D:\\y.dll"},
                                  {"C:\\App", "\\y.dll", "\\y.dll"},
                                  {"C:\\App\\", "x.dll", "C:\\App\\x.dll"},
                                  {"C:", "x.dll", "C:x.dll"},
                                  {"C:\\App", "", "C:\\App"}}
              // "\" is a separator only in a document's text, which the
              // configuration has read so before it gets here.
              : std::vector<Case>{{"/opt/App", "bin/x.dll", "/opt/App/bin/x.dll"},
                                  {"/opt/App", "bin\\x.dll", "/opt/App/bin\\x.dll"},
                                  {"/opt/App", "/y.dll", "/y.dll"},
                                  {"/opt/App", "\\y.dll", "/opt/App/\\y.dll"},
                                  {"/opt/a\\b", "x.dll", "/opt/a\\b/x.dll"},
                                  {"/opt/a\\b", "/y/z.dll", "/y/z.dll"},
                                  {"/opt/App/", "x.dll", "/opt/App/x.dll"},
                                  {"/opt/App", "", "/opt/App"}};
  for (const auto &c : cases) EXPECT_EQ(ResolvePath(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

TEST(ResolvePath, RelativePathWithForbiddenCharacterIsRefused) {
  // No branch on the path style here: "|" is refused even where the file system would accept it in
  // a name.
  EXPECT_THROW(ResolvePath(PathUtf8(TempDir().Path()), "a|b"), EArgumentException);
}

TEST(DeleteFileWithRetry, MissingFileReturnsWithoutWaiting) {
  TempDir dir;
  FileOpsProbe probe;
  // A missing file is no error, and the zero removals below show that the helper finds this out
  // without trying to delete.
  DeleteFileWithRetry(PathUtf8(dir / "none.txt"), 3);
  EXPECT_EQ(probe.waits.Count(), 0);
  EXPECT_EQ(probe.removes, 0);
}

// Nothing holds the file: no wait at all.
TEST(DeleteFileWithRetry, DeletesAtOnceWhenNothingHoldsTheFile) {
  TempDir dir;
  testenv::WriteFile(dir / "a.txt", "x");
  FileOpsProbe probe;
  DeleteFileWithRetry(PathUtf8(dir / "a.txt"), 3);
  EXPECT_FALSE(platform::FileExists(PathUtf8(dir / "a.txt")));
  EXPECT_EQ(probe.removes, 1);
  EXPECT_EQ(probe.waits.Count(), 0);
}

// After a failed first try come `retries` + 1 more, each after a pause: a
// held file is waited for as long as four pauses with 3 retries.
TEST(DeleteFileWithRetry, AfterAFailedTryRetriesPlusOneMoreEachAfterAPause) {
  struct Case {
    int32_t retries;
    // How many removals fail, counted from the first one; `tries` below counts the first try too.
    int failures;
    bool raises;
    int tries;
  };
  // With 3 retries, 4 failures use up all but the last of the 5 tries and the fifth succeeds; a
  // fifth failure raises. With 100 retries and 50 failures the loop ends at the first success, try
  // 51. A count of -1 acts like 0: one try, one pause, one more try.
  const Case cases[] = {{3, 1, false, 2},  {3, 2, false, 3}, {3, 4, false, 5},     {3, 5, true, 5},
                        {3, 100, true, 5}, {0, 1, false, 2}, {0, 2, true, 2},      {100, 50, false, 51},
                        {-1, 2, true, 2}};
  for (const auto &c : cases) {
    TempDir dir;
    const std::string path = PathUtf8(dir / "held.txt");
    testenv::WriteFile(path, "x");
    FileOpsProbe probe;
    probe.failRemoves = c.failures;
    if (c.raises) {
      EXPECT_THROW(DeleteFileWithRetry(path, c.retries), EOSError) << c.retries << "/" << c.failures;
      EXPECT_TRUE(platform::FileExists(path));
    } else {
      DeleteFileWithRetry(path, c.retries);
      EXPECT_FALSE(platform::FileExists(path));
    }
    EXPECT_EQ(probe.removes, c.tries) << c.retries << "/" << c.failures;
    // Pauses lie between tries only: 5 failed tries make 4 waits, with none before the error is
    // raised.
    EXPECT_EQ(probe.waits.Count(), c.tries - 1);
    // The total is a plain multiple of the constant, so a pause that grows from try to try would
    // fail here.
    EXPECT_EQ(probe.waits.Total(), static_cast<unsigned>(c.tries - 1) * kFileRetryWaitMs);
  }
}

TEST(DeleteFileWithRetry, RaisesTheErrorOfTheLastTryWithItsTextAfterThePath) {
  TempDir dir;
  const std::string path = PathUtf8(dir / "held.txt");
  testenv::WriteFile(path, "x");
  FileOpsProbe probe;
  probe.failRemoves = 100;
  try {
    DeleteFileWithRetry(path, 3);
    // Without this, a helper that gave up silently would pass, since the checks sit in the
    // handler.
    FAIL() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), probe.failCode);
    EXPECT_EQ(e.Message(), path + ": " + platform::SysErrorMessage(probe.failCode));
  }
}

TEST(FileOperationErrors, NameTheFilesTheyConcern) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src.bin"), target = PathUtf8(dir / "dst.bin");
  testenv::WriteFile(source, "abc");
  FileOpsProbe probe;
  // Far more failures than the five tries, so neither operation can get through.
  probe.failCopies = probe.failMoves = 100;
  const std::string text = platform::SysErrorMessage(probe.failCode);
  // Gives the error's message, or "no error", which matches none of the expected texts, so a call
  // that does not raise fails the comparison.
  const auto messageOf = [](const std::function<void()> &operation) {
    try {
      operation();
    } catch (const EOSError &e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf([&] { CopyFileWithRetry(source, target); }), source + " -> " + target + ": " + text);
  EXPECT_EQ(messageOf([&] { MoveFileWithRetry(source, target); }), source + " -> " + target + ": " + text);
  // The real errors too: a source that is not there.
  probe.failCopies = probe.failMoves = 0;
  // With the fail counts back at zero, the error now has to come from the file system itself.
  const std::string missing = PathUtf8(dir / "none");
  const std::string notFound = platform::SysErrorMessage(platform::ErrorCodeOf(platform::ErrorKind::NotFound));
  EXPECT_EQ(messageOf([&] { CopyFileWithRetry(missing, target); }), missing + " -> " + target + ": " + notFound);
  EXPECT_EQ(messageOf([&] { MoveFileWithRetry(missing, target); }), missing + " -> " + target + ": " + notFound);
}

TEST(CopyFileWithRetry, ReplacesTheTargetAndKeepsTheSource) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src.bin"), target = PathUtf8(dir / "dst.bin");
  // The length is passed because the text holds a zero byte: 3 + 1 + 8 = 12. Built from the
  // literal alone, the string would end after "new".
  testenv::WriteFile(source, std::string("new\0contents", 12));
  // Longer than the new contents, so a copy that overwrote without truncating would leave a tail
  // behind.
  testenv::WriteFile(target, "old contents that are longer");
  const auto stamp = platform::FileTime(std::chrono::seconds(1500000000));
  // Set after the contents are written, as writing would change the time again. The copy has to
  // carry this time over instead of getting the time of copying.
  ASSERT_EQ(platform::SetFileLastWriteTime(source, stamp), 0u);
  FileOpsProbe probe;
  CopyFileWithRetry(source, target);
  EXPECT_EQ(testenv::ReadFile(target), std::string("new\0contents", 12));
  EXPECT_EQ(testenv::ReadFile(source), std::string("new\0contents", 12));
  platform::FileTime copied;
  ASSERT_EQ(platform::GetFileLastWriteTime(target, copied), 0u);
  EXPECT_EQ(copied, stamp);
  // Replaced in one step: the target is never deleted first, and the copy
  // made beside it is gone.
  EXPECT_EQ(probe.removes, 0);
  EXPECT_EQ(probe.copies, 1);
  EXPECT_EQ(probe.waits.Count(), 0);
  EXPECT_FALSE(platform::FileExists(target + ".part"));
}

TEST(CopyFileWithRetry, MissingSourceFailsAtOnceAndFourRetries) {
  TempDir dir;
  FileOpsProbe probe;
  EXPECT_THROW(CopyFileWithRetry(PathUtf8(dir / "none"), PathUtf8(dir / "dst")), EOSError);
  // The call names no retry count and gets the same five tries as a delete with 3 retries. A
  // missing source is retried like any other failure.
  EXPECT_EQ(probe.copies, 5);
  EXPECT_EQ(probe.waits.Count(), 4);
  EXPECT_FALSE(platform::FileExists(PathUtf8(dir / "dst")));
}

TEST(CopyFileWithRetry, SucceedsOnTheFourthTry) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src"), target = PathUtf8(dir / "dst");
  testenv::WriteFile(source, "abc");
  FileOpsProbe probe;
  // Three failures leave the fourth try to succeed, and the fifth is not used.
  probe.failCopies = 3;
  CopyFileWithRetry(source, target);
  EXPECT_EQ(probe.copies, 4);
  EXPECT_EQ(testenv::ReadFile(target), "abc");
}

TEST(CopyFileWithRetry, TargetThatCannotBeReplacedKeepsBothFiles) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src"), target = PathUtf8(dir / "dst");
  testenv::WriteFile(source, "abc");
  testenv::WriteFile(target, "old");
  FileOpsProbe probe;
  probe.failCopies = 100;
  try {
    CopyFileWithRetry(source, target);
    FAIL() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), probe.failCode);
  }
  // Since the old target is not deleted to make room, it is still whole after the last failed try.
  EXPECT_EQ(probe.removes, 0);
  EXPECT_EQ(probe.copies, 5);
  EXPECT_EQ(probe.waits.Count(), 4);
  EXPECT_EQ(testenv::ReadFile(source), "abc");
  EXPECT_EQ(testenv::ReadFile(target), "old");
}

TEST(CopyFileWithRetry, TargetThatIsAFolderFailsEveryTry) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src");
  testenv::WriteFile(source, "abc");
  std::filesystem::create_directories(dir / "dst" / "inner");
  // A file deep inside the folder shows whether anything was cleared to make way for the copy. No
  // failure is injected here: the folder itself makes each try fail.
  testenv::WriteFile(dir / "dst" / "inner" / "f", "keep");
  FileOpsProbe probe;
  EXPECT_THROW(CopyFileWithRetry(source, PathUtf8(dir / "dst")), EOSError);
  EXPECT_EQ(probe.removes, 0);
  EXPECT_EQ(probe.copies, 5);
  EXPECT_EQ(testenv::ReadFile(dir / "dst" / "inner" / "f"), "keep");
}

TEST(MoveFileWithRetry, ReplacesTheTargetAndRemovesTheSource) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src.bin"), target = PathUtf8(dir / "dst.bin");
  testenv::WriteFile(source, "new");
  testenv::WriteFile(target, "old");
  FileOpsProbe probe;
  MoveFileWithRetry(source, target);
  EXPECT_EQ(testenv::ReadFile(target), "new");
  EXPECT_FALSE(platform::FileExists(source));
  // One move does both jobs, replacing the target and removing the source.
  EXPECT_EQ(probe.moves, 1);
  EXPECT_EQ(probe.waits.Count(), 0);
}

TEST(MoveFileWithRetry, MissingSourceFailsEveryTryAndKeepsTheTarget) {
  TempDir dir;
  const std::string target = PathUtf8(dir / "dst");
  testenv::WriteFile(target, "old");
  FileOpsProbe probe;
  EXPECT_THROW(MoveFileWithRetry(PathUtf8(dir / "none"), target), EOSError);
  EXPECT_EQ(probe.moves, 5);
  // The target is replaced in one step, never deleted first.
  EXPECT_EQ(probe.removes, 0);
  EXPECT_EQ(testenv::ReadFile(target), "old");
}

TEST(MoveFileWithRetry, TargetThatCannotBeReplacedKeepsBothFiles) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "src"), target = PathUtf8(dir / "dst");
  testenv::WriteFile(source, "abc");
  testenv::WriteFile(target, "old");
  FileOpsProbe probe;
  // More than the five tries, so the move fails for good and neither file may have changed.
  probe.failMoves = 100;
  EXPECT_THROW(MoveFileWithRetry(source, target), EOSError);
  EXPECT_EQ(probe.moves, 5);
  EXPECT_EQ(probe.waits.Count(), 4);
  EXPECT_EQ(testenv::ReadFile(source), "abc");
  EXPECT_EQ(testenv::ReadFile(target), "old");
}

TEST(MoveFileWithRetry, FileNamesWithJapaneseCharacters) {
  TempDir dir;
  const std::string source = PathUtf8(dir / "ダウンロード.tmp"), target = PathUtf8(dir / "ファイル.dat");
  // The helper gets the names as UTF-8 strings while the test opens the files through Utf8Path, so
  // a name garbled on the way would show up as a missing file.
  testenv::WriteFile(Utf8Path(source), "データ");
  MoveFileWithRetry(source, target);
  EXPECT_EQ(testenv::ReadFile(Utf8Path(target)), "データ");
  EXPECT_FALSE(platform::FileExists(source));
}

} // namespace
