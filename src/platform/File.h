#pragma once
// An open file, the one way the programs read and write file contents. Every
// operation returns 0 or the operating system's error code (see OsError.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class File {
public:
  enum class Mode {
    Read,          // an existing file, read only
    ReadPrivate,   // an existing file, read only, never through a link
                   // standing at the path; on Linux only the user's own file
                   // (EPERM otherwise), from which any access of group and
                   // others is taken first; on Windows as Read
    ReadWrite,     // an existing file, read and write
    Replace,       // a new or truncated file, read and write
    CreateNew,     // a file that did not exist, write only; fails when anything
                   // stands at the path (a link there is never followed)
    CreatePrivate, // a new or truncated file, read and write, never through a
                   // link standing at the path; on Linux readable by the user
                   // alone (0600) until it is given its final permissions; on
                   // Windows always a new file (one left at the path is
                   // deleted first), which may be put in place while open
  };
  // What others may do with the file while it is open. Windows: the share
  // mode. Linux has no share modes; there Read and None take a shared or an
  // exclusive flock, which every File of the programs honours (other programs
  // are not held), and a conflict fails with a code of the kind
  // SharingViolation (OsError.h). A lock is always taken on the file that
  // stands at the path once it is held (a file deleted or replaced meanwhile
  // is opened again).
  enum class Share {
    All,  // others may read, write and delete
    Read, // others may read, nobody may write
    None, // nobody else may open it
  };

  File();
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  uint32_t Open(const std::string &path, Mode mode, Share share = Share::All);
  // The error of the close, which may report a failed earlier write.
  uint32_t Close();
  // Closes the file and deletes it at the path it was opened with, so that
  // no other process takes a share lock on a file that is about to go: Linux
  // deletes it while the lock is still held, Windows (where a file open
  // without delete sharing cannot be deleted) right after the close.
  uint32_t CloseAndRemove(const std::string &path);
  bool IsOpen() const;

  // Bytes read; 0 at the end of the file.
  uint32_t Read(void *buffer, size_t size, size_t &done);
  // All of the bytes, or an error.
  uint32_t Write(const void *buffer, size_t size);
  uint32_t Seek(int64_t position);
  uint32_t Position(int64_t &position);
  uint32_t Size(int64_t &size);
  // Cuts or extends the file at the current position.
  uint32_t Truncate();
  // Puts what was written on the disk before returning.
  uint32_t Flush();

  uint32_t SetLastWriteTime(std::chrono::system_clock::time_point time);
  // Linux: gives the open file the rwx bits of `mode` less the umask
  // (setuid, setgid and sticky never). Nothing to do on Windows.
  uint32_t SetPermissions(uint32_t mode);
  // Gives the file the permissions a file put at `target` is to have: those
  // of the regular file that stands there now, else those of a new file
  // (Linux: 0666 less the umask). Nothing to do on Windows.
  uint32_t SetPlacedPermissions(const std::string &target);
  // Puts this file (opened CreatePrivate) in the place of `target` in one
  // step, replacing what stands there; it stays open under its new name.
  // Windows renames the open handle, so nothing can change the file between
  // what was read from it and its placement; it refuses a read-only target
  // and one that another process holds.
  uint32_t PlaceAt(const std::string &target);

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

} // namespace platform
