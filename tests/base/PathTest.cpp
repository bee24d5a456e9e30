/*
 * Checks the textual path rules for Windows and POSIX side by side. Nearly every call names its
 * style, so both sets of rules are tested on either platform; the last test alone relies on the
 * native default. The tests are mostly tables run through one loop, whose failure message gives
 * the style and the input.
 */
#include "base/Path.h"

#include <gtest/gtest.h>

#include <string>

#include "base/SysUtils.h"

namespace {

using path::Style;
constexpr Style W = Style::Windows;
constexpr Style P = Style::Posix;

const char *Name(Style s) { return s == W ? "windows" : "posix"; }

// Tables for functions that take a single path leave b empty.
struct Case2 {
  Style style;
  std::string a, b, expected;
};

// If the first part ends with a separator none is added, and an existing one is not rewritten:
// "C:\A/" and "B" give "C:\A/B". Otherwise the style's own separator goes in, even after
// "/opt/app" in Windows style. A rooted second part replaces the first. The colon of "C:" counts
// as a separator on Windows, hence "C:B", but on POSIX it is plain text, hence "C:/B".
TEST(Path, JoinPutsOneSeparatorAndKeepsRootedNames) {
  const Case2 cases[] = {
      {W, "C:\\A", "B", "C:\\A\\B"},
      {W, "C:\\A\\", "B", "C:\\A\\B"},
      {W, "C:\\A/", "B", "C:\\A/B"},
      {W, "C:\\A", "D:\\B", "D:\\B"},
      {W, "C:\\A", "\\B", "\\B"},
      {W, "C:\\A", "/B", "/B"},
      {W, "C:\\A", "\\\\?\\D:\\B", "\\\\?\\D:\\B"},
      {W, "C:", "B", "C:B"},
      {W, "", "B", "B"},
      {W, "C:\\A", "", "C:\\A"},
      {W, "C:\\A", "日本語\\ファイル.txt", "C:\\A\\日本語\\ファイル.txt"},
      {P, "/opt/app", "x.ini", "/opt/app/x.ini"},
      {P, "/opt/app/", "x.ini", "/opt/app/x.ini"},
      {P, "/opt/app", "/etc/x.ini", "/etc/x.ini"},
      // A "\" is an ordinary character of a Linux name; only FromDocument reads it as "/".
      {P, "/opt/a\\b", "x", "/opt/a\\b/x"},
      {P, "/opt", "\\x", "/opt/\\x"},
      {P, "C:", "B", "C:/B"},
      {P, "", "", ""},
      {W, "", "", ""},
      {W, "/opt/app", "x.ini", "/opt/app\\x.ini"},
      {W, "/opt/a\\b", "x.ini", "/opt/a\\b\\x.ini"},
      // Windows separators, drives and long-path prefixes are plain text on Linux.
      {P, "C:\\A\\", "B", "C:\\A\\/B"},
      {P, "C:\\A", "D:\\B", "C:\\A/D:\\B"},
      {P, "C:\\A", "\\\\?\\D:\\B", "C:\\A/\\\\?\\D:\\B"},
      {P, "/opt/app/", "sub\\x.ini", "/opt/app/sub\\x.ini"},
      {P, "C:\\A", "日本語\\ファイル.txt", "C:\\A/日本語\\ファイル.txt"},
  };
  for (const auto &c : cases) EXPECT_EQ(path::Join(c.a, c.b, c.style), c.expected) << Name(c.style) << " " << c.a << " + " << c.b;
}

TEST(Path, JoinRefusesForbiddenCharactersInEitherStyle) {
  for (const Style s : {W, P}) {
    // The first pair is spelled out because the list's element type is deduced from it. The last
    // one has a name that is rooted on Windows: it is refused as well, so the character check must
    // come before a rooted name is returned alone.
    for (const auto &[folder, name] : {std::pair<std::string, std::string>{"C:\\A<", "B"}, {"/a", "b>"}, {"/a", "a|b"},
                                       {"/\"a\"", "b"}, {"/a", "b\tc"}, {"/a", std::string("b\x1f", 2)}, {"C:\\A", "\\B|"}}) {
      try {
        path::Join(folder, name, s);
        // Without this a Join that throws nothing would pass unnoticed.
        ADD_FAILURE() << Name(s) << ": no error for " << folder << " + " << name;
      } catch (const EArgumentException &e) {
        EXPECT_STREQ(e.what(), "パスに無効な文字が含まれています");
      }
    }
  }
}

TEST(Path, JoinsAnEmptyPartBeforeTheCharacterCheck) {
  // An empty part makes Join return the other one as it is, so "a|b" comes back although it would
  // be refused behind a folder. Moving the character check to the front of Join would break this.
  for (const Style s : {W, P}) {
    EXPECT_EQ(path::Join("", "a|b", s), "a|b") << Name(s);
    EXPECT_EQ(path::Join("a<b", "", s), "a<b") << Name(s);
  }
}

TEST(Path, RootedAbsoluteAndSeparators) {
  struct Case {
    Style style;
    std::string text;
    bool rooted, absolute, endsWithSeparator;
  };
  // Rooted and absolute differ for "/x" in Windows style, which is rooted but not absolute; in
  // POSIX style a leading "/" decides both. "C:" ends with a separator because the colon counts as
  // one, which is also why Join adds nothing after it.
  const Case cases[] = {
      {W, "C:\\x", true, true, false},   {W, "C:", true, true, true},         {W, "\\x", true, true, false},
      {W, "/x", true, false, false},     {W, "\\\\srv\\s", true, true, false}, {W, "\\\\?\\C:\\", true, true, true},
      {W, ".", false, false, false},     {W, "x\\", false, false, true},      {W, "x/", false, false, true},
      {W, "", false, false, false},      {P, "/x", true, true, false},        {P, "\\x", false, false, false},
      {P, "C:\\x", false, false, false}, {P, "x/", false, false, true},       {P, "x\\", false, false, false},
      {P, ".", false, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(path::IsRooted(c.text, c.style), c.rooted) << Name(c.style) << " " << c.text;
    EXPECT_EQ(path::IsAbsolute(c.text, c.style), c.absolute) << Name(c.style) << " " << c.text;
    EXPECT_EQ(path::EndsWithSeparator(c.text, c.style), c.endsWithSeparator) << Name(c.style) << " " << c.text;
  }
}

TEST(Path, ResolveJoinsOnlyRelativePaths) {
  const Case2 cases[] = {
      {W, "C:\\App", "bin\\x.dll", "C:\\App\\bin\\x.dll"},
      {W, "C:\\App", "D:\\y.dll", "D:\\y.dll"},
      {W, "C:\\App", "\\y.dll", "\\y.dll"},
      {W, "C:\\App\\", "x.dll", "C:\\App\\x.dll"},
      // "/y" is relative by the rule, and the join then keeps it as it stands.
      {W, "C:\\App", "/y.dll", "/y.dll"},
      {P, "/opt/app", "bin/x", "/opt/app/bin/x"},
      {P, "/opt/app", "/etc/x", "/etc/x"},
  };
  // An absolute second path comes back unchanged. "\y.dll" counts as absolute on Windows, so it
  // does not gain the drive of the base folder.
  for (const auto &c : cases) EXPECT_EQ(path::Resolve(c.a, c.b, c.style), c.expected) << Name(c.style) << " " << c.b;
}

TEST(Path, DirectoryOfDropsTheNameAndKeepsARootWhole) {
  // The separator goes with the name unless it belongs to the root: "C:\Haulgate.exe" gives "C:\",
  // since "C:" alone would mean the current folder of that drive. A share is left without one, as
  // "\\srv\share". Text with no separator of its style has no folder and gives an empty string, as
  // "C:\App\Haulgate.exe" does on POSIX.
  const Case2 cases[] = {
      {W, "C:\\App\\Haulgate.exe", "", "C:\\App"},
      {W, "C:\\Haulgate.exe", "", "C:\\"},
      {W, "\\\\?\\D:\\Haulgate.exe", "", "\\\\?\\D:\\"},
      {W, "\\\\srv\\share\\Haulgate.exe", "", "\\\\srv\\share"},
      {W, "C:Haulgate.exe", "", "C:"},
      {W, "\\Haulgate.exe", "", "\\"},
      {W, "C:\\App/sub/x", "", "C:\\App/sub"},
      {W, "Haulgate.exe", "", ""},
      {P, "/opt/app/haulgate", "", "/opt/app"},
      {P, "/haulgate", "", "/"},
      {P, "/opt/a\\b/haulgate", "", "/opt/a\\b"},
      {P, "C:\\App\\Haulgate.exe", "", ""},
      {P, "haulgate", "", ""},
      {P, "", "", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(path::DirectoryOf(c.a, c.style), c.expected) << Name(c.style) << " " << c.a;
}

TEST(Path, ProgramFolderOfKeepsTheSeparatorAndDropsTheLongPathPrefix) {
  // Unlike DirectoryOf, the result ends so that a file name can be appended directly. The prefix
  // "\\?\" is dropped, and "\\?\UNC\srv" turns into "\\srv", because a share needs its two leading
  // backslashes back. On POSIX the prefix is ordinary text, and "\\?\C:\x" is a bare name without
  // a folder.
  const Case2 cases[] = {
      {W, "C:\\Apps\\Haulkit.exe", "", "C:\\Apps\\"},
      {W, "\\\\?\\C:\\Apps\\Haulkit.exe", "", "C:\\Apps\\"},
      {W, "\\\\?\\UNC\\srv\\share\\Apps\\Haulkit.exe", "", "\\\\srv\\share\\Apps\\"},
      {W, "\\\\srv\\share\\Haulkit.exe", "", "\\\\srv\\share\\"},
      {W, "C:Haulkit.exe", "", "C:"},
      {W, "Haulkit.exe", "", ""},
      {P, "/opt/app/haulkit", "", "/opt/app/"},
      {P, "/haulkit", "", "/"},
      {P, "/opt/odd\\name/haulkit", "", "/opt/odd\\name/"},
      {P, "\\\\?\\C:\\x", "", ""},
      {P, "", "", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(path::ProgramFolderOf(c.a, c.style), c.expected) << Name(c.style) << " " << c.a;
}

TEST(Path, WithoutTrailingSeparatorsKeepsRoots) {
  // A whole run of separators goes, but a root keeps its own: "C:\" must not shrink to "C:", nor
  // "/" to an empty string.
  const Case2 cases[] = {
      {W, "C:\\App\\\\", "", "C:\\App"}, {W, "C:\\", "", "C:\\"}, {W, "\\", "", "\\"}, {W, "C:\\App/", "", "C:\\App"},
      {P, "/opt/app//", "", "/opt/app"}, {P, "/", "", "/"},       {P, "/a\\", "", "/a\\"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(path::WithoutTrailingSeparators(c.a, c.style), c.expected) << Name(c.style) << " " << c.a;
}

TEST(Path, NameStemExtensionAndChangedExtension) {
  // stem and extension put together give name in every row; asVer is the whole path after its
  // extension is changed to ".VER".
  struct Case {
    Style style;
    std::string text, name, stem, extension, asVer;
  };
  // The extension starts at the last dot of the name, so "a.tar.gz" loses just ".gz", and the dot
  // in the folder "v1.2" does not count. A name without an extension gets the new one appended.
  // ".ini" is all extension with an empty stem, so it becomes ".VER".
  const Case cases[] = {
      {W, "C:\\App\\data.zip", "data.zip", "data", ".zip", "C:\\App\\data.VER"},
      {W, "C:\\App\\a.tar.gz", "a.tar.gz", "a.tar", ".gz", "C:\\App\\a.tar.VER"},
      {W, "C:\\Data\\App", "App", "App", "", "C:\\Data\\App.VER"},
      {W, "C:\\v1.2\\App", "App", "App", "", "C:\\v1.2\\App.VER"},
      {W, "C:x.ini", "x.ini", "x", ".ini", "C:x.VER"},
      {W, "sub/x.ini", "x.ini", "x", ".ini", "sub/x.VER"},
      {P, "/opt/data.zip", "data.zip", "data", ".zip", "/opt/data.VER"},
      {P, "/opt/a\\b.zip", "a\\b.zip", "a\\b", ".zip", "/opt/a\\b.VER"},
      {P, "/opt/.ini", ".ini", "", ".ini", "/opt/.VER"},
      {P, "haulkit", "haulkit", "haulkit", "", "haulkit.VER"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(path::FileName(c.text, c.style), c.name) << Name(c.style) << " " << c.text;
    EXPECT_EQ(path::Stem(c.text, c.style), c.stem) << Name(c.style) << " " << c.text;
    EXPECT_EQ(path::Extension(c.text, c.style), c.extension) << Name(c.style) << " " << c.text;
    EXPECT_EQ(path::ChangeExtension(c.text, ".VER", c.style), c.asVer) << Name(c.style) << " " << c.text;
  }
}

// The other functions take "\" as part of a name in POSIX style, so document text has to pass
// through here before it is joined or split.
TEST(Path, FromDocumentReadsBackslashesAsSeparatorsOnlyOnPosix) {
  EXPECT_EQ(path::FromDocument("doc\\readme.txt", P), "doc/readme.txt");
  EXPECT_EQ(path::FromDocument("doc\\readme.txt", W), "doc\\readme.txt");
  EXPECT_EQ(path::FromDocument("", P), "");
}

TEST(Path, NativeStyleIsThisTargets) {
  EXPECT_EQ(path::Separator(), path::NativeStyle() == W ? '\\' : '/');
  // Leaves out the style, so the default argument must agree with NativeStyle and Separator.
  EXPECT_EQ(path::Join("a", "b"), std::string("a") + path::Separator() + "b");
}

} // namespace
