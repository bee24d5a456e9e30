#pragma once
// Files and folders by UTF-8 path. Every operation that can fail returns the
// operating system's error code (0 on success), so the caller decides whether
// to raise it (CheckOS) or to try again. File contents: File.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using FileTime = std::chrono::system_clock::time_point;

// True when a file (not a folder) exists at the path.
bool FileExists(const std::string &path);
// True when a folder exists at the path.
bool DirectoryExists(const std::string &path);

// Deletes a file (DeleteFile / unlink).
uint32_t RemoveFile(const std::string &path);
// Copies contents, last-write time and attributes; fails when the target
// exists, and when the source is no regular file (a pipe, a device).
uint32_t CopyFileNoReplace(const std::string &source, const std::string &target);
// Renames; across volumes copies and then deletes the source. Fails when the
// target exists.
uint32_t MoveFileNoReplace(const std::string &source, const std::string &target);

uint32_t GetFileLastWriteTime(const std::string &path, FileTime &time);
uint32_t SetFileLastWriteTime(const std::string &path, FileTime time);
uint32_t FileSize(const std::string &path, int64_t &size);

// Windows: the read-only attribute. Linux: the absence of any write
// permission. Neither follows a link that stands at the path: a link is not
// read-only, and setting its state changes nothing, so that a link can never
// make the programs change a file somewhere else.
uint32_t GetFileReadOnly(const std::string &path, bool &readOnly);
uint32_t SetFileReadOnly(const std::string &path, bool readOnly);

// What stands at the path, without following a link there: whether it is a
// symbolic link (Windows: a reparse point; Wine shows Linux's links as the
// files they lead to), and how many names (hard links) the file it leads to
// has.
struct FileLinks {
  bool symbolic = false;
  uint32_t names = 1;
};
uint32_t GetFileLinks(const std::string &path, FileLinks &links);

// 0 when a new file can be created in the folder now, else the system's code
// (IsWriteRefusal tells a folder that refuses, OsError.h). Nothing is left
// in the folder, even by a program killed meanwhile.
uint32_t CheckFolderTakesFiles(const std::string &folder);

// The names of the files (not folders) directly in the folder, in no
// particular order.
uint32_t ListFolderFiles(const std::string &folder, std::vector<std::string> &names);

// Puts the folder's names on the disk: a file just renamed or created in it
// keeps its name through a power failure. Linux: fsync of the folder (of "."
// for an empty path). Windows: nothing is done (0).
uint32_t FlushFolder(const std::string &folder);

// Creates the folder and every missing parent; an existing folder is success.
uint32_t CreateFolderTree(const std::string &path);

// Puts source in the place of target in one step, replacing a target that
// exists (Windows refuses a read-only target): at any moment the target is
// the old file or the new one. Across volumes the source is first copied
// beside the target (as target + ".part"), then that copy takes the place.
uint32_t ReplaceFileWith(const std::string &source, const std::string &target);

// Replaces the target by a copy of the source in one step: the copy is made
// beside the target (as target + ".part") and then takes its place.
uint32_t CopyFileReplacing(const std::string &source, const std::string &target);

// Puts the folder `fresh` in the place of the folder `target`. Afterwards
// `target` holds what `fresh` held and `fresh` holds the earlier target (for
// the caller to remove); with no folder at `target`, `fresh` is renamed. Linux
// exchanges the two names in one step, so `target` is never missing; Windows
// renames the target aside, `fresh` into its place and the old one to `fresh`,
// moving back what it moved when a step fails. On failure both stay as they
// were. Both folders must lie on one volume.
uint32_t SwapFolders(const std::string &fresh, const std::string &target);

// Gives a finished work file the permissions it is to have in place: those of
// the regular file now at `target` when there is one (other than the work
// file itself), else those of a new file (Linux 0666 less the umask); a link
// at either path is never followed. Nothing to do on Windows, where a moved
// file keeps no special permissions.
uint32_t SetPlacedFilePermissions(const std::string &workFile, const std::string &target);

// Linux: true when someone other than the user (and root) can put or
// replace files in the folder: it, or a folder above it that is not sticky,
// belongs to someone else or can be written by a group (other than the
// user's own) or by everyone. A sticky folder such as /tmp counts as shared
// too when it is the folder itself. `which` names the first such folder.
// Windows: false, as files opened there are kept from others while in use.
// A folder that does not exist is not shared.
uint32_t FolderOthersCanWrite(const std::string &folder, bool &shared, std::string &which);

} // namespace platform
