// Release versions as the publishing tool checks, orders and stamps them.
#include <gtest/gtest.h>

#include "base/SysUtils.h"
#include "platform/CodePage.h"
#include "publish/ReleaseVersion.h"

namespace {

using namespace publish;

// Checks how release versions are recognized, ordered and stored. Two spellings exist, a long one
// with a four-digit year and a short one with two digits, and both may end in a letter mark.
// StampBytes writes a version as a small INI text in the machine's ANSI code page, and IniValue
// reads it back. The tests for stamps therefore depend on what that code page can hold.
TEST(ReleaseVersion, TheLongAndTheShortFormAreVersions) {
  struct Case {
    const char *text;
    bool version;
  };
  // Digits are counted strictly: two for the month, and two or four for the year, depending on the
  // form. Months run from 01 to 12, and the year 0000 is refused.
  const Case cases[] = {
      {"2019年04月版B", true},  {"2019年04月版", true},   {"2000年01月版", true}, {"第98.04版A", true},
      {"第07.10版", true},      {"2019年12月版AA", true}, {"", false},           {"2019年4月版", false},
      {"19年04月版", false},    {"2019-04", false},       {"20AB年04月版", false}, {"2019年13月版", false},
      {"2019年00月版", false},  {"第98.4版", false},      {"第9A.04版", false},   {"0000年01月版", false},
      {"v1.2.3", false},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_EQ(IsReleaseVersion(c.text, why), c.version) << c.text << ": " << why;
    if (!c.version) {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

TEST(ReleaseVersion, OrderedByYearMonthAndMark) {
  struct Case {
    const char *a, *b;
    int order;
  };
  // Short years are widened before comparing: 98 becomes 1998 and so sorts before 2000, and 07
  // equals 2007. With the same month, no mark comes before any mark and A before AA. Text that is
  // no version sorts below a real one.
  const Case cases[] = {
      {"2019年04月版B", "2019年04月版", 1},  {"2019年04月版B", "2019年04月版C", -1},
      {"2019年04月版B", "2019年05月版", -1}, {"2019年04月版", "2019年04月版", 0},
      {"第98.04版A", "2000年01月版", -1},    {"第07.10版", "2007年10月版", 0},
      {"2019年04月版B", "2019年04月版a", -1}, // by code unit: B before a
      {"2019年04月版A", "2019年04月版AA", -1},
      {"no version", "2000年01月版", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CompareReleaseVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    // The swapped call must give the opposite sign, so that sorting does not depend on the order
    // of the arguments.
    EXPECT_EQ(CompareReleaseVersions(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
}

TEST(ReleaseVersion, TheStampIsAnIniTextInTheAnsiCodePage) {
  const std::string version = "2019年04月版B";
  const std::string expected = "[INFO]\r\nVersion=" + version + "\r\n";
  const std::string name = platform::AnsiCodePageName();
  // A round trip shows whether this machine's code page can hold the Japanese characters. The
  // outcome picks which half of the test applies.
  if (platform::AnsiToUtf8(platform::Utf8ToAnsi(expected)) != expected) {
    // A stamp of question marks would be no version: refused.
    EXPECT_THROW(StampBytes(version), Exception) << name;
    return;
  }
  const std::string bytes = StampBytes(version);
  EXPECT_EQ(bytes, platform::Utf8ToAnsi(expected));
  EXPECT_EQ(platform::AnsiToUtf8(bytes), expected);
  if (name == "932") {
    // 年 is 0x94 0x4E in Shift_JIS.
    EXPECT_NE(bytes.find("\x94\x4E"), std::string::npos);
  }
  EXPECT_EQ(IniValue(bytes, "INFO", "Version"), version);
}

TEST(ReleaseVersion, StampNamesFollowTheArchive) {
  // The folder is dropped and just the last extension is replaced, so bin\core.1.zip gives
  // core.1.VER.
  EXPECT_EQ(StampNameOf("Sample.zip"), "Sample.VER");
  EXPECT_EQ(StampNameOf("bin\\core.1.zip"), "core.1.VER");
  EXPECT_EQ(StampNameOf("noext"), "noext.VER");
}

TEST(IniText, ValuesBySectionAndKeyWithoutRegardToCase) {
  // Blanks around section names, keys and values are ignored, and so are quotes around a value.
  // The first Version in a section wins over the second. The text has two INFO sections, and Only
  // stands in the later one.
  const std::string text = platform::Utf8ToAnsi(
      "; a comment\r\n[Other]\r\nVersion=wrong\r\n[ info ]\r\n  version = 2019年04月版B  \r\n"
      "Version=second\r\n[INFO]\r\nOnly=later\r\n[Quoted]\r\nVersion=\"第98.04版A\"\r\n");
  EXPECT_EQ(IniValue(text, "INFO", "Version"), "2019年04月版B");
  // The first matching section answers, as the library's ReadString does.
  EXPECT_EQ(IniValue(text, "info", "ONLY"), std::nullopt);
  EXPECT_EQ(IniValue(text, "Other", "Version"), "wrong");
  EXPECT_EQ(IniValue(text, "Quoted", "Version"), "第98.04版A");
  EXPECT_EQ(IniValue(text, "INFO", "Missing"), std::nullopt);
  EXPECT_EQ(IniValue(text, "Nowhere", "Version"), std::nullopt);
  EXPECT_EQ(IniValue("", "INFO", "Version"), std::nullopt);
  // A key with an empty value gives an empty string, which differs from the nullopt of a missing
  // key.
  EXPECT_EQ(IniValue("[INFO]\nVersion=\n", "INFO", "Version"), "");
}

} // namespace
