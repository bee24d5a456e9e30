#pragma once
// The file work of archive expansion that the general file services do not
// cover: permissions, DOS times and the checks that keep entry paths inside
// their folder. Operations return the system's error code (0 on
// success), as in FileSystem.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace platform {

// While one stands, the permissions of File::SetPermissions are taken less the
// umask the scope read when it began, not read again for every entry
// (Linux reads it from /proc, which costs more than the rest of an entry's
// permissions). An expansion holds one; the umask does not change under it.
// Windows: nothing.
class TUmaskScope {
public:
  TUmaskScope();
  ~TUmaskScope();
  TUmaskScope(const TUmaskScope &) = delete;
  TUmaskScope &operator=(const TUmaskScope &) = delete;

private:
  bool FOuter = false;
};

// A DOS date and time taken as local time; false when no such time exists.
bool LocalDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime &time);

// True when one segment of an archive entry's name may name a file or
// folder on every target ("." and ".." are judged by the caller). One
// archive serves both, so Linux refuses what Windows cannot store: control
// characters, ':' '*' '?' '"' '<' '>' '|', a trailing dot or blank, and the
// device names (CON, NUL, COM1, ... with any extension).
bool IsAllowedEntrySegment(std::string_view segment);

// True when the path, which lies textually inside root, does not lead out
// of it through a link that already stands on its way.
bool StaysInsideThroughLinks(const std::string &root, const std::string &path);

} // namespace platform
