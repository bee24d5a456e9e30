#include "platform/PrivateFile.h"

#include <sys/stat.h>

#include <atomic>
#include <random>

#include "base/SecureZero.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name in the same folder that no other writer picks at the same time.
std::string WorkName(const std::string &path) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() & 0xFFFFFF);
}

} // namespace

uint32_t CreatePrivateFolderTree(const std::string &folder) {
  if (folder.empty()) return ENOENT;
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    const uint32_t rc = CreatePrivateFolderTree(parent);
    if (rc != 0) return rc;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return posix::Errno();
  return 0;
}

uint32_t ReadPrivateFile(const std::string &path, std::string &bytes) {
  bytes.clear();
  // Without following a link, and without waiting on a FIFO planted there.
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return posix::Errno();
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0) return posix::Errno();
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0600) != 0) return posix::Errno();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const uint32_t rc = posix::Errno();
      SecureZero(buffer, sizeof buffer);
      SecureZero(bytes);
      return rc;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  SecureZero(buffer, sizeof buffer);
  return fd.Close();
}

uint32_t WritePrivateFile(const std::string &path, std::string_view bytes) {
  const std::string work = WorkName(path);
  posix::UniqueFd fd(::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return posix::Errno();
  uint32_t rc = posix::WriteAll(fd.Get(), bytes.data(), bytes.size());
  if (rc == 0 && ::fsync(fd.Get()) != 0) rc = posix::Errno();
  const uint32_t closed = fd.Close();
  if (rc == 0) rc = closed;
  if (rc == 0 && ::rename(work.c_str(), path.c_str()) != 0) rc = posix::Errno();
  if (rc != 0) {
    ::unlink(work.c_str());
    return rc;
  }
  // The new name itself reaches the disk with the folder.
  posix::UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return 0;
}

uint32_t CreatePrivateFile(const std::string &path, std::string_view bytes) {
  posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return posix::Errno();
  uint32_t rc = posix::WriteAll(fd.Get(), bytes.data(), bytes.size());
  if (rc == 0 && ::fsync(fd.Get()) != 0) rc = posix::Errno();
  const uint32_t closed = fd.Close();
  if (rc == 0) rc = closed;
  if (rc != 0) ::unlink(path.c_str());
  return rc;
}

uint32_t FileOthersCanRead(const std::string &path, bool &readable) {
  readable = false;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return posix::Errno();
  readable = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  return 0;
}

} // namespace platform
