#pragma once
// Wall-clock times of the local time zone and their conversion to instants,
// with the zone's offset that is valid at the given time (daylight saving
// included). The zone is the one the system reports now (TZ on Linux).
#include <chrono>

namespace platform {

using UtcDateTime = std::chrono::sys_time<std::chrono::milliseconds>;
using LocalDateTime = std::chrono::local_time<std::chrono::milliseconds>;

LocalDateTime UtcToLocal(UtcDateTime utc);
UtcDateTime LocalToUtc(LocalDateTime local);
// The current local date-time.
LocalDateTime NowLocal();

} // namespace platform
