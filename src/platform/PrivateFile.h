#pragma once
// Files for the user's eyes only (the stored proxy credentials): the folders
// leading to one are created private to the user, and the file is written
// whole into a new file beside it, put on the disk and then moved over the
// old one in one step, so that a kill leaves the old content or the new,
// never a part. Linux: folders 0700 and the file 0600 as they are created;
// a link standing at the path is replaced, never followed, and a file is
// read only when it is the user's own regular file, which then loses any
// access of group and others. Windows: the user's own application-data
// folder already keeps others out.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Creates the folder and every missing parent (new ones private); an
// existing folder is success. 0 or the error code.
uint32_t CreatePrivateFolderTree(const std::string &folder);

// Reads the whole file at the path (WholeFile.h, File::Mode::ReadPrivate),
// wiping every buffer the bytes passed through. Refused unread: a folder
// (EISDIR / ERROR_ACCESS_DENIED), a pipe or a device (kErrorNotRegularFile),
// and on Linux a link (ELOOP) and a file of another owner (EPERM); the
// user's own file that group or others may read or write is set to 0600
// first. 0 or the error code; `bytes` is empty on failure.
uint32_t ReadPrivateFile(const std::string &path, std::string &bytes);

// Writes the bytes as the whole content of the file at the path, as
// WriteWholeFile does, the new file private from the start (Linux: 0600). 0
// or the error code; on failure the old content stays and no work file
// remains.
uint32_t WritePrivateFile(const std::string &path, std::string_view bytes);

// Creates the file with the bytes as its content; fails when anything
// stands at the path (a link there is never followed), and leaves nothing
// when the write fails. Linux: readable by the user alone (0600) from its
// creation on. Windows: the folder's permissions, as every new file.
uint32_t CreatePrivateFile(const std::string &path, std::string_view bytes);

// Linux: whether the group or others have any right to the file at the
// path (as ssh asks of a private key). Windows: false.
uint32_t FileOthersCanRead(const std::string &path, bool &readable);

} // namespace platform
