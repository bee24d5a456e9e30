#pragma once
// A writer of ZIP archives, the counterpart of our reader (ZipReader.h):
// stored and deflated entries (zlib), CRC-32, DOS times, UTF-8 names marked
// with flag bit 11, Unix permission bits, and ZIP64 records for entries,
// offsets and entry counts that outgrow the classic fields. It writes to a
// sink it is given and does no file I/O itself.
//
// Every entry's local header carries its real sizes and CRC (no data
// descriptor): the writer goes back and fills them in once the data are
// written, which is what the sink's WriteAt is for.
//
// Use:
//   TMemoryZipSink sink;                      // or a sink over a file
//   TZipWriter zip(sink);
//   zip.Add({"lib/core.dll", date, time}, stream);
//   zip.Finish();
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/ZipReader.h"
#include "base/Stream.h"

// Where the archive's bytes go. Offsets count from the archive's start.
class TZipSink {
public:
  virtual ~TZipSink() = default;
  // The number of bytes the archive holds so far.
  virtual uint64_t Size() = 0;
  // Adds bytes at the end.
  virtual void Append(const void *data, size_t size) = 0;
  // Overwrites bytes already written.
  virtual void WriteAt(uint64_t offset, const void *data, size_t size) = 0;
  // Drops everything from `size` on.
  virtual void Truncate(uint64_t size) = 0;
};

class TMemoryZipSink : public TZipSink {
public:
  uint64_t Size() override { return FBytes.size(); }
  void Append(const void *data, size_t size) override;
  void WriteAt(uint64_t offset, const void *data, size_t size) override;
  void Truncate(uint64_t size) override;
  const std::string &Bytes() const { return FBytes; }

private:
  std::string FBytes;
};

enum class TZipMethod {
  Stored,
  Deflated,
  // Deflated, unless that does not make the entry smaller: then stored.
  Smallest,
};

struct TZipNewEntry {
  std::string Name; // UTF-8, "/" between folders, neither rooted nor climbing out
  uint16_t DosDate = (1 << 5) | 1; // 1980-01-01
  uint16_t DosTime = 0;
  // Permission bits recorded with host Unix (0644, 0755). Only rwx bits
  // count; 0 records no Unix attributes (host MS-DOS).
  uint32_t UnixPermissions = 0644;
  TZipMethod Method = TZipMethod::Smallest;
};

struct TZipWriterOptions {
  int Level = 9; // zlib's compression level for deflated entries
  // ZIP64 records for every entry and for the end of the archive, also when
  // the classic fields would do (for tests and for readers that want them).
  bool ForceZip64 = false;
};

class TZipWriter {
public:
  explicit TZipWriter(TZipSink &sink, TZipWriterOptions options = {});
  TZipWriter(const TZipWriter &) = delete;
  TZipWriter &operator=(const TZipWriter &) = delete;

  // Adds an entry with the bytes from the stream's position to its end. With
  // TZipMethod::Smallest the stream may be read twice (it is set back to
  // where it stood). Raises EZipError for a name the format or our reader
  // cannot take, a stream that yields another number of bytes than its size
  // said, and after Finish.
  void Add(const TZipNewEntry &entry, TStream &data);
  void Add(const TZipNewEntry &entry, std::string_view data);

  // Writes the central directory and the end records. Nothing may be added
  // afterwards.
  void Finish();

  size_t Count() const { return FEntries.size(); }

private:
  struct Written {
    std::string Name;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t DosTime = 0;
    uint16_t DosDate = 0;
    uint32_t Crc32 = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    uint64_t LocalHeaderOffset = 0;
    uint32_t UnixPermissions = 0;
    bool LocalZip64 = false;
  };
  void CopyStored(TStream &data, uint64_t size, Written &w);
  void CopyDeflated(TStream &data, uint64_t size, Written &w);
  void WriteCentralDirectory();

  TZipSink &FSink;
  TZipWriterOptions FOptions;
  std::vector<Written> FEntries;
  std::unordered_set<std::string> FNames;
  std::vector<uint8_t> FIn, FOut;
  bool FFinished = false;
};

// The DOS date and time of a local wall-clock time: seconds rounded down to
// an even number; times before 1980 give 1980-01-01 00:00:00 and times after
// 2107 give 2107-12-31 23:59:58, the ends of what the fields can hold.
void DosDateTimeOf(std::chrono::local_seconds local, uint16_t &dosDate, uint16_t &dosTime);

// The CRC-32 of the bytes, as ZIP records it.
uint32_t ZipCrc32(std::string_view bytes);
