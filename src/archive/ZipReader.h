#pragma once
// A reader of ZIP archives: stored and deflated entries, data descriptors and
// ZIP64. It works on a random-access byte source and does no file I/O itself,
// so the same parser serves files, memory and the fuzzer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"

// A damaged, truncated or unsupported archive, or an entry whose data do not
// match what the archive records about it.
class EZipError : public Exception {
public:
  using Exception::Exception;
};

// The bytes of an archive, read at any offset.
class TZipSource {
public:
  virtual ~TZipSource() = default;
  virtual uint64_t Size() = 0;
  // Reads exactly `size` bytes at `offset`; raises when it cannot.
  virtual void ReadAt(uint64_t offset, void *buffer, size_t size) = 0;
};

// An archive held in memory (not copied: the bytes must outlive the source).
class TMemoryZipSource : public TZipSource {
public:
  TMemoryZipSource(const void *data, size_t size) : FData(static_cast<const uint8_t *>(data)), FSize(size) {}
  explicit TMemoryZipSource(std::string_view bytes) : TMemoryZipSource(bytes.data(), bytes.size()) {}
  uint64_t Size() override { return FSize; }
  void ReadAt(uint64_t offset, void *buffer, size_t size) override;

private:
  const uint8_t *FData;
  size_t FSize;
};

// What the central directory records about one entry.
struct TZipDirEntry {
  std::string Name; // the raw name bytes
  uint16_t VersionMadeBy = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  uint32_t ExternalAttributes = 0;
  // Where the next entry's local header, or the central directory, begins:
  // the entry's header and data end before it.
  uint64_t RangeEnd = 0;

  // The permission bits (rwx for owner, group, others) a Unix archiver
  // recorded for a regular file; none for other hosts and other file types.
  std::optional<uint32_t> UnixPermissions() const;
};

// The local header in front of an entry's data, with ZIP64 sizes resolved.
struct TZipLocalHeader {
  std::string Name; // the raw name bytes
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint64_t DataOffset = 0; // where the entry's stored bytes begin
};

constexpr uint16_t kZipFlagEncrypted = 0x0001;
constexpr uint16_t kZipFlagDataDescriptor = 0x0008;
constexpr uint16_t kZipMethodStored = 0;
constexpr uint16_t kZipMethodDeflated = 8;

// The decompressed data of one entry. It yields exactly the size the archive
// records and raises when the data are shorter, longer (an entry that
// inflates past its recorded size) or fail the CRC-32 check.
class TZipEntryStream {
public:
  virtual ~TZipEntryStream() = default;
  // Up to `size` bytes; 0 only at the end, once the data have been checked.
  virtual size_t Read(void *buffer, size_t size) = 0;
  // The number of bytes the stream yields in all.
  virtual uint64_t Size() const = 0;
};

class TZipReader {
public:
  // Reads the end records and the central directory; raises EZipError,
  // also when two entries claim the same bytes of the archive (data that
  // several entries share would expand far beyond the archive's size).
  explicit TZipReader(TZipSource &source);
  ~TZipReader();
  TZipReader(const TZipReader &) = delete;
  TZipReader &operator=(const TZipReader &) = delete;

  size_t Count() const { return FEntries.size(); }
  const TZipDirEntry &Entry(size_t index) const { return FEntries.at(index); }
  // The first entry whose name equals `name` ("/" and "\" count as equal).
  std::optional<size_t> IndexOf(std::string_view name) const;

  TZipLocalHeader ReadLocalHeader(size_t index) const;
  // The entry's data. Size and CRC come from the local header, or from the
  // central directory when a data descriptor follows the data.
  std::unique_ptr<TZipEntryStream> OpenEntry(size_t index) const;
  std::unique_ptr<TZipEntryStream> OpenEntry(size_t index, const TZipLocalHeader &header) const;
  // The number of bytes the entry's stream yields: the size the archive
  // records for it, known before any of its data are read.
  uint64_t DataSize(size_t index, const TZipLocalHeader &header) const;

private:
  void ReadDirectory();

  TZipSource &FSource;
  uint64_t FSize = 0;
  std::vector<TZipDirEntry> FEntries;
};
