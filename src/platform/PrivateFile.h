#pragma once
// Files for the user's eyes only (the stored proxy credentials): the folders
// leading to one are created private to the user, and the file is written
// whole into a new file beside it, put on the disk and then moved over the
// old one in one step, so that a kill leaves the old content or the new,
// never a part. Linux: folders 0700 and the file 0600 as they are created;
// a link standing at the path is replaced, never followed. Windows: the
// user's own application-data folder already keeps others out.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Creates the folder and every missing parent (new ones private); an
// existing folder is success. 0 or the error code.
uint32_t CreatePrivateFolderTree(const std::string &folder);

// Writes the bytes as the whole content of the file at the path. 0 or the
// error code; on failure the old content stays and no work file remains.
uint32_t WritePrivateFile(const std::string &path, std::string_view bytes);

} // namespace platform
