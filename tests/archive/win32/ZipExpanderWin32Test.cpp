/*
 * Expands an archive that lies directly in a drive's root and checks where its file lands,
 * skipping the test if the root cannot be written.
 */
#include <gtest/gtest.h>

#include "support/ExpanderSandbox.h"
#include "support/TestZip.h"
#include "platform/win32/win32.h"

namespace {

namespace fs = std::filesystem;

class ZipExpanderWin32 : public expandertest::Sandbox {};

// The drive's current folder lies elsewhere, so a drive-relative "C:x.txt"
// would land there instead of in the drive's root.
TEST_F(ZipExpanderWin32, AnArchiveAtADriveRootExpandsIntoThatRoot) {
  const fs::path root = Temp.Path().root_path();
  // The root is shared by the whole machine, so the process ID keeps parallel runs apart.
  const std::string unique = "haulo_root_" + std::to_string(GetCurrentProcessId());
  const fs::path archive = root / (unique + ".zip");
  const fs::path written = root / (unique + ".txt");
  std::error_code ec;
  // A refused write may throw; the check for the file below turns that into a skip.
  try {
    testenv::WriteFile(archive, testzip::MakeFiles({{unique + ".txt", "x"}}));
  } catch (...) {
  }
  if (!fs::exists(archive, ec)) GTEST_SKIP() << "the root of the drive cannot be written";
  const fs::path previous = fs::current_path();
  fs::current_path(App());
  auto &config = Config({{PathUtf8(archive)}});
  try {
    Expander(config)->UnZipFile(config.FileList()[0]);
  } catch (...) {
    fs::current_path(previous);
    fs::remove(archive, ec);
    throw;
  }
  fs::current_path(previous);
  // Both results are taken before the clean-up, which then runs whether or not the checks hold.
  const bool inRoot = fs::exists(written, ec);
  const bool inCurrent = fs::exists(App() / (unique + ".txt"), ec);
  fs::remove(written, ec);
  fs::remove(archive, ec);
  EXPECT_TRUE(inRoot);
  EXPECT_FALSE(inCurrent);
}

} // namespace
