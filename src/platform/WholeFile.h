#pragma once
// Whole files: every byte of a file read in one call, and a file given its
// whole new content in one step. The one place the programs do either. Both
// go through File (File.h): only a regular file is read, so nothing waits on
// a pipe or a device that stands at the path, and a write never goes through
// what stands there (a link, a pipe) but puts a new file in its place.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SysUtils.h"
#include "platform/File.h"

namespace platform {

// A file larger than its reader accepts. ErrorCode() is kErrorFileTooLarge.
class EFileTooLarge : public EOSError {
public:
  EFileTooLarge(const std::string &path, uint64_t size, uint64_t maxBytes);
  // The file's size, or as far as it had grown while it was read.
  uint64_t Size() const noexcept { return FSize; }
  uint64_t MaxBytes() const noexcept { return FMaxBytes; }

private:
  uint64_t FSize;
  uint64_t FMaxBytes;
};

// Every byte of the file at the path. A file larger than `maxBytes` (0: any
// size) is refused before any of it is read, one that grows past it while it
// is read as soon as it does. `share`: what others may do with the file
// meanwhile. Raises EOSError whose message begins with the path (EFileTooLarge
// for a file over the limit).
std::string ReadWholeFile(const std::string &path, uint64_t maxBytes = 0, File::Share share = File::Share::All);

// What may stand at the path of a file written whole.
enum class WholeFileTarget {
  Replace, // the old file is replaced
  New,     // nothing may stand there: the write fails and leaves it as it is
};

// Gives the file at the path `bytes` as its whole content: they are written
// to a new file beside it, put on the disk, and that file then takes the
// path in one step (with Replace) or is given the path only while nothing
// stands there (with New). A reader, a kill or a full disk meets the old
// content or the new, never a part. The file has the permissions of the file
// it replaces, else those of a new file (Linux: 0666 less the umask). Raises
// EOSError whose message begins with the path; on failure the old content
// stays and no new file is left behind.
void WriteWholeFile(const std::string &path, std::string_view bytes,
                    WholeFileTarget target = WholeFileTarget::Replace);

namespace detail {
// The two above as error codes, for the private files (PrivateFile.h) too.
//
// The read: 0 or the code; `bytes` is empty on failure. With kErrorFileTooLarge,
// `sizeSeen` holds the size that broke the limit. With `wipe`, every buffer
// the bytes pass through is zeroed once they have left it (and `bytes` on a
// failure).
uint32_t ReadWhole(const std::string &path, File::Mode mode, File::Share share, uint64_t maxBytes, bool wipe,
                   std::string &bytes, uint64_t &sizeSeen);
// The write: 0 or the code. With `keepPrivate` the file keeps the
// permissions of File::Mode::CreatePrivate (Linux: 0600) in its place.
uint32_t WriteWhole(const std::string &path, std::string_view bytes, WholeFileTarget target, bool keepPrivate);
} // namespace detail

} // namespace platform
