#pragma once
// What the POSIX files of the platform layer share: error codes from errno,
// an owned descriptor, whole writes and the file-time conversions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform::posix {

// errno as the platform's error code; never 0 after a failed call.
inline uint32_t Errno() { return errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO); }

// Owns a file descriptor; -1 means none. Close reports the error of close.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : FFd(fd) {}
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  UniqueFd(UniqueFd &&other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
      Close();
      FFd = std::exchange(other.FFd, -1);
    }
    return *this;
  }
  ~UniqueFd() { Close(); }
  bool Valid() const { return FFd >= 0; }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  uint32_t Close() {
    if (FFd < 0) return 0;
    const int rc = ::close(std::exchange(FFd, -1));
    return rc == 0 ? 0 : Errno();
  }

private:
  int FFd = -1;
};

// Writes all bytes, going on after interrupted calls; 0 or the error code.
inline uint32_t WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// The process's umask. Read from /proc, which leaves it untouched for other
// threads; where /proc cannot tell, set and put back.
// A snapshot taken on this thread answers instead until it is dropped;
// TakeUmaskSnapshot is false (and takes nothing) when one already stands.
mode_t CurrentUmask();
bool TakeUmaskSnapshot();
void DropUmaskSnapshot();

// Permissions less the umask, as the system gives a file it creates.
inline mode_t LessUmask(mode_t mode) { return mode & ~CurrentUmask() & 0777; }

inline timespec ToTimespec(std::chrono::system_clock::time_point time) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

inline std::chrono::system_clock::time_point FromTimespec(const timespec &ts) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// The user's own folder "<cache>/haulo/<leaf>-<host>" (the cache folder is
// $XDG_CACHE_HOME when absolute, else ~/.cache), made when missing and
// `create`. Like the runtime folder and /tmp/haulo-<uid> it must be the
// user's and closed to others, which no other local user can arrange for the
// user; a home shared between machines keeps one per machine. Empty when
// there is no such folder. For what another user could otherwise keep from
// the user by taking a name in a shared folder first.
std::string PrivateCacheFolder(const std::string &leaf, bool create);

// True for a folder of this user's (by the path, not through a link) that no
// one else may enter.
bool IsPrivateFolder(const std::string &path);

} // namespace platform::posix
