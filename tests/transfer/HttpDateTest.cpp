#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/TimeZoneControl.h"
#include "transfer/HttpDate.h"

using namespace std::chrono;
using platform::LocalDateTime;
using platform::UtcDateTime;

namespace {

LocalDateTime Local(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return LocalDateTime(local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s});
}

UtcDateTime Utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return UtcDateTime(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s});
}

// Tokyo has no daylight saving: nine hours ahead of UTC all year.
// Where the process cannot choose its zone (Windows, and Wine, whose zone is
// the prefix's), the test runs only when the system zone is Tokyo's.
bool InTokyo() {
  return testsupport::UseTimeZone("JST-9") ||
         platform::UtcToLocal(Utc(1994, 11, 6, 8, 49, 37)) == Local(1994, 11, 6, 17, 49, 37);
}

// A parse that is not understood gives the current local time.
void ExpectNow(const std::string &text) {
  const auto before = floor<seconds>(platform::NowLocal());
  const LocalDateTime parsed = ParseHttpDate(text);
  const auto after = platform::NowLocal();
  EXPECT_GE(parsed, before) << text;
  EXPECT_LE(parsed, after) << text;
}

} // namespace

TEST(HttpDate, FormatsLocalTimeAsGmtInTokyo) {
  if (!InTokyo()) GTEST_SKIP() << "the system's time zone is not nine hours ahead of UTC";
  EXPECT_EQ(FormatHttpDate(Local(1994, 11, 6, 17, 49, 37)), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The day before in GMT, and milliseconds dropped.
  EXPECT_EQ(FormatHttpDate(Local(2024, 3, 1, 8, 5, 9) + milliseconds(999)), "Thu, 29 Feb 2024 23:05:09 GMT");
}

TEST(HttpDate, ParsesToLocalTimeInTokyo) {
  if (!InTokyo()) GTEST_SKIP() << "the system's time zone is not nine hours ahead of UTC";
  struct Case {
    const char *text;
    LocalDateTime expected;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", Local(1994, 11, 6, 17, 49, 37)},
      {"Sun, 06 nov 1994 08:49:37 GMT", Local(1994, 11, 6, 17, 49, 37)},
      {"Sun, 06 NOV 1994 08:49:37 GMT", Local(1994, 11, 6, 17, 49, 37)},
      {"Fri, 31 Dec 1999 23:59:59 GMT", Local(2000, 1, 1, 8, 59, 59)},
      // The day name and the zone text are not looked at.
      {"Xyz, 06 Nov 1994 08:49:37 UTC", Local(1994, 11, 6, 17, 49, 37)},
  };
  for (const auto &c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.expected) << c.text;
}

TEST(HttpDate, FollowsDaylightSavingOfTheDate) {
  if (!testsupport::UseTimeZone("CET-1CEST,M3.5.0,M10.5.0/3")) GTEST_SKIP() << "the time zone is the system's";
  EXPECT_EQ(FormatHttpDate(Local(2023, 7, 1, 12, 0, 0)), "Sat, 01 Jul 2023 10:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(Local(2023, 1, 1, 12, 0, 0)), "Sun, 01 Jan 2023 11:00:00 GMT");
  EXPECT_EQ(ParseHttpDate("Sat, 01 Jul 2023 10:00:00 GMT"), Local(2023, 7, 1, 12, 0, 0));
  EXPECT_EQ(ParseHttpDate("Sun, 01 Jan 2023 11:00:00 GMT"), Local(2023, 1, 1, 12, 0, 0));
}

TEST(HttpDate, RoundTripsInTheSystemZone) {
  // Whatever zone the system reports (under Wine, the prefix's).
  for (const auto &utc : {Utc(1994, 11, 6, 8, 49, 37), Utc(2021, 6, 15, 0, 0, 0), Utc(2038, 1, 19, 3, 14, 8)}) {
    const std::string text = FormatHttpDate(platform::UtcToLocal(utc));
    EXPECT_EQ(ParseHttpDate(text), platform::UtcToLocal(utc)) << text;
  }
  EXPECT_EQ(FormatHttpDate(platform::UtcToLocal(Utc(1994, 11, 6, 8, 49, 37))), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpDate, TextThatIsNotUnderstoodGivesNow) {
  for (const char *text : {
           "",
           "Sunday, 06-Nov-94 08:49:37 GMT", // RFC 850
           "Sun Nov  6 08:49:37 1994",       // asctime
           "Sun, 06 Nov 1994 08:49 GMT",     // too few parts
           "Sun, 06 Xyz 1994 08:49:37 GMT",  // no such month
           "Sun, 31 Feb 1994 08:49:37 GMT",  // no such day
           "Sun, 06 Nov 1994 24:00:00 GMT",
           "Sun, 06 Nov 1994 08:60:00 GMT",
           "Sun, 06 Nov 1994 08:49:61 GMT",
           "Sun, 6x Nov 1994 08:49:37 GMT",
           "Sun, 06 Nov 1994 08:49:-1 GMT",
           "garbage",
       })
    ExpectNow(text);
}
