// Release versions: both text forms, the century of the short form,
// printing, ordering and the conversion error.
#include "common/aaVer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/SysUtils.h"

namespace {

struct Parsed {
  const char *text;
  int32_t year;
  int32_t month;
  const char *release;
  const char *longForm;
  const char *shortForm;
};

TEST(TaaVersion, ParsesBothFormsAndPrintsThemAgain) {
  const Parsed cases[] = {
      {"2000年01月版", 2000, 1, "", "2000年01月版", "第00.01版"},
      {"2019年04月版B", 2019, 4, "B", "2019年04月版B", "第19.04版B"},
      {"2019年12月版AA", 2019, 12, "AA", "2019年12月版AA", "第19.12版AA"},
      {"第98.04版A", 1998, 4, "A", "第98.04版A", "第98.04版A"},
      {"第07.10版", 2007, 10, "", "2007年10月版", "第07.10版"},
      {"第79.01版", 2079, 1, "", "2079年01月版", "第79.01版"},
      {"第80.01版", 1980, 1, "", "第80.01版", "第80.01版"},
      // Trailing blanks after the release mark are dropped, other text kept.
      {"2019年04月版B  ", 2019, 4, "B", "2019年04月版B", "第19.04版B"},
      {"2019年04月版 B", 2019, 4, " B", "2019年04月版 B", "第19.04版 B"},
      {"2019年04月版β版", 2019, 4, "β版", "2019年04月版β版", "第19.04版β版"},
      // Leading blanks of a number are read as the maker's runtime reads them.
      {"2019年 4月版", 2019, 4, "", "2019年04月版", "第19.04版"},
  };
  for (const Parsed &c : cases) {
    SCOPED_TRACE(c.text);
    const TaaVersion v = TaaVersion::CreateFromVersionString(c.text);
    EXPECT_TRUE(v.IsGoodVersion());
    EXPECT_EQ(v.VersionYYYY(), c.year);
    EXPECT_EQ(v.VersionMM(), c.month);
    EXPECT_EQ(v.ReleaseNo(), c.release);
    EXPECT_EQ(v.VersionString(), c.longForm);
    EXPECT_EQ(v.DosVersionString(), c.shortForm);
    EXPECT_EQ(v.DispVersionString(), c.longForm);
  }
}

TEST(TaaVersion, TextInNeitherFormHoldsNoVersion) {
  const char *const texts[] = {"",
                               "2019年4月版",   // one-digit month
                               "2019/04",
                               "v2.1",
                               "第9.04版",
                               "2019年04月",
                               "0000年04月版",  // year 0
                               "    年  月版",  // what a value without a version prints
                               "第  .  版",
                               "\xEF\xBB\xBF" "2019年04月版"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    const TaaVersion v = TaaVersion::CreateFromVersionString(text);
    EXPECT_FALSE(v.IsGoodVersion());
    EXPECT_EQ(v.VersionString(), "    年  月版");
    EXPECT_EQ(v.DosVersionString(), "第  .  版");
    EXPECT_LT(v.Compare(TaaVersion::CreateFromVersionString("第80.01版")), 0);
  }
}

TEST(TaaVersion, MonthZeroIsNoVersionAlthoughTheFormIsRight) {
  const TaaVersion v = TaaVersion::CreateFromVersionString("2019年00月版");
  EXPECT_FALSE(v.IsGoodVersion());
  EXPECT_EQ(v.VersionYYYY(), 2019);
  EXPECT_EQ(v.VersionString(), "    年  月版");
  EXPECT_EQ(v.DosVersionString(), "第  .  版");
}

TEST(TaaVersion, NonNumericYearOrMonthIsTheConversionError) {
  const std::pair<const char *, const char *> cases[] = {
      {"20AB年04月版", "'20AB' は整数ではありません"},
      {"2019年0X月版", "'0X' は整数ではありません"},
      {"20AB年0X月版", "'20AB' は整数ではありません"}, // the year comes first
      {"第9A.04版", "'199A' は整数ではありません"},
      {"第98.0Z版", "'0Z' は整数ではありません"},
      {"第A8.04版", "'19A8' は整数ではありません"}, // "A" is above "8": the 1900s
      {"2019年4X月版", "'4X' は整数ではありません"},
      {"２０１９年０４月版", "'２０１９' は整数ではありません"}, // full-width digits
  };
  for (const auto &[text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      TaaVersion::CreateFromVersionString(text);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

TEST(TaaVersion, CenturyOfTheShortFormFollowsTheFirstDigit) {
  for (int yy = 0; yy < 100; ++yy) {
    const std::string two = (yy < 10 ? "0" : "") + std::to_string(yy);
    const TaaVersion v = TaaVersion::CreateFromVersionString("第" + two + ".06版");
    EXPECT_EQ(v.VersionYYYY(), yy < 80 ? 2000 + yy : 1900 + yy) << two;
  }
}

TEST(TaaVersion, OrdersByYearMonthThenReleaseMarkCodeUnits) {
  auto cmp = [](const char *a, const char *b) {
    return TaaVersion::CreateFromVersionString(a).Compare(TaaVersion::CreateFromVersionString(b));
  };
  EXPECT_EQ(cmp("2019年04月版B", "2019年04月版"), 1);
  EXPECT_EQ(cmp("2019年04月版B", "2019年04月版C"), -1);
  EXPECT_EQ(cmp("2019年04月版B", "2019年05月版"), -1);
  EXPECT_EQ(cmp("2019年04月版B", "2019年04月版B"), 0);
  EXPECT_EQ(cmp("2020年01月版", "2019年12月版Z"), 1);
  EXPECT_EQ(cmp("2019年04月版", "2019年04月版A"), -1);
  EXPECT_EQ(cmp("2019年04月版A", "2019年04月版AA"), -1);
  EXPECT_EQ(cmp("2019年04月版AA", "2019年04月版B"), -1);
  EXPECT_EQ(cmp("2019年04月版B", "2019年04月版a"), -1); // case-sensitive
  // By UTF-16 code unit: U+FF21 (full-width A) is below U+1F600 as UTF-8 bytes
  // would order them, above as the surrogate D83D of UTF-16.
  EXPECT_EQ(cmp("2019年04月版\xEF\xBC\xA1", "2019年04月版\xF0\x9F\x98\x80"), 1);
  EXPECT_EQ(cmp("第98.04版A", "2000年01月版"), -1);
  EXPECT_EQ(cmp("第98.04版", "1998年04月版"), 0); // one version in both forms
}

TEST(TaaVersion, CompactFormAndAssignAndClear) {
  TaaVersion v("201904B");
  EXPECT_EQ(v.VersionString(), "2019年04月版B");
  v.SetVersion("20190");
  EXPECT_FALSE(v.IsGoodVersion());
  v.SetVersion("202311 \t ");
  EXPECT_EQ(v.VersionString(), "2023年11月版");

  TaaVersion source = TaaVersion::CreateFromVersionString("第98.04版A");
  source.SetDispVersionString("1998 spring");
  TaaVersion copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Compare(source), 0);
  EXPECT_EQ(copy.DispVersionString(), "1998 spring");
  // A year the text forms cannot carry survives the copy.
  TaaVersion far("197504");
  copy.Assign(far);
  EXPECT_EQ(copy.VersionYYYY(), 1975);
  copy.Clear();
  EXPECT_FALSE(copy.IsGoodVersion());
  EXPECT_EQ(copy.DispVersionString(), "    年  月版");
}

TEST(TaaVersion, ShortFormWriterSkipsTheFixedCharacterTests) {
  TaaVersion v;
  v.SetDosVersionString("X98-04-A");
  EXPECT_EQ(v.VersionYYYY(), 1998);
  EXPECT_EQ(v.VersionMM(), 4);
  EXPECT_EQ(v.ReleaseNo(), "A");
  v.SetDosVersionString("");
  EXPECT_FALSE(v.IsGoodVersion());
  // A year below 1000 keeps its place in four columns.
  TaaVersion early("099912");
  EXPECT_EQ(early.DosVersionString(), "第99.12版");
  TaaVersion wide("123412");
  EXPECT_EQ(wide.VersionString(), "第34.12版");
}

} // namespace
