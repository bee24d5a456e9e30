#include "platform/FileSystem.h"

#include <dirent.h>
#include <stdio.h>

#include <cstring>
#include <vector>

#include "platform/posix/posix.h"

namespace platform {

using posix::Errno;
using posix::FromTimespec;
using posix::ToTimespec;

bool FileExists(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t RemoveFile(const std::string &path) { return unlink(path.c_str()) == 0 ? 0 : Errno(); }

uint32_t CopyFileNoReplace(const std::string &source, const std::string &target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Errno();
  struct stat st{};
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    const uint32_t code = S_ISDIR(st.st_mode) ? static_cast<uint32_t>(EISDIR) : Errno();
    close(in);
    return code;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const uint32_t code = Errno();
    close(in);
    return code;
  }
  std::vector<char> buffer(65536);
  uint32_t code = 0;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      code = Errno();
      break;
    }
    if (n == 0) break;
    if ((code = posix::WriteAll(out, buffer.data(), static_cast<size_t>(n))) != 0) {
      break;
    }
  }
  if (code == 0) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    fchmod(out, st.st_mode & 0777);
  }
  if (close(out) != 0 && code == 0) code = Errno();
  close(in);
  if (code != 0) unlink(target.c_str());
  return code;
}

uint32_t MoveFileNoReplace(const std::string &source, const std::string &target) {
  struct stat st{};
  if (lstat(source.c_str(), &st) != 0) return Errno();
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without RENAME_NOREPLACE: refuse an existing target ourselves.
    struct stat existing{};
    if (lstat(target.c_str(), &existing) == 0) return EEXIST;
    if (rename(source.c_str(), target.c_str()) == 0) return 0;
    err = errno;
  }
  if (err != EXDEV) return static_cast<uint32_t>(err);
  if (S_ISDIR(st.st_mode)) return EXDEV;
  const uint32_t code = CopyFileNoReplace(source, target);
  if (code != 0) return code;
  if (unlink(source.c_str()) != 0) {
    const uint32_t unlinkCode = Errno();
    unlink(target.c_str());
    return unlinkCode;
  }
  return 0;
}

uint32_t GetFileLastWriteTime(const std::string &path, FileTime &time) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Errno();
  time = FromTimespec(st.st_mtim);
  return 0;
}

uint32_t SetFileLastWriteTime(const std::string &path, FileTime time) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = ToTimespec(time);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : Errno();
}

uint32_t FileSize(const std::string &path, int64_t &size) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Errno();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  size = static_cast<int64_t>(st.st_size);
  return 0;
}

uint32_t GetFileReadOnly(const std::string &path, bool &readOnly) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Errno();
  readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return 0;
}

uint32_t SetFileReadOnly(const std::string &path, bool readOnly) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Errno();
  mode_t mode = st.st_mode & 07777;
  if (readOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode |= S_IWUSR;
  }
  return chmod(path.c_str(), mode) == 0 ? 0 : Errno();
}

uint32_t ListFolderFiles(const std::string &folder, std::vector<std::string> &names) {
  names.clear();
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return Errno();
  const int fd = dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFile = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st{};
      isFile = fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (isFile) names.push_back(name);
  }
  const uint32_t code = errno != 0 ? Errno() : 0;
  closedir(dir);
  return code;
}

uint32_t CreateFolderTree(const std::string &path) {
  if (path.empty()) return ENOENT;
  std::string current;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    current = path.substr(0, next);
    pos = next + 1;
    if (current.empty()) continue;
    if (mkdir(current.c_str(), 0777) != 0) {
      const int err = errno;
      if (err == EEXIST && DirectoryExists(current)) continue;
      return static_cast<uint32_t>(err == EEXIST ? ENOTDIR : err);
    }
  }
  return 0;
}

uint32_t ReplaceFileWith(const std::string &source, const std::string &target) {
  // An entry may bring a file without write permission; unlike Windows,
  // Linux replaces it, so that the next expansion of its archive succeeds.
  return rename(source.c_str(), target.c_str()) == 0 ? 0 : Errno();
}

uint32_t SwapFolders(const std::string &fresh, const std::string &target) {
  struct stat st{};
  if (lstat(fresh.c_str(), &st) != 0) return Errno();
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return Errno();
    return rename(fresh.c_str(), target.c_str()) == 0 ? 0 : Errno();
  }
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 ? 0 : Errno();
}

uint32_t SetPlacedFilePermissions(const std::string &workFile, const std::string &target) {
  mode_t mode = 0644;
  struct stat st{};
  if (target != workFile && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  return chmod(workFile.c_str(), mode) == 0 ? 0 : Errno();
}

} // namespace platform
