// Windows only: a process that has the file open with write access while
// letting others read (an editor, the maker's other programs) makes it busy.
#include "common/ssIniFil.h"

#include <gtest/gtest.h>

#include "platform/File.h"
#include "support/TestEnv.h"

namespace {

TEST(IniBusyWin32, WriteAccessThatSharesReadingIsBusyToo) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "App.ini", "[A]\r\n");
  platform::File writer;
  ASSERT_EQ(writer.Open(PathUtf8(dir / "App.ini"), platform::File::Mode::ReadWrite, platform::File::Share::Read), 0u);
  EXPECT_TRUE(TssFileLock::IsFileBusy(PathUtf8(dir / "App.ini")));
  writer.Close();
  EXPECT_FALSE(TssFileLock::IsFileBusy(PathUtf8(dir / "App.ini")));
}

} // namespace
