#pragma once
// The file work of the publishing tool: hashes as the document carries them,
// archives read from and written to files, file times in whole seconds (what
// a web server's Last-Modified can carry). Whole files are read and written
// through platform/WholeFile.h.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "base/Stream.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace publish {

using Seconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// A file opened for reading as a stream; the error names the path.
std::unique_ptr<TStream> OpenToRead(const std::string &path);

// The standard Base64 text of the SHA-256 of the file (44 characters).
std::string FileHash(const std::string &path);

// The file's size; raises EOSError.
int64_t SizeOfFile(const std::string &path);
// The last-write time, rounded down to the second; raises EOSError.
Seconds FileTimeOf(const std::string &path);
void SetFileTime(const std::string &path, Seconds time);
// The time as the downloader's log and the tool show it: "2026-01-02 03:04:05 UTC".
std::string TimeText(Seconds time);

// A link below a folder that leads out of it, or to nothing.
struct LinkOut {
  std::string Relative; // "/" between segments
  std::string Target;   // where it leads, as the link holds it
};
// Every link below the folder (to a file or to a folder) that leads out of
// it or nowhere; links to folders are reported, not followed.
std::vector<LinkOut> LinksLeadingOut(const std::string &folder);

// True when the path, which lies textually below `root`, leads to no place
// outside it through a link standing on its way (platform::StaysInsideThroughLinks).
bool InsideThroughLinks(const std::string &root, const std::string &path);

// True when the owner may run the file (Linux; on Windows: a program file).
bool IsExecutableFile(const std::string &path);

// An archive file read through the platform's file service.
class TFileZipSource : public TZipSource {
public:
  explicit TFileZipSource(const std::string &path);
  uint64_t Size() override { return FSize; }
  void ReadAt(uint64_t offset, void *buffer, size_t size) override;

private:
  platform::File FFile;
  uint64_t FSize = 0;
};

// A new archive file written through the platform's file service.
class TFileZipSink : public TZipSink {
public:
  // Raises EOSError, also when a file stands at the path.
  explicit TFileZipSink(const std::string &path);
  uint64_t Size() override { return FSize; }
  void Append(const void *data, size_t size) override;
  void WriteAt(uint64_t offset, const void *data, size_t size) override;
  void Truncate(uint64_t size) override;
  // Puts the bytes on the disk and closes the file; raises EOSError.
  void Close();

private:
  std::string FPath;
  platform::File FFile;
  uint64_t FSize = 0;
};

} // namespace publish
