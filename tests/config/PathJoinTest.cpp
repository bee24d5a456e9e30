/*
 * Checks how a folder and a name become one path: when a separator is added, when a rooted name
 * replaces the folder, and which characters are refused. The three tests also fix the order of
 * these rules, with an empty part coming first, ahead of the character check.
 */
#include "config/PathU.h"

#include <gtest/gtest.h>

#include "base/SysUtils.h"
#include "support/ConfigDocument.h"

namespace {

using testsupport::Expect;

// The expected text is wrapped in Expect only where the platforms differ; a plain string holds for
// both.
struct JoinCase {
  const char *folder, *name;
  std::string expected;
};

TEST(PathJoin, JoinsFolderAndName) {
  // Windows cases as written. On Linux "\" is an ordinary character and only
  // "/" separates and roots: text of a document reaches the join through
  // path::FromDocument, and a folder the system reports keeps its "\".
  const JoinCase cases[] = {
      {"C:\\A", "B", Expect("C:\\A\\B", "C:\\A/B")},
      {"C:\\A\\", "B", Expect("C:\\A\\B", "C:\\A\\/B")},
      {"C:\\A", "D:\\B", Expect("D:\\B", "C:\\A/D:\\B")},
      {"C:\\A", "\\B", Expect("\\B", "C:\\A/\\B")},
      {"C:\\A", "/B", "/B"},
      {"C:\\A", "\\\\?\\D:\\B", Expect("\\\\?\\D:\\B", "C:\\A/\\\\?\\D:\\B")},
      {"C:", "B", Expect("C:B", "C:/B")},
      {"", "B", "B"},
      {"C:\\A", "", "C:\\A"},
      {"", "", ""},
      {"/opt/app", "x.ini", Expect("/opt/app\\x.ini", "/opt/app/x.ini")},
      {"/opt/app/", "sub\\x.ini", "/opt/app/sub\\x.ini"},
      {"/opt/a\\b", "x.ini", Expect("/opt/a\\b\\x.ini", "/opt/a\\b/x.ini")},
      {"C:\\A", "日本語\\ファイル.txt", Expect("C:\\A\\日本語\\ファイル.txt", "C:\\A/日本語\\ファイル.txt")},
  };
  // On Windows "C:" with "B" gives "C:B", since a separator would turn a path relative to the
  // drive into one from its root.
  for (const auto &c : cases) EXPECT_EQ(PathJoin(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST(PathJoin, RefusesForbiddenCharactersInEitherPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\A<", "B"}, {"C:\\A", "B>"}, {"C:\\A", "a|b"}, {"C:\\\"A\"", "B"},
      {"C:\\A", "B\tC"}, {"C:\\A", std::string("B\x1f", 2)}, {"C:\\A", "\\B|"},
  };
  for (const auto &[folder, name] : cases) {
    try {
      PathJoin(folder, name);
      // Reached only when the join returned. It records the failure without throwing, so the
      // remaining pairs are still tried.
      ADD_FAILURE() << "no error for " << folder << " + " << name;
    } catch (const EArgumentException &e) {
      EXPECT_STREQ(e.what(), "パスに無効な文字が含まれています");
    }
  }
}

// The other part comes back unchecked: "a|b" passes here, though the test above sees it refused
// behind a real folder.
TEST(PathJoin, EmptyPartWinsBeforeTheCharacterCheck) {
  EXPECT_EQ(PathJoin("", "a|b"), "a|b");
  EXPECT_EQ(PathJoin("a<b", ""), "a<b");
}

} // namespace
