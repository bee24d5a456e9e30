/*
 * Looks up a program by name without regard to case, first in a list of an archive's root entries
 * and then in a folder on disk. Both lookups answer with a spelling: the entry's own in the list,
 * and on Linux the installed file's own in the folder. Where the systems differ, Expect takes the
 * Windows value first and the Linux value second.
 */
#include "platform/PathRules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestEnv.h"

namespace {

using testsupport::Expect;
using testsupport::OnWindows;
using Names = std::vector<std::string>;

TEST(ProgramEntryName, FindsTheProgramAnArchiveIsNamedAfter) {
  struct Case {
    Names root;
    const char *stem;
    std::string expected;
  };
  // Matching covers the whole name, so "Haulkit.exe.bak" and "Haulkit2.exe" are no hits. A lone
  // "Haulkit.exe" is found on Linux too, but a lone "haulkit" without the suffix is nothing on
  // Windows. With both present the system decides, not the order of the list.
  const Case cases[] = {
      {{"Haulkit.exe"}, "Haulkit", "Haulkit.exe"},
      {{"readme.txt", "HAULKIT.EXE"}, "Haulkit", "HAULKIT.EXE"},
      {{"haulkit.exe"}, "HaulKit", "haulkit.exe"},
      // Made for both targets: each takes its own.
      {{"Haulkit.exe", "haulkit"}, "Haulkit", Expect("Haulkit.exe", "haulkit")},
      {{"haulkit", "Haulkit.exe"}, "Haulkit", Expect("Haulkit.exe", "haulkit")},
      {{"haulkit"}, "Haulkit", Expect("", "haulkit")},
      {{"Haulkit.exe.bak", "Haulkit.ex", "Haulkit2.exe", "Haulgate.exe"}, "Haulkit", ""},
      {{}, "Haulkit", ""},
  };
  for (const Case &c : cases) {
    std::string list;
    for (const auto &n : c.root) list += n + " ";
    EXPECT_EQ(platform::ProgramEntryName(c.root, c.stem), c.expected) << list << "/ " << c.stem;
  }
}

// Linux file names are case-sensitive, so the stem must be spelled as the file is for a path built
// from it to work. Windows finds the file under either spelling and keeps the name as asked.
TEST(InstalledProgramStem, IsTheInstalledProgramsOwnSpellingOnLinux) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "haulkit", "program");
  testenv::WriteFile(dir / "haulgate", "program");
  std::filesystem::create_directories(dir / "tool");
  const std::string folder = dir.Str();
  EXPECT_EQ(platform::InstalledProgramStem(folder, "Haulkit"), Expect("Haulkit", "haulkit"));
  EXPECT_EQ(platform::InstalledProgramStem(folder, "HAULGATE"), Expect("HAULGATE", "haulgate"));
  EXPECT_EQ(platform::InstalledProgramStem(folder, "haulkit"), "haulkit");
  // Nothing installed under that name, or only a folder: the name as written.
  EXPECT_EQ(platform::InstalledProgramStem(folder, "Other"), "Other");
  // The folder "tool" differs from the name only in case; answering "tool" would show that folders
  // were taken for programs.
  EXPECT_EQ(platform::InstalledProgramStem(folder, "Tool"), "Tool");
  EXPECT_EQ(platform::InstalledProgramStem(PathUtf8(dir / "missing"), "Haulkit"), "Haulkit");
  if (!OnWindows()) {
    // Two spellings side by side: the exact one, else always the same one.
    testenv::WriteFile(dir / "HaulKit", "program");
    EXPECT_EQ(platform::InstalledProgramStem(folder, "HaulKit"), "HaulKit");
    EXPECT_EQ(platform::InstalledProgramStem(folder, "haulkit"), "haulkit");
    // This spelling equals neither file. "HaulKit" is expected although it was written last; in
    // byte order it comes first, as "H" (0x48) precedes "h" (0x68).
    EXPECT_EQ(platform::InstalledProgramStem(folder, "HAULKIT"), "HaulKit");
  }
}

} // namespace
