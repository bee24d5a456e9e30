// The path rules of the publishing tool: relative paths made plain, names
// Windows can store, and addresses.
#include <gtest/gtest.h>

#include "publish/Release.h"
#include "publish/ReleasePaths.h"

namespace {

using namespace publish;

TEST(ReleasePaths, RelativePathsAreMadePlainOrRefused) {
  struct Case {
    const char *text;
    const char *normal; // nullptr: refused
  };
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
  const Case cases[] = {
      {"lib/core.dll", true},     {"日本語/説明.txt", true}, {"a b/c d.txt", true},   {"CONFIG.SYS", true},
      {"com10.txt", true},        {"a:b.txt", false},      {"what?.txt", false},    {"a*b", false},
      {"x|y", false},             {"q\"uote", false},      {"less<", false},        {"trailing.", false},
      {"blank /x", false},        {"CON", false},          {"lib/nul.txt", false},  {"COM1.log", false},
      {"LPT9", false},            {"tab\there", false},    {"back\\slash", false},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_EQ(IsPortablePath(c.path, why), c.portable) << c.path << ": " << why;
  }
}

TEST(ReleasePaths, AddressesAreEncodedAndDecodedBack) {
  struct Case {
    const char *path;
    const char *url;
  };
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
    ASSERT_TRUE(DecodeUrlPath(c.url, back, why)) << c.url << ": " << why;
    EXPECT_EQ(back, c.path);
  }
}

TEST(ReleasePaths, AddressesThatNameNoFileOfTheFolderAreRefused) {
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
