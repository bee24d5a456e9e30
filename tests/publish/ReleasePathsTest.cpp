// The path rules of the publishing tool: relative paths made plain, names
// Windows can store, and addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ArchiveFiles.h"
#include "publish/Release.h"
#include "publish/ReleasePaths.h"

namespace {

using namespace publish;

// Checks the path rules with tables of inputs and expected results. Together they follow a file
// name through publishing: a path from the description is normalized to forward slashes, tested
// for names that Windows or the downloader would not keep, and turned into an encoded address and
// a backslashed local path. Refusals must come with a reason, and names shown in reports must not
// break a line. The last test covers the wildcard patterns that select files.
TEST(ReleasePaths, RelativePathsAreMadePlainOrRefused) {
  struct Case {
    const char *text;
    const char *normal; // nullptr: refused
  };
  // Both kinds of slash separate names, and empty or "." segments drop out, so lib//./core.dll
  // becomes lib/core.dll. A path with nothing left is refused. So is c:x.exe, which has no slash
  // after the colon but still names a drive.
  const Case cases[] = {
      {"Sample.exe", "Sample.exe"},
      {"lib\\core.dll", "lib/core.dll"},
      {"lib//./core.dll", "lib/core.dll"},
      {"./doc/", "doc"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"", nullptr},
      {".", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"C:\\App\\x.exe", nullptr},
      {"c:x.exe", nullptr},
      {"../x", nullptr},
      {"lib/../../x", nullptr},
      {"lib/../x", nullptr}, // no climbing at all, also when it comes back
  };
  for (const Case &c : cases) {
    std::string out, why;
    const bool ok = NormalizeRelativePath(c.text, out, why);
    EXPECT_EQ(ok, c.normal != nullptr) << c.text << ": " << why;
    // The output is compared for accepted paths alone. A refused path owes a reason instead.
    if (ok) {
      EXPECT_EQ(out, c.normal) << c.text;
    } else {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

TEST(ReleasePaths, NamesWindowsCannotStoreAreRefused) {
  struct Case {
    const char *path;
    bool portable;
  };
  // Device names are judged by the part before the first dot, without regard to case or to blanks
  // before that dot. They end in a single digit, so com10.txt passes, while the superscript ¹ (C2
  // B9) counts as a digit. C0 AF is an overlong slash and ED A0 80 a surrogate, neither valid
  // UTF-8. The literals split before a "b" because that letter would otherwise be read as part of
  // the hex escape.
  const Case cases[] = {
      {"lib/core.dll", true},     {"日本語/説明.txt", true}, {"a b/c d.txt", true},   {"CONFIG.SYS", true},
      {"com10.txt", true},        {"a:b.txt", false},      {"what?.txt", false},    {"a*b", false},
      {"x|y", false},             {"q\"uote", false},      {"less<", false},        {"trailing.", false},
      {"blank /x", false},        {"CON", false},          {"lib/nul.txt", false},  {"COM1.log", false},
      {"LPT9", false},            {"tab\there", false},    {"back\\slash", false},
      // What the downloader refuses in an archive refuses a name here too.
      {"COM0.txt", false},        {"lpt0", false},         {"CONIN$", false},       {"conout$.log", false},
      {"CON .txt", false},        {"COM\xc2\xb9", false}, {"COMX.txt", true},      {"CONIN.txt", true},
      // Line breaks and other control characters of any kind, and what XML cannot carry.
      {"a\nb.txt", false},        {"a\rb.txt", false},     {"x\x7fy.txt", false},   {"a\xc2\x85" "b.txt", false},
      {"a\xe2\x80\xa8" "b", false},  {"a\xef\xbf\xbe", false},  {"a\xc2\xa0" "b.txt", true},
      // Bytes that are not UTF-8 would arrive under another name.
      {"caf\xe9.txt", false},     {"caf\xef\xbf\xbd.txt", false},     {"\xc0\xaf.txt", false},  {"\xed\xa0\x80.txt", false},
  };
  for (const Case &c : cases) {
    std::string why;
    // ShownName keeps the test's own output readable for the names with control characters or
    // broken bytes.
    EXPECT_EQ(IsPortablePath(c.path, why), c.portable) << ShownName(c.path) << ": " << why;
    if (!c.portable) {
      EXPECT_FALSE(why.empty());
      // The reason names the file in a form that keeps the report's lines whole.
      EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << why;
    }
  }
}

// The publishing tool never takes a name that the downloader would refuse in
// an archive: one rule for both (platform::IsAllowedEntrySegment).
TEST(ReleasePaths, EveryNameTheExpanderRefusesIsRefused) {
  std::vector<std::string> names = {"CON", "con.txt", "NUL.tar.gz", "AUX ", "PRN.", "COM1", "COM9.x", "LPT0",
                                    "COM\xc2\xb2", "LPT\xc2\xb3.txt", "CONIN$", "CONOUT$.x", "a:b", "a*b", "a?b",
                                    "a\"b", "a<b", "a>b", "a|b", "dot.", "blank ", "...", "CON .x"};
  // Adds the 31 control characters from 0x01 to 0x1F, each in the middle of a name so that no rule
  // about name endings can be what refuses it.
  for (char c = 1; c < 0x20; ++c) names.push_back(std::string("x") + c + "y");
  for (const std::string &name : names) {
    // Confirms first that the expander refuses the name. If its rule is ever relaxed, the test
    // stops here, showing that the list needs a change and not the publishing tool.
    ASSERT_FALSE(platform::IsAllowedEntrySegment(name)) << ShownName(name);
    std::string why;
    EXPECT_FALSE(IsPortablePath(name, why)) << ShownName(name);
    // Every segment has to be checked: a forbidden name is just as bad for a folder in the middle
    // of a path.
    EXPECT_FALSE(IsPortablePath("lib/" + name + "/x.dll", why)) << ShownName(name);
  }
}

TEST(ReleasePaths, LocalPathsWithTwoPercentSignsAreRefused) {
  std::string why;
  EXPECT_TRUE(IsPublishablePath("100%.txt", why)) << why;
  EXPECT_TRUE(IsPublishablePath("doc/50% off.txt", why)) << why;
  // The two signs need not stand in one segment. In a%b/c%d.txt the text between them, b/c, could
  // be read as a variable's name, so the whole path is searched. A single sign, as in 100%.txt,
  // cannot form a reference.
  for (const char *path : {"%USERNAME%.txt", "doc/%APPDATA%/x.txt", "a%b/c%d.txt", "%ZOVPRG%", "%%"}) {
    EXPECT_FALSE(IsPublishablePath(path, why)) << path;
    EXPECT_NE(why.find("expands %NAME%"), std::string::npos) << why;
  }
  EXPECT_FALSE(IsPublishablePath("a\nb.txt", why)); // the character rules first
}

TEST(ReleasePaths, NamesAreShownSoThatNoNameBreaksALine) {
  EXPECT_EQ(ShownName("lib/core.dll"), "lib/core.dll");
  EXPECT_EQ(ShownName("C:\\x.exe"), "C:\\x.exe");
  EXPECT_EQ(ShownName("\xe6\x97\xa5.txt"), "\xe6\x97\xa5.txt");
  EXPECT_EQ(ShownName("a\nb.txt"), "\"a\\nb.txt\"");
  EXPECT_EQ(ShownName("a\r\tb"), "\"a\\r\\tb\"");
  EXPECT_EQ(ShownName("x\x7f\xc2\x85"), "\"x\\u007F\\u0085\"");
  EXPECT_EQ(ShownName("caf\xe9"), "\"caf\\xE9\"");
  EXPECT_EQ(ShownName("trailing "), "\"trailing \"");
  // A backslash is doubled once the name is quoted, though it does not cause quoting by itself, as
  // C:\x.exe above shows.
  EXPECT_EQ(ShownName("q\"uote\\"), "\"q\\\"uote\\\\\"");
  EXPECT_EQ(QuotedName("plain"), "\"plain\"");
}

TEST(ReleasePaths, AddressesAreEncodedAndDecodedBack) {
  struct Case {
    const char *path;
    const char *url;
  };
  // A percent sign must itself be escaped, or 100%.txt would not decode back. Characters that
  // would end the path, # and ?, are escaped too, and so is &, while slashes stay as separators.
  const Case cases[] = {
      {"Sample.zip", "Sample.zip"},
      {"doc/read me.txt", "doc/read%20me.txt"},
      {"100%.txt", "100%25.txt"},
      {"a#b?c.txt", "a%23b%3Fc.txt"},
      {"日本.txt", "%E6%97%A5%E6%9C%AC.txt"},
      {"keep-._~!$'()*+,;=:@.txt", "keep-._~!$'()*+,;=:@.txt"},
      {"a&b.txt", "a%26b.txt"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EncodeUrlPath(c.path), c.url) << c.path;
    std::string back, why;
    // Each address is decoded again, so the two functions are held to being exact inverses for
    // these names.
    ASSERT_TRUE(DecodeUrlPath(c.url, back, why)) << c.url << ": " << why;
    EXPECT_EQ(back, c.path);
  }
}

TEST(ReleasePaths, AddressesThatNameNoFileOfTheFolderAreRefused) {
  // An address must name one file below the base. Queries and fragments are refused, as are broken
  // escapes, climbing, and escapes that would put a slash or a NUL into a name.
  for (const char *url : {"a.txt?x=1", "a.txt#top", "%zz", "a%2Fb", "a%00b", "../x", "a/%2E%2E/../x", "a\\b", "%"}) {
    std::string path, why;
    EXPECT_FALSE(DecodeUrlPath(url, path, why)) << url << " gave " << path;
  }
  std::string path, why;
  ASSERT_TRUE(DecodeUrlPath("/lib/a.dll", path, why)) << why; // joined to the base as "lib/a.dll" is
  EXPECT_EQ(path, "lib/a.dll");
  EXPECT_TRUE(IsAbsoluteUrl("https://cdn.example/x.zip"));
  EXPECT_FALSE(IsAbsoluteUrl("HTTP://cdn.example/x.zip")); // the downloader joins it as relative
}

TEST(ReleasePaths, DocumentPathsUseBackslashes) {
  EXPECT_EQ(DocumentPath("lib/sub/core.dll"), "lib\\sub\\core.dll");
  EXPECT_EQ(FolderOf("lib/sub/core.dll"), "lib/sub");
  // A path without a slash has the empty folder, so a file at the top needs no special case.
  EXPECT_EQ(FolderOf("core.dll"), "");
  EXPECT_EQ(LastSegment("lib/sub/core.dll"), "core.dll");
}

TEST(ReleasePatterns, PathsFoldersAndWildcards) {
  struct Case {
    const char *pattern;
    const char *path;
    bool match;
  };
  const Case cases[] = {
      {"Sample.exe", "Sample.exe", true},
      {"Sample.exe", "Sample.exe.bak", false},
      {"lib", "lib/core.dll", true},           // a folder takes every file below it
      {"lib", "lib/sub/x.dll", true},
      {"lib", "library.txt", false},
      {"lib/*.dll", "lib/core.dll", true},
      {"lib/*.dll", "lib/sub/core.dll", false}, // "*" stays within one name
      {"lib/**/*.dll", "lib/core.dll", true},   // "**" may stand for no folder
      {"lib/**/*.dll", "lib/a/b/core.dll", true},
      {"**", "any/thing/at/all.txt", true},
      {"**/*.txt", "top.txt", true},
      {"doc/read??.txt", "doc/readme.txt", true},
      {"doc/read??.txt", "doc/read.txt", false},
      {"*", "top.txt", true},
      {"*", "lib/core.dll", false},
      {"*.*", ".hidden", true},
  };
  for (const Case &c : cases) EXPECT_EQ(PatternMatches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

} // namespace
