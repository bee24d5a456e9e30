/*
 * Finds the user's cache folder for one purpose on one machine and tests whether a folder is
 * closed to others. PrivateCacheFolder picks a base, then makes or checks two levels below it, and
 * hands back an empty string when a step fails.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/posix.h"

namespace platform::posix {

namespace {

// Makes the folder private to this user when it is missing; true when it is
// private now.
bool EnsurePrivateFolder(const std::string &path, bool create) {
  // EEXIST is no failure: the folder may stand from an earlier run or another process may just
  // have made it, and the check below decides whether it will do.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

std::string HomeFolder() {
  const char *home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  // pw_dir points into `buffer`; returning it as std::string copies it before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir == '/')
    return found->pw_dir;
  return {};
}

std::string HostName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host(name);
  // A slash would add a path level, so "a/b" becomes "a_b".
  for (char &c : host)
    if (c == '/') c = '_';
  return host;
}

} // namespace

bool IsPrivateFolder(const std::string &path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;
  // 0077 covers the group and other bits: 0700 passes, 0750 does not.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

std::string PrivateCacheFolder(const std::string &leaf, bool create) {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache != nullptr && *cache == '/') {
    base = cache;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.cache";
  }
  // mkdir makes one level only, so the parent of the base must exist already.
  if (create && mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const std::string haulo = base + "/haulo";
  if (!EnsurePrivateFolder(haulo, create)) return {};
  const std::string folder = haulo + "/" + leaf + "-" + HostName();
  return EnsurePrivateFolder(folder, create) ? folder : std::string();
}

} // namespace platform::posix
