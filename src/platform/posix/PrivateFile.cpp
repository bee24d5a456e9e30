#include "platform/PrivateFile.h"

#include <sys/stat.h>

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
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    const uint32_t rc = CreatePrivateFolderTree(parent);
    if (rc != 0) return rc;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return posix::Errno();
  return 0;
}

} // namespace platform
