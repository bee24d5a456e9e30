#include "platform/ArchiveFiles.h"

#include <cctype>

#include "platform/win32/win32.h"

namespace platform {

using win32::Widen;

uint32_t SetFilePermissions(const std::string &, uint32_t) { return 0; }

bool LocalDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime &time) {
  FILETIME local{};
  if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&local, &st)) return false;
  // The calendar check DosDateTimeToFileTime leaves out (31 February).
  if (st.wDay != (dosDate & 0x1F) || st.wMonth != ((dosDate >> 5) & 0x0F)) return false;
  SYSTEMTIME utc{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc)) return false;
  FILETIME ft{};
  if (!SystemTimeToFileTime(&utc, &ft)) return false;
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns from 1601; the clock counts from 1970.
  constexpr uint64_t kEpochDiff = 116444736000000000ull;
  if (ticks < kEpochDiff) return false;
  time = FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::nanoseconds(static_cast<int64_t>(ticks - kEpochDiff) * 100)));
  return true;
}

bool IsAllowedEntrySegment(std::string_view segment) {
  if (segment.empty()) return false;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return false;
  }
  // Windows drops trailing dots and blanks, so "..." or ".. " would climb.
  if (segment.back() == '.' || segment.back() == ' ') return false;
  // Device names open the device, not a file, whatever the extension.
  std::string stem(segment.substr(0, segment.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (auto &c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *d : kDevices)
    if (stem == d) return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return false;
  return true;
}

bool StaysInsideThroughLinks(const std::string &, const std::string &) { return true; }

} // namespace platform
