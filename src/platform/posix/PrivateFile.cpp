/*
 * Makes folders and files meant for one user and tells whether a file's mode opens it to others;
 * the results are errno values, with 0 for success.
 */
#include "platform/PrivateFile.h"

#include <sys/stat.h>

#include "platform/WholeFile.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

uint32_t CreatePrivateFolderTree(const std::string &folder) {
  if (folder.empty()) return ENOENT;
  struct stat st{};
  // A folder that exists keeps the mode it has.
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = FolderOf(folder);
  // The recursion ends at "/" or ".", which are their own parents.
  if (parent != folder) {
    const uint32_t rc = CreatePrivateFolderTree(parent);
    if (rc != 0) return rc;
  }
  // Another process may have made the folder since the stat, so EEXIST counts as success.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return posix::Errno();
  return 0;
}

uint32_t CreatePrivateFile(const std::string &path, std::string_view bytes) {
  return detail::WriteWhole(path, bytes, WholeFileTarget::New, true);
}

uint32_t FileOthersCanRead(const std::string &path, bool &readable) {
  readable = false;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return posix::Errno();
  readable = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  return 0;
}
} // namespace platform
