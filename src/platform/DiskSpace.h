#pragma once
// How much a volume can still take, and the one rule the programs follow
// before they write what a server or an archive announces: the disk keeps a
// reserve, and writing stops with a clear error before it would be used up.
// The query is an installable layer (base/Layer.h), so that tests can state
// how much room is left.
#include <cstdint>
#include <string>

#include "base/Layer.h"
#include "base/SysUtils.h"

namespace platform {

// What stays free on a volume the programs write to.
constexpr uint64_t kDiskReserveBytes = 64ull * 1024 * 1024;

// The disk cannot take the bytes to be written without eating into the
// reserve. An EOSError with a code of the kind DiskFull.
class EDiskSpaceError : public EOSError {
public:
  EDiskSpaceError(std::string message, uint64_t needed, uint64_t available);
  uint64_t Needed() const noexcept { return FNeeded; }
  uint64_t Available() const noexcept { return FAvailable; }

private:
  uint64_t FNeeded;
  uint64_t FAvailable;
};

class TDiskSpaceLayer {
public:
  virtual ~TDiskSpaceLayer() = default;
  // The bytes the calling user may still write on the volume that holds
  // the folder; 0 or the system's error code.
  virtual uint32_t FreeBytes(const std::string &folder, uint64_t &bytes);
};

// Raises EDiskSpaceError unless the volume of the folder can take `bytes`
// more and keep its reserve. A folder whose volume cannot be asked passes:
// writing there fails on its own.
void EnsureDiskSpace(const std::string &folder, uint64_t bytes);

} // namespace platform
