/*
 * Converts between UTC and the local time of the system's current time zone. Both directions break
 * the milliseconds into date fields, let Windows apply the zone rules and join the fields again.
 * If the zone conversion fails, the input's count is returned unshifted.
 */
#include "platform/TimeZone.h"

#include "platform/win32/win32.h"

namespace platform {

using namespace std::chrono;

namespace {

// FILETIME counts 100 ns units from 1601-01-01.
constexpr int64_t kEpochDifference100ns = 116444736000000000LL;

SYSTEMTIME FieldsOf(milliseconds sinceEpoch) {
  // One millisecond is 10000 ticks: 0 milliseconds gives exactly the epoch difference, which is
  // 1970-01-01.
  const int64_t ticks = sinceEpoch.count() * 10000 + kEpochDifference100ns;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&ft, &st);
  return st;
}

milliseconds SinceEpochOf(const SYSTEMTIME &st) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return milliseconds(0);
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // The division loses nothing, because SYSTEMTIME holds whole milliseconds.
  return milliseconds((ticks - kEpochDifference100ns) / 10000);
}

} // namespace

LocalDateTime UtcToLocal(UtcDateTime utc) {
  const SYSTEMTIME u = FieldsOf(utc.time_since_epoch());
  SYSTEMTIME l{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &u, &l)) return LocalDateTime(utc.time_since_epoch());
  return LocalDateTime(SinceEpochOf(l));
}

UtcDateTime LocalToUtc(LocalDateTime local) {
  const SYSTEMTIME l = FieldsOf(local.time_since_epoch());
  SYSTEMTIME u{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &l, &u)) return UtcDateTime(local.time_since_epoch());
  return UtcDateTime(SinceEpochOf(u));
}

LocalDateTime NowLocal() {
  return UtcToLocal(floor<milliseconds>(system_clock::now()));
}

} // namespace platform
