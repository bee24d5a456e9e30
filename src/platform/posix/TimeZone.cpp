/*
 * Converts between UTC and local clock readings by the C library's time zone rules. Both
 * directions ask the library about whole seconds and carry the milliseconds past it, since its
 * calls have no field for them; the current local time is the system clock sent through the UTC
 * direction.
 */
#include "platform/TimeZone.h"

#include <time.h>

namespace platform {

using std::chrono::milliseconds;
using std::chrono::seconds;

LocalDateTime UtcToLocal(UtcDateTime utc) {
  // Rounds down, not towards zero: 1 ms before 1970 belongs to second -1, not 0.
  const auto secs = std::chrono::floor<seconds>(utc);
  const time_t t = static_cast<time_t>(secs.time_since_epoch().count());
  tzset(); // localtime_r need not notice a changed TZ on its own
  struct tm parts {};
  // A time the library cannot break down comes back unshifted, as if the zone were UTC.
  if (localtime_r(&t, &parts) == nullptr) return LocalDateTime(utc.time_since_epoch());
  return LocalDateTime(utc.time_since_epoch() + seconds(parts.tm_gmtoff));
}

UtcDateTime LocalToUtc(LocalDateTime local) {
  using namespace std::chrono;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{local - day};
  struct tm parts {};
  parts.tm_year = static_cast<int>(ymd.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  parts.tm_hour = static_cast<int>(tod.hours().count());
  parts.tm_min = static_cast<int>(tod.minutes().count());
  parts.tm_sec = static_cast<int>(tod.seconds().count());
  // -1 leaves it to mktime whether daylight saving applies at that moment; 0 would read summer
  // times as standard time.
  parts.tm_isdst = -1;
  tzset();
  const time_t t = mktime(&parts);
  return UtcDateTime(seconds(t)) + tod.subseconds();
}

LocalDateTime NowLocal() {
  return UtcToLocal(std::chrono::floor<milliseconds>(std::chrono::system_clock::now()));
}

} // namespace platform
