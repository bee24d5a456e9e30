/*
 * Converts between local date-times and the GMT date text of HTTP headers. Formatting goes from
 * local time to UTC, cuts it to whole seconds and splits it into day and time of day for the text.
 * Parsing cuts the text into tokens, takes them by position, checks the numbers and turns the UTC
 * result back into local time. Its failures all end in the current local time, so a caller gets no
 * sign of them.
 */
#include "transfer/HttpDate.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/Numbers.h"
#include "base/TextUtf.h"

namespace {

const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

} // namespace

std::string FormatHttpDate(platform::LocalDateTime localTime) {
  using namespace std::chrono;
  // floor rounds towards the past also before 1970, so the time of day left over is never
  // negative.
  const auto utc = floor<seconds>(platform::LocalToUtc(localTime));
  const auto day = floor<days>(utc);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{utc - day};
  const weekday wd{day};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDayNames[wd.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonthNames[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  return text;
}

platform::LocalDateTime ParseHttpDate(const std::string &text) {
  using namespace std::chrono;
  if (text.empty()) return platform::NowLocal();
  std::vector<std::string> tokens(1);
  for (char c : text) {
    // Each separator starts a new token, so the comma and blank after the weekday leave an empty
    // token 1: "Sun, 06 Nov 1994 08:49:37 GMT" gives "Sun", "", "06", "Nov", "1994", "08", "49",
    // "37", "GMT".
    if (c == ',' || c == ' ' || c == ':')
      tokens.emplace_back();
    else
      tokens.back() += c;
  }
  if (tokens.size() < 8) return platform::NowLocal();
  int dayNumber, yearNumber, hour, minute, second;
  if (!ParseDecimal(tokens[2], dayNumber) || !ParseDecimal(tokens[4], yearNumber) || !ParseDecimal(tokens[5], hour) ||
      !ParseDecimal(tokens[6], minute) || !ParseDecimal(tokens[7], second))
    return platform::NowLocal();
  const std::string monthName = AsciiUpper(tokens[3]);
  unsigned monthNumber = 0;
  for (unsigned i = 0; i < 12; ++i)
    if (monthName == kMonths[i]) monthNumber = i + 1;
  if (monthNumber == 0) return platform::NowLocal();
  if (yearNumber < 1 || yearNumber > 9999 || dayNumber < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return platform::NowLocal();
  const year_month_day ymd{year{yearNumber}, month{monthNumber}, day{static_cast<unsigned>(dayNumber)}};
  // Turns away days the month does not have, such as 30 Feb.
  if (!ymd.ok()) return platform::NowLocal();
  const platform::UtcDateTime utc =
      time_point_cast<milliseconds>(sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second});
  return platform::UtcToLocal(utc);
}
