/*
 * Checks where the folder roots come from and how environment variables are expanded in text. The
 * first two tests put a FolderProbe in place of the system's folder lookup, so the joined roots
 * and the fallbacks can be compared with fixed text. The tests after them ask the real system and
 * can only check properties, such as a rooted path or a closing separator. Expect takes the
 * Windows result first and the Linux result second.
 */
#include "config/FolderU.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "base/Path.h"
#include "platform/Folders.h"
#include "platform/PathRules.h"

namespace {

using testsupport::Expect;
using testsupport::Native;

using testsupport::ScopedEnvVar;
using testsupport::FolderProbe;

class FolderTest : public ::testing::Test {};

// The probe answers two ids and gives empty text for the rest, so a root built from the wrong id
// would show a fallback instead of \PF or \PD.
TEST_F(FolderTest, RootsJoinTheMakersFoldersToTheShellFolders) {
  const FolderProbe roots([](int32_t id) -> std::string {
    if (id == csidl::ProgramFiles) return "\\PF";
    if (id == csidl::CommonAppData) return "\\PD";
    return "";
  });
  EXPECT_EQ(GetProgramFilesFolder(), "\\PF");
  EXPECT_EQ(GetCommonAppDataFolder(), "\\PD");
  // Linux: the system's folder as it spells it (a "\" is part of a name
  // there), our own text read with "\" as a separator.
  EXPECT_EQ(GetSharedFilesRoot(), Expect("\\PF\\ZOV\\Shared Files", "\\PF/ZOV/Shared Files"));
  EXPECT_EQ(GetCommonDataRoot(), Expect("\\PD\\ZOV\\Common", "\\PD/ZOV/Common"));
}

TEST_F(FolderTest, EmptyLookupFallsBack) {
  // Captured by reference in the probe, so it is declared first and outlives it.
  int calls = 0;
  const FolderProbe none([&](int32_t) {
    ++calls;
    return std::string();
  });
  EXPECT_EQ(GetProgramFilesFolder(), Expect("C:\\Program Files (x86)", "/opt"));
  EXPECT_EQ(GetCommonAppDataFolder(), Expect("C:\\ProgramData", "/var/opt"));
  EXPECT_EQ(GetSharedFilesRoot(), Expect("C:\\Program Files (x86)\\ZOV\\Shared Files", "/opt/ZOV/Shared Files"));
  EXPECT_EQ(GetCommonDataRoot(), Expect("C:\\ProgramData\\ZOV\\Common", "/var/opt/ZOV/Common"));
  // Nothing is cached: each root asks again.
  EXPECT_EQ(calls, 4);
  // This folder has no fallback at this level: an empty answer reaches the caller as empty text.
  EXPECT_EQ(GetSpecialFolder(csidl::LocalAppData), "");
}

TEST_F(FolderTest, RealLookupGivesAbsoluteFolders) {
  for (const int32_t id : {csidl::ProgramFiles, csidl::CommonAppData, csidl::LocalAppData}) {
    const std::string folder = GetSpecialFolder(id);
    ASSERT_FALSE(folder.empty()) << id;
    EXPECT_TRUE(path::IsRooted(folder)) << folder;
  }
  // An id the lookup does not know gives empty text, not an error.
  EXPECT_EQ(GetSpecialFolder(0x7FFF), "");
}

TEST_F(FolderTest, ProgramFolderHoldsThisTestProgram) {
  const std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(path::EndsWithSeparator(folder));
  // A search from the end that may start only at position 0 is a prefix test: 0 would mean that
  // the folder begins with the long path prefix.
  EXPECT_NE(folder.rfind("\\\\?\\", 0), 0u);
  // The name is added without a separator because the folder ends with one. The test program must
  // be built as test_config, or this fails.
  EXPECT_TRUE(std::filesystem::exists(Utf8Path(folder + "test_config" + platform::ProgramFileSuffix())));
}

struct ExpandCase {
  const char *text;
  std::string expected;
};

// An unknown name is copied together with both its percent signs. In
// "%NO_SUCH_VARIABLE%HAULO_TEST_VALUE%" the second sign is thus used up, and the rest is plain
// text with a lone sign at its end. With "%%" between the names, the second sign opens a new name,
// which gives "val". Names match in either case on Linux too.
TEST_F(FolderTest, ExpandEnvironmentTextFollowsTheWindowsRules) {
  const ScopedEnvVar a("HAULO_TEST_VALUE", "val");
  const ScopedEnvVar b("HAULO_TEST_JP", "日本語 フォルダー");
  const ExpandCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%HAULO_TEST_VALUE%", "val"},
      {"%haulo_test_value%", "val"},
      {"x%Haulo_Test_Value%\\y", "x" "val" "\\y"},
      {"%HAULO_TEST_VALUE%%HAULO_TEST_VALUE%", "valval"},
      {"%HAULO_TEST_JP%\\a", "日本語 フォルダー\\a"},
      {"%NO_SUCH_VARIABLE%", "%NO_SUCH_VARIABLE%"},
      {"%NO_SUCH_VARIABLE%HAULO_TEST_VALUE%", "%NO_SUCH_VARIABLE%HAULO_TEST_VALUE%"},
      {"%NO_SUCH_VARIABLE%%HAULO_TEST_VALUE%", "%NO_SUCH_VARIABLE%val"},
      {"%%HAULO_TEST_VALUE%", "%%HAULO_TEST_VALUE%"},
      {"%HAULO_TEST_VALUE%%", "val%"},
      {"50%", "50%"},
      {"%", "%"},
      {"%%", "%%"},
      {"a%b", "a%b"},
  };
  for (const auto &c : cases) EXPECT_EQ(ExpandEnvironmentText(c.text), c.expected) << c.text;
}

TEST_F(FolderTest, UserTempFolderIsAnExistingFolderEndingWithASeparator) {
  const std::string folder = GetUserTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(path::EndsWithSeparator(folder));
  EXPECT_TRUE(std::filesystem::is_directory(Utf8Path(folder)));
}

} // namespace
