#pragma once
// Files and folders by UTF-8 path. Every operation that can fail returns the
// operating system's error code (0 on success), so the caller decides whether
// to raise it (RaiseOSError) or to try again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

using FileTime = std::chrono::system_clock::time_point;

// True when a file (not a folder) exists at the path.
bool FileExists(const std::string &path);
// True when a folder exists at the path.
bool DirectoryExists(const std::string &path);

// Deletes a file (DeleteFile / unlink).
uint32_t RemoveFile(const std::string &path);
// Copies contents, last-write time and attributes; fails when the target exists.
uint32_t CopyFileNoReplace(const std::string &source, const std::string &target);
// Renames; across volumes copies and then deletes the source. Fails when the
// target exists.
uint32_t MoveFileNoReplace(const std::string &source, const std::string &target);

uint32_t GetFileLastWriteTime(const std::string &path, FileTime &time);
uint32_t SetFileLastWriteTime(const std::string &path, FileTime time);
uint32_t FileSize(const std::string &path, int64_t &size);

// Windows: the read-only attribute. Linux: the absence of any write permission.
uint32_t GetFileReadOnly(const std::string &path, bool &readOnly);
uint32_t SetFileReadOnly(const std::string &path, bool readOnly);

// Creates the folder and every missing parent; an existing folder is success.
uint32_t CreateFolderTree(const std::string &path);

// An open file. Sharing on Windows: others may read, write and delete.
class File {
public:
  enum class Mode {
    Read,      // existing file, read only
    Create,    // new or truncated file, read and write
    ReadWrite, // existing file, read and write
  };
  File();
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  uint32_t Open(const std::string &path, Mode mode);
  void Close();
  bool IsOpen() const;

  // Bytes read; 0 at the end of the file.
  uint32_t Read(void *buffer, size_t size, size_t &done);
  uint32_t Write(const void *buffer, size_t size);
  uint32_t Seek(int64_t position);
  uint32_t Position(int64_t &position);
  uint32_t Size(int64_t &size);
  // Cuts or extends the file at the current position.
  uint32_t Truncate();

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

} // namespace platform
