/*
 * Works on files and folders by path through Linux system calls; an operation returns 0 or an
 * error code, and answers come back by reference. Nothing is kept between calls. Moves that meet a
 * volume boundary and replacing copies both end in CopyFileNoReplace, the replacing ones by way of
 * a ".part" file renamed over the target. Permission changes go through an O_PATH descriptor, so
 * that the check and the change meet the same file. FolderOthersCanWrite walks up a chain of
 * folders to find one that another user could alter.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <cstring>
#include <vector>

#include "platform/OsError.h"
#include "platform/posix/posix.h"

namespace platform {

using posix::Errno;
using posix::FromTimespec;
using posix::ToTimespec;

// Follows links, so a dangling link counts as missing; a pipe or device counts as existing.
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
  struct stat st{};
  // A pipe would hold the copy until someone writes to it (File.cpp).
  if (stat(source.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
  // The path may have changed since the stat above. O_NONBLOCK keeps the open from waiting on a
  // pipe, and the fstat then judges what was really opened.
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return Errno();
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const uint32_t code = S_ISDIR(st.st_mode) ? static_cast<uint32_t>(EISDIR)
                          : S_ISREG(st.st_mode) ? Errno()
                                                : kErrorNotRegularFile;
    close(in);
    return code;
  }
  // The flag served only the open; the reads below are to block as usual.
  const int status = fcntl(in, F_GETFL);
  if (status < 0 || fcntl(in, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const uint32_t code = Errno();
    close(in);
    return code;
  }
  // O_EXCL makes an existing target, even a dangling link, fail with EEXIST. That return leaves
  // the target alone; only a file created here is ever unlinked below.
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
      // A signal interrupted the read before it delivered data, so it is simply repeated.
      if (errno == EINTR) continue;
      code = Errno();
      break;
    }
    if (n == 0) break;
    if ((code = posix::WriteAll(out, buffer.data(), static_cast<size_t>(n))) != 0) {
      break;
    }
  }
  // Set after the last write, since each write would move the modification time again. The fchmod
  // brings back permission bits that the umask took from the open. The copy still succeeds where
  // the file system refuses either.
  if (code == 0) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    fchmod(out, st.st_mode & 0777);
  }
  // Some file systems report a failed write only at close. An earlier error takes precedence.
  if (close(out) != 0 && code == 0) code = Errno();
  close(in);
  if (code != 0) unlink(target.c_str());
  return code;
}

uint32_t MoveFileNoReplace(const std::string &source, const std::string &target) {
  struct stat st{};
  // lstat, because a rename moves a link itself, even a dangling one. The type is kept for the
  // folder check below.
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
  // Only a move between volumes goes on to copy and delete; an existing target, for one, returns
  // EEXIST here. Folders are not copied, so their caller gets EXDEV.
  if (err != EXDEV) return static_cast<uint32_t>(err);
  if (S_ISDIR(st.st_mode)) return EXDEV;
  const uint32_t code = CopyFileNoReplace(source, target);
  if (code != 0) return code;
  // If the source cannot be removed, the copy is withdrawn, so that a failed move does not leave
  // two files. The error is read first, as the second unlink may overwrite errno.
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
  // Leaves the access time as it is; tv_sec is ignored with this value.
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
  if (lstat(path.c_str(), &st) != 0) return Errno();
  // Linux shows links with all permission bits set, which say nothing about the target. One write
  // bit for anyone is enough to be writable: 0444 is read-only, 0464 is not.
  readOnly = !S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return 0;
}

uint32_t SetFileReadOnly(const std::string &path, bool readOnly) {
  // The mode is read and changed on what the open found, never through a
  // link: O_PATH needs no permission on the file, and the /proc name of the
  // descriptor leads to that very file.
  posix::UniqueFd fd(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return Errno();
  struct stat st{};
  if (fstat(fd.Get(), &st) != 0) return Errno();
  // Success without a change, in keeping with GetFileReadOnly, which reports a link as writable.
  if (S_ISLNK(st.st_mode)) return 0;
  // Setuid, setgid and sticky bits are carried along. Read-only turns 0664 into 0444; lifting it
  // gives 0644, as only the owner's write bit returns. A file with some write bit already keeps
  // its mode.
  mode_t mode = st.st_mode & 07777;
  if (readOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode |= S_IWUSR;
  }
  // Skipping the chmod lets a caller who does not own the file succeed when nothing has to change.
  if (mode == (st.st_mode & 07777)) return 0;
  // fchmod refuses an O_PATH descriptor, hence the detour by name.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
  return chmod(self.c_str(), mode) == 0 ? 0 : Errno();
}

uint32_t GetFileLinks(const std::string &path, FileLinks &links) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return Errno();
  links.symbolic = S_ISLNK(st.st_mode);
  // For a link, the count of names is that of the file it leads to. A dangling link returns an
  // error with symbolic already set and names untouched.
  if (links.symbolic && stat(path.c_str(), &st) != 0) return Errno();
  links.names = static_cast<uint32_t>(st.st_nlink);
  return 0;
}

uint32_t CheckFolderTakesFiles(const std::string &folder) {
  // A file without a name, which the system takes away with its descriptor;
  // creating it asks the folder exactly what creating a named file would.
  posix::UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd.Valid()) return 0;
  const uint32_t code = Errno();
  // File systems without such files: the folder's permissions, for this
  // process's own user, and the volume's state.
  if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL) return code;
  // AT_EACCESS asks for the effective user, as an open would. Creating a name needs both write and
  // search permission on the folder.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Errno();
  struct statvfs vs{};
  if (statvfs(folder.c_str(), &vs) == 0 && (vs.f_flag & ST_RDONLY) != 0) return EROFS;
  return 0;
}

// Collects the names of regular files and of links to them, without the folder and in the order
// the system gives. After a read error, names holds what was found until then.
uint32_t ListFolderFiles(const std::string &folder, std::vector<std::string> &names) {
  names.clear();
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return Errno();
  const int fd = dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared each round because the fstatat below may have set it.
    errno = 0;
    const dirent *entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFile = entry->d_type == DT_REG;
    // Some file systems do not fill in d_type, and a link's type says nothing of its target.
    // fstatat follows the link, so a dangling one is left out.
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

uint32_t FlushFolder(const std::string &folder) {
  // An fsync of the folder itself makes created, renamed or removed names last through a crash. An
  // empty name stands for the current folder.
  posix::UniqueFd fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return Errno();
  if (fsync(fd.Get()) != 0) return Errno();
  return fd.Close();
}

uint32_t CreateFolderTree(const std::string &path) {
  if (path.empty()) return ENOENT;
  std::string current;
  size_t pos = 0;
  // Each round makes a longer prefix: "a/b" gives "a", then "a/b". The leading slash of "/a"
  // yields an empty prefix, which is skipped. Folders made before a failure stay.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    current = path.substr(0, next);
    pos = next + 1;
    if (current.empty()) continue;
    if (mkdir(current.c_str(), 0777) != 0) {
      const int err = errno;
      // EEXIST is also the answer for a file of that name; only a folder, or a link to one, lets
      // the walk go on.
      if (err == EEXIST && DirectoryExists(current)) continue;
      return static_cast<uint32_t>(err == EEXIST ? ENOTDIR : err);
    }
  }
  return 0;
}

namespace {

// What a cross-volume replace and a replacing copy share: a copy beside the
// target that takes its place in one step.
uint32_t CopyBesideAndReplace(const std::string &source, const std::string &target) {
  // Beside the target means on the same volume, so the rename cannot meet EXDEV.
  const std::string part = target + ".part";
  // A leftover from an interrupted run would make the exclusive create fail with EEXIST.
  unlink(part.c_str());
  uint32_t code = CopyFileNoReplace(source, part);
  if (code == 0 && rename(part.c_str(), target.c_str()) != 0) code = Errno();
  if (code != 0) unlink(part.c_str());
  return code;
}

bool IsUsersOwnGroup(gid_t gid, uid_t uid) {
  // A user private group: named as the user, the user's primary group, and
  // with no other members.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd *user = nullptr;
  // A failed lookup answers false, so that in doubt a group-writable folder counts as shared.
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) return false;
  if (user->pw_gid != gid) return false;
  const std::string name = user->pw_name;
  std::vector<char> groupBuffer(16384);
  group gr{};
  group *found = nullptr;
  if (getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || found == nullptr) return false;
  if (name != found->gr_name) return false;
  for (char **member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
    if (name != *member) return false;
  return true;
}

} // namespace

uint32_t ReplaceFileWith(const std::string &source, const std::string &target) {
  // An entry may bring a file without write permission; unlike Windows,
  // Linux replaces it, so that the next expansion of its archive succeeds.
  if (rename(source.c_str(), target.c_str()) == 0) return 0;
  // Only a volume boundary leads to the copy; other errors are final.
  if (errno != EXDEV) return Errno();
  if (const uint32_t code = CopyBesideAndReplace(source, target)) return code;
  // By now the target has the new content, even if removing the source fails and its error is
  // returned.
  return unlink(source.c_str()) == 0 ? 0 : Errno();
}

uint32_t CopyFileReplacing(const std::string &source, const std::string &target) {
  struct stat st{};
  // Tested up front, so that a missing source or a folder fails before CopyBesideAndReplace
  // removes an existing ".part".
  if (stat(source.c_str(), &st) != 0) return Errno();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return CopyBesideAndReplace(source, target);
}

// Puts fresh in the place of target in one step. If target existed, the old folder afterwards
// stands under the name fresh, for the caller to deal with; otherwise that name is gone. Links are
// refused with ENOTDIR, even those to folders.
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
  struct stat st{};
  // A regular file already at the target passes on its permissions. When both names are the same
  // there is no earlier file to follow, and the default applies.
  const bool keepTargets = target != workFile && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const mode_t mode = keepTargets ? st.st_mode & 0777 : posix::LessUmask(0666);
  posix::UniqueFd fd(open(workFile.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return Errno();
  struct stat own{};
  if (fstat(fd.Get(), &own) != 0) return Errno();
  // With O_PATH and O_NOFOLLOW a link is opened as itself, so it ends here.
  if (!S_ISREG(own.st_mode)) return EINVAL;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
  return chmod(self.c_str(), mode) == 0 ? 0 : Errno();
}

namespace {

// The folder and those above it, by the names given (each one after the
// links before it are followed).
uint32_t FindSharedInChain(std::string current, bool &shared, std::string &which) {
  const uid_t uid = geteuid();
  bool first = true;
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  for (;;) {
    struct stat st{};
    if (stat(current.c_str(), &st) != 0) return Errno();
    const bool foreignOwner = st.st_uid != uid && st.st_uid != 0;
    const bool othersWrite = (st.st_mode & S_IWOTH) != 0;
    const bool groupWrite = (st.st_mode & S_IWGRP) != 0 && !IsUsersOwnGroup(st.st_gid, uid);
    // Above the folder, a sticky bit keeps others from renaming or removing
    // what is not theirs, such as the folder itself.
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    // An owner can always change his folder, so a foreign one other than root counts even with a
    // sticky bit. In the first folder the bit does not help, since others may still add files:
    // "/tmp" with mode 1777 is shared, while a private "/tmp/x" is not.
    if (foreignOwner || ((othersWrite || groupWrite) && (first || !sticky))) {
      shared = true;
      which = current;
      return 0;
    }
    if (current == "/") return 0;
    const size_t slash = current.find_last_of('/');
    if (slash == std::string::npos) return 0;
    // Goes up one name at a time: "/a/b", "/a", "/".
    current = slash == 0 ? std::string("/") : current.substr(0, slash);
    first = false;
  }
}

} // namespace

uint32_t FolderOthersCanWrite(const std::string &folder, bool &shared, std::string &which) {
  shared = false;
  which.clear();
  if (folder.empty()) return 0;
  char *real = realpath(folder.c_str(), nullptr);
  // A folder that does not exist yet is reported as not shared, without an error.
  if (real == nullptr) return errno == ENOENT || errno == ENOTDIR ? 0 : Errno();
  const std::string resolved(real);
  free(real);
  std::string given = folder;
  if (given[0] != '/') {
    char *cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return Errno();
    given = std::string(cwd) + "/" + given;
    free(cwd);
  }
  // The names as given may pass through links whose folders others can
  // change, and the folders they lead to may be shared themselves.
  if (const uint32_t code = FindSharedInChain(given, shared, which)) return code;
  // If "/home/u/link" leads to "/srv/data", the first walk saw "/home/u" and "/home" but not
  // "/srv"; the second covers that. Equal names need no second walk.
  if (shared || resolved == given) return 0;
  return FindSharedInChain(resolved, shared, which);
}

} // namespace platform
