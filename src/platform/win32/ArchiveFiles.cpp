/*
 * Converts a local DOS date and time to a UTC file time by way of the Windows time structures,
 * returning false and leaving the result untouched when a step refuses the value.
 */
#include "platform/ArchiveFiles.h"

#include "platform/win32/win32.h"

namespace platform {

using win32::Widen;

TUmaskScope::TUmaskScope() {}
TUmaskScope::~TUmaskScope() {}

bool LocalDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime &time) {
  FILETIME local{};
  if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
  // Split into fields again to compare them with the packed date: day in bits 0 to 4, month in
  // bits 5 to 8.
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&local, &st)) return false;
  // The calendar check DosDateTimeToFileTime leaves out (31 February).
  if (st.wDay != (dosDate & 0x1F) || st.wMonth != ((dosDate >> 5) & 0x0F)) return false;
  SYSTEMTIME utc{};
  // A null zone means the system's current one.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc)) return false;
  FILETIME ft{};
  if (!SystemTimeToFileTime(&utc, &ft)) return false;
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns from 1601; the clock counts from 1970.
  constexpr uint64_t kEpochDiff = 116444736000000000ull;
  // Also keeps the unsigned subtraction below from wrapping.
  if (ticks < kEpochDiff) return false;
  // Ticks times 100 are nanoseconds: 10,000,000 ticks past the epoch make one second.
  time = FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::nanoseconds(static_cast<int64_t>(ticks - kEpochDiff) * 100)));
  return true;
}

bool StaysInsideThroughLinks(const std::string &, const std::string &) { return true; }

} // namespace platform
