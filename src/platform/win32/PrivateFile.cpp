#include "platform/PrivateFile.h"

#include "platform/FileSystem.h"

namespace platform {

uint32_t CreatePrivateFolderTree(const std::string &folder) { return CreateFolderTree(folder); }

} // namespace platform
