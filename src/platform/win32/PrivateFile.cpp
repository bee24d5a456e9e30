/*
 * Forwards private folder and file creation to the general helpers, and answers the readability
 * question with a fixed false and code 0, whatever the path.
 */
#include "platform/PrivateFile.h"

#include "platform/FileSystem.h"
#include "platform/WholeFile.h"

namespace platform {

uint32_t CreatePrivateFolderTree(const std::string &folder) { return CreateFolderTree(folder); }

uint32_t CreatePrivateFile(const std::string &path, std::string_view bytes) {
  return detail::WriteWhole(path, bytes, WholeFileTarget::New, true);
}

uint32_t FileOthersCanRead(const std::string &, bool &readable) {
  readable = false;
  return 0;
}
} // namespace platform
