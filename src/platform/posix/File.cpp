#include "platform/File.h"

#include <stdio.h>
#include <sys/file.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/OsError.h"
#include "platform/posix/posix.h"

namespace platform {

using posix::Errno;

namespace {
thread_local bool tUmaskTaken = false;
thread_local mode_t tUmask = 0;

mode_t ReadUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") != 0) continue;
    return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
  }
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  const mode_t mask = umask(022);
  umask(mask);
  return mask & 0777;
}
} // namespace

mode_t posix::CurrentUmask() { return tUmaskTaken ? tUmask : ReadUmask(); }

bool posix::TakeUmaskSnapshot() {
  if (tUmaskTaken) return false;
  tUmask = ReadUmask();
  tUmaskTaken = true;
  return true;
}

void posix::DropUmaskSnapshot() { tUmaskTaken = false; }

struct File::Impl {
  posix::UniqueFd fd;
  std::string path; // as opened, for the placement
};

namespace {

// True when the path still names the open file: a share lock taken on a file
// that another process deleted or replaced meanwhile guards nothing.
bool StillAtPath(int fd, const std::string &path) {
  struct stat open{};
  struct stat named{};
  return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

constexpr int kLockOpenTries = 16;

// One open; ESTALE when the share lock was taken on a file that no longer
// stands at the path.
uint32_t OpenDescriptor(const std::string &path, File::Mode mode, File::Share share, posix::UniqueFd &result) {
  using Mode = File::Mode;
  int flags = O_CLOEXEC;
  mode_t permissions = 0666;
  bool truncate = false;
  switch (mode) {
  case Mode::Read: flags |= O_RDONLY; break;
  case Mode::ReadPrivate: flags |= O_RDONLY | O_NOFOLLOW; break;
  case Mode::ReadWrite: flags |= O_RDWR; break;
  case Mode::Replace:
    flags |= O_RDWR | O_CREAT;
    truncate = true;
    break;
  case Mode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
  case Mode::CreatePrivate:
    flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
    permissions = 0600;
    truncate = true;
    break;
  }
  // Only regular files are opened: a pipe standing at the path would hold
  // the open (and every read) until someone writes to it, a device would be
  // read or written as if it were the file. The look before the open spares
  // a device the open itself (a new file's open fails on whatever stands
  // there); the look at the open file decides.
  const bool follows = (flags & O_NOFOLLOW) == 0;
  const auto lookAtPath = [&](struct stat &st) {
    return (follows ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0;
  };
  struct stat st{};
  if (mode != Mode::CreateNew && lookAtPath(st) && !S_ISREG(st.st_mode) && !(!follows && S_ISLNK(st.st_mode)))
    return S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
  posix::UniqueFd fd(open(path.c_str(), flags | O_NONBLOCK, permissions));
  if (!fd.Valid()) {
    const uint32_t code = Errno();
    // A pipe without a reader refuses a writer that will not wait (ENXIO).
    if (code == ENXIO && lookAtPath(st) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kErrorNotRegularFile;
    return code;
  }
  if (fstat(fd.Get(), &st) != 0) return Errno();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kErrorNotRegularFile;
  if (mode == Mode::ReadPrivate) {
    if (st.st_uid != geteuid()) return EPERM;
    if ((st.st_mode & 077) != 0 && fchmod(fd.Get(), 0600) != 0) return Errno();
  }
  const int status = fcntl(fd.Get(), F_GETFL);
  if (status < 0 || fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) return Errno();
  // The share lock comes before the truncation, so that a file another
  // File holds is never cut.
  if (share != File::Share::All) {
    if (flock(fd.Get(), (share == File::Share::Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? static_cast<uint32_t>(EWOULDBLOCK) : Errno();
    if (!StillAtPath(fd.Get(), path)) return ESTALE;
  }
  if (truncate && ftruncate(fd.Get(), 0) != 0) return Errno();
  // A file left by an earlier attempt keeps its mode through the truncation.
  if (mode == Mode::CreatePrivate && fchmod(fd.Get(), 0600) != 0) return Errno();
  result = std::move(fd);
  return 0;
}

} // namespace

File::File() : FImpl(std::make_unique<Impl>()) {}
File::~File() { Close(); }

uint32_t File::Open(const std::string &path, Mode mode, Share share) {
  Close();
  uint32_t code = 0;
  for (int attempt = 0; attempt < kLockOpenTries; ++attempt) {
    code = OpenDescriptor(path, mode, share, FImpl->fd);
    if (code == 0) FImpl->path = path;
    if (code != ESTALE) return code;
  }
  return code;
}

uint32_t File::Close() { return FImpl->fd.Close(); }

uint32_t File::CloseAndRemove(const std::string &path) {
  if (!IsOpen()) return EBADF;
  const uint32_t removed = unlink(path.c_str()) == 0 ? 0 : Errno();
  const uint32_t closed = Close();
  return removed != 0 ? removed : closed;
}

bool File::IsOpen() const { return FImpl->fd.Valid(); }

uint32_t File::Read(void *buffer, size_t size, size_t &done) {
  done = 0;
  if (!IsOpen()) return EBADF;
  for (;;) {
    const ssize_t n = read(FImpl->fd.Get(), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    done = static_cast<size_t>(n);
    return 0;
  }
}

uint32_t File::Write(const void *buffer, size_t size) {
  if (!IsOpen()) return EBADF;
  return posix::WriteAll(FImpl->fd.Get(), buffer, size);
}

uint32_t File::Seek(int64_t position) {
  if (!IsOpen()) return EBADF;
  return lseek(FImpl->fd.Get(), static_cast<off_t>(position), SEEK_SET) < 0 ? Errno() : 0;
}

uint32_t File::Position(int64_t &position) {
  if (!IsOpen()) return EBADF;
  const off_t p = lseek(FImpl->fd.Get(), 0, SEEK_CUR);
  if (p < 0) return Errno();
  position = static_cast<int64_t>(p);
  return 0;
}

uint32_t File::Size(int64_t &size) {
  if (!IsOpen()) return EBADF;
  struct stat st{};
  if (fstat(FImpl->fd.Get(), &st) != 0) return Errno();
  size = static_cast<int64_t>(st.st_size);
  return 0;
}

uint32_t File::Truncate() {
  int64_t position = 0;
  if (const uint32_t code = Position(position)) return code;
  return ftruncate(FImpl->fd.Get(), static_cast<off_t>(position)) == 0 ? 0 : Errno();
}

uint32_t File::Flush() {
  if (!IsOpen()) return EBADF;
  return fsync(FImpl->fd.Get()) == 0 ? 0 : Errno();
}

uint32_t File::SetLastWriteTime(std::chrono::system_clock::time_point time) {
  if (!IsOpen()) return EBADF;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = posix::ToTimespec(time);
  return futimens(FImpl->fd.Get(), times) == 0 ? 0 : Errno();
}

uint32_t File::SetPermissions(uint32_t mode) {
  if (!IsOpen()) return EBADF;
  return fchmod(FImpl->fd.Get(), posix::LessUmask(static_cast<mode_t>(mode))) == 0 ? 0 : Errno();
}

uint32_t File::SetPlacedPermissions(const std::string &target) {
  if (!IsOpen()) return EBADF;
  struct stat own{};
  struct stat st{};
  // lstat: a link at the target is replaced, and lends no permissions.
  const bool keepTargets = fstat(FImpl->fd.Get(), &own) == 0 && lstat(target.c_str(), &st) == 0 &&
                           S_ISREG(st.st_mode) && (st.st_dev != own.st_dev || st.st_ino != own.st_ino);
  const mode_t mode = keepTargets ? st.st_mode & 0777 : posix::LessUmask(0666);
  return fchmod(FImpl->fd.Get(), mode) == 0 ? 0 : Errno();
}

uint32_t File::PlaceAt(const std::string &target) {
  if (!IsOpen()) return EBADF;
  if (target == FImpl->path) return 0;
  if (rename(FImpl->path.c_str(), target.c_str()) != 0) return Errno();
  FImpl->path = target;
  return 0;
}

} // namespace platform
