#pragma once
// The file a download is written into before it is moved into place. On Linux
// it is created without following a symbolic link that stands at its path and
// is readable only by the user until it gets its final permissions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class WorkFile {
public:
  WorkFile();
  ~WorkFile();
  WorkFile(const WorkFile &) = delete;
  WorkFile &operator=(const WorkFile &) = delete;

  // A new or truncated file, open for writing. 0 or the system's error code.
  uint32_t Create(const std::string &path);
  uint32_t Write(const void *data, size_t size);
  // 0 or the error of the close (which may report a failed earlier write).
  uint32_t Close();
  bool IsOpen() const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Gives a finished work file the permissions it is to have in place: those of
// the file now at `target` when there is one (other than the work file
// itself), else those of a new file (Linux 0644). Nothing to do on Windows,
// where a moved file keeps no special permissions.
uint32_t SetPlacedFilePermissions(const std::string &workFile, const std::string &target);

} // namespace platform
