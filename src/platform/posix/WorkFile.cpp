/*
 * Writes a file that stays private to its owner while in work, then gives it the permissions it
 * should have at its target. WorkFile holds at most one descriptor, -1 meaning none, and its
 * writing calls return 0 or an errno value.
 */
#include "platform/WorkFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct WorkFile::Impl {
  int Fd = -1;
};

WorkFile::WorkFile() : FImpl(std::make_unique<Impl>()) {}
WorkFile::~WorkFile() { Close(); }

uint32_t WorkFile::Create(const std::string &path) {
  Close();
  // O_NOFOLLOW fails on a symbolic link at the last path component, so O_TRUNC cannot empty the
  // file behind one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return static_cast<uint32_t>(errno);
  // A file left by an earlier attempt keeps its mode through O_TRUNC.
  if (fchmod(fd, 0600) != 0) {
    // Saved first, because close may overwrite errno.
    const int code = errno;
    close(fd);
    return static_cast<uint32_t>(code);
  }
  FImpl->Fd = fd;
  return 0;
}

uint32_t WorkFile::Write(const void *data, size_t size) {
  if (FImpl->Fd < 0) return EBADF;
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t done = write(FImpl->Fd, p, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return static_cast<uint32_t>(errno);
    }
    // write may take less than asked: with 600 of 1000 bytes taken, the loop goes round for the
    // other 400.
    p += done;
    size -= static_cast<size_t>(done);
  }
  return 0;
}

uint32_t WorkFile::Close() {
  if (FImpl->Fd < 0) return 0;
  const int rc = close(FImpl->Fd);
  // Given up even when close failed; closing the number again could hit a descriptor opened since.
  FImpl->Fd = -1;
  return rc == 0 ? 0 : static_cast<uint32_t>(errno);
}

bool WorkFile::IsOpen() const { return FImpl->Fd >= 0; }

uint32_t SetPlacedFilePermissions(const std::string &workFile, const std::string &target) {
  mode_t mode = 0644;
  struct stat st {};
  // An existing regular target passes on its own bits, such as 0640; otherwise the mode stays
  // 0644.
  if (target != workFile && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  return chmod(workFile.c_str(), mode) == 0 ? 0 : static_cast<uint32_t>(errno);
}

} // namespace platform
