#pragma once
// How an INI file's new text replaces the old one: the text goes into a new
// copy beside the file, is flushed to the disk, and the copy takes the
// file's place in one step. A kill or a full disk at any moment leaves the
// old file or the new one, never a cut one; a new copy left by a killed
// process is removed by the next write-back of the same file.
//
// Where a copy cannot take the file's place, the complete text is written
// over the file itself: in a folder that refuses new files (a file the user
// may write in a folder the user may not), and for a file that is a symbolic
// link or has further names (hard links), whose other names must see the
// new text as well; a link is followed to the file it leads to. Should that
// write fail, the old text is put back as far as the disk allows.
//
//   WriteIniText(path, text, retryCount, waitingTimeMs);
//
// Ours, not part of the general library's own interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Layer.h"
#include "platform/File.h"

// The file operations of the write-back, as an installable layer
// (base/Layer.h): tests end the process or fail the disk at a chosen moment.
class TIniWriteBackLayer {
public:
  virtual ~TIniWriteBackLayer() = default;
  // Writes the whole text into the new copy; 0 or the system's error code.
  virtual uint32_t Write(platform::File &newCopy, const void *data, size_t size);
  // Puts the new copy in the place of the file.
  virtual uint32_t Replace(const std::string &newCopy, const std::string &target);
  // 0 when the folder takes new files (platform::CheckFolderTakesFiles).
  virtual uint32_t FolderTakesFiles(const std::string &folder);
};

// Writes the text as the file's whole content. While the new copy is being
// written the file itself is held open exclusively, so that other processes
// see it busy as they would during a write in place; the replace that
// follows waits, `waitingTimeMs` at a time and `retryCount` tries in all,
// while another process holds the file open. Raises the system's file error
// (EOSError, naming the file) and leaves the old file as it was: a
// read-only file is refused.
void WriteIniText(const std::string &target, std::string_view text, int32_t retryCount, int32_t waitingTimeMs);

// The name a new copy of the file gets: "<name>.~ini" and eight hexadecimal
// digits, beside it.
std::string NewIniCopyName(const std::string &target);
// True for a name that NewIniCopyName gives for the file.
bool IsIniCopyName(const std::string &target, std::string_view fileName);
// Removes the new copies of the file that no process holds (left by a
// process that was ended during its write-back).
void RemoveStaleIniCopies(const std::string &target);
