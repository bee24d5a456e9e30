#include "platform/ArchiveFiles.h"

#include <stdlib.h>
#include <time.h>

#include "platform/posix/posix.h"

namespace platform {

using posix::Errno;

namespace {
std::string RealPath(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  free(real);
  return out;
}

bool Inside(const std::string &root, const std::string &path) {
  if (path == root) return true;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}
} // namespace

TUmaskScope::TUmaskScope() : FOuter(posix::TakeUmaskSnapshot()) {}

TUmaskScope::~TUmaskScope() {
  if (FOuter) posix::DropUmaskSnapshot();
}

bool LocalDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime &time) {
  struct tm t{};
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  t.tm_mday = dosDate & 0x1F;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 0x3F;
  t.tm_sec = (dosTime & 0x1F) * 2;
  t.tm_isdst = -1;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
    return false;
  const struct tm asked = t;
  const time_t seconds = mktime(&t);
  if (seconds == static_cast<time_t>(-1)) return false;
  // mktime moves impossible dates such as 31 February; those are refused.
  if (t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon) return false;
  time = std::chrono::system_clock::from_time_t(seconds);
  return true;
}

bool StaysInsideThroughLinks(const std::string &root, const std::string &path) {
  // The root is resolved only once a link is met: an expansion asks this for
  // every entry, and links are rare.
  std::string realRoot;
  // Each prefix of the path that already exists must resolve inside the root.
  size_t pos = root.size();
  while (pos < path.size()) {
    size_t next = path.find('/', pos + 1);
    if (next == std::string::npos) next = path.size();
    const std::string prefix = path.substr(0, next);
    pos = next;
    struct stat st{};
    if (lstat(prefix.c_str(), &st) != 0) return true;
    if (!S_ISLNK(st.st_mode)) continue;
    if (realRoot.empty()) realRoot = RealPath(root);
    if (realRoot.empty()) return true; // nothing stands there yet, so no link can
    const std::string real = RealPath(prefix);
    // A dangling link could be followed by a later creation: refuse it too.
    if (real.empty() || !Inside(realRoot, real)) return false;
  }
  return true;
}

} // namespace platform
