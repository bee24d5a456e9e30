/*
 * Finds an archive's central directory from its end, turns it into entries whose byte ranges do
 * not overlap, and hands out streams that decompress and verify one entry at a time. The
 * constructor does all the directory work. Opening an entry then reads its local header, compares
 * it with the directory record and picks a stored or a deflated stream. The streams read from the
 * shared source by absolute offset, so several can be read in turn, but the source must outlive
 * the reader and its streams.
 */
#include "archive/ZipReader.h"

#include "archive/ZipFormat.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

using namespace zipformat;

constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kChunk = 64 * 1024;

[[noreturn]] void Fail(const std::string &what) { throw EZipError(what); }

// Bounds-checked reading of a little-endian record held in memory.
class Cursor {
public:
  Cursor(const uint8_t *data, size_t size) : FData(data), FSize(size) {}
  bool Has(size_t n) const { return FSize - FPos >= n; }
  void Need(size_t n, const char *what) const {
    if (!Has(n)) Fail(std::string("ZIP archive is damaged: ") + what + " is cut short");
  }
  uint16_t U16() { return Get16(Take(2)); }
  uint32_t U32() { return Get32(Take(4)); }
  uint64_t U64() { return Get64(Take(8)); }
  const uint8_t *Take(size_t n) {
    Need(n, "a record");
    const uint8_t *p = FData + FPos;
    FPos += n;
    return p;
  }
  size_t Pos() const { return FPos; }

private:
  const uint8_t *FData;
  size_t FSize;
  size_t FPos = 0;
};

// Replaces the 32-bit fields that are all ones by the values of the ZIP64
// extra field, in the order the format fixes.
void ApplyZip64Extra(const uint8_t *extra, size_t extraSize, uint64_t *uncompressed, uint64_t *compressed,
                     uint64_t *offset, bool local) {
  // All ones in 32 bits marks a value that sits in the extra field. A local header records no
  // offset, so its caller passes a null pointer.
  const bool needU = *uncompressed == 0xFFFFFFFFu;
  const bool needC = *compressed == 0xFFFFFFFFu;
  const bool needO = offset != nullptr && *offset == 0xFFFFFFFFu;
  if (!needU && !needC && !needO) return;
  Cursor c(extra, extraSize);
  while (c.Has(4)) {
    const uint16_t id = c.U16();
    const uint16_t size = c.U16();
    c.Need(size, "an extra field");
    const uint8_t *data = c.Take(size);
    if (id != kZip64ExtraId) continue;
    Cursor z(data, size);
    // A local header's ZIP64 field holds both sizes whenever it is present.
    if (local && size >= 16) {
      const uint64_t u = z.U64();
      const uint64_t cs = z.U64();
      if (needU) *uncompressed = u;
      if (needC) *compressed = cs;
      return;
    }
    // A directory field holds just the values whose 32-bit slot is all ones, packed without gaps,
    // so each read depends on the ones before. An entry with small sizes but a far offset has an
    // 8-byte field, and its first value is the offset.
    if (needU) {
      z.Need(8, "the ZIP64 extra field");
      *uncompressed = z.U64();
    }
    if (needC) {
      z.Need(8, "the ZIP64 extra field");
      *compressed = z.U64();
    }
    if (needO) {
      z.Need(8, "the ZIP64 extra field");
      *offset = z.U64();
    }
    return;
  }
  Fail("ZIP archive is damaged: a ZIP64 size is missing");
}

// Yields a stored entry's bytes as they lie in the archive, while a running CRC-32 covers what has
// been handed out. The comparison happens inside the Read that delivers the last byte, so a caller
// that stops right after Size() bytes has still had the data checked.
class StoredStream : public TZipEntryStream {
public:
  StoredStream(TZipSource &source, uint64_t offset, uint64_t size, uint32_t crc)
      : FSource(source), FOffset(offset), FSize(size), FLeft(size), FExpectedCrc(crc) {}

  size_t Read(void *buffer, size_t size) override {
    if (FLeft == 0) {
      Check();
      return 0;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, FLeft));
    if (n == 0) return 0;
    FSource.ReadAt(FOffset, buffer, n);
    FOffset += n;
    FLeft -= n;
    FCrc = Crc32Update(FCrc, static_cast<const uint8_t *>(buffer), n);
    if (FLeft == 0) Check();
    return n;
  }
  uint64_t Size() const override { return FSize; }

private:
  void Check() {
    if (FCrc != FExpectedCrc) Fail("ZIP entry fails its CRC-32 check");
  }

  TZipSource &FSource;
  uint64_t FOffset;
  uint64_t FSize;
  uint64_t FLeft;
  uint32_t FExpectedCrc;
  uint32_t FCrc = 0;
};

// Inflates an entry piece by piece and holds it to the recorded size: Read hands out no more than
// FSize bytes, and Finish then proves that the deflate stream ends there. Input passes through
// FInput, and zlib's state keeps its place between calls, so callers may use buffers of different
// sizes.
class DeflatedStream : public TZipEntryStream {
public:
  DeflatedStream(TZipSource &source, uint64_t offset, uint64_t compressed, uint64_t size, uint32_t crc)
      : FSource(source), FOffset(offset), FInputLeft(compressed), FSize(size), FExpectedCrc(crc),
        FInput(static_cast<size_t>(std::min<uint64_t>(kChunk, std::max<uint64_t>(compressed, 1)))) {
    std::memset(&FZ, 0, sizeof FZ);
    if (inflateInit2(&FZ, -MAX_WBITS) != Z_OK) Fail("cannot start the inflater");
  }
  ~DeflatedStream() override { inflateEnd(&FZ); }

  size_t Read(void *buffer, size_t size) override {
    if (FFinished) return 0;
    const uint64_t left = FSize - FProduced;
    if (left == 0) {
      Finish();
      return 0;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, left));
    if (want == 0) return 0;
    const size_t n = Inflate(static_cast<uint8_t *>(buffer), want);
    if (n == 0) Fail("ZIP entry is shorter than its recorded size");
    FCrc = Crc32Update(FCrc, static_cast<const uint8_t *>(buffer), n);
    FProduced += n;
    if (FProduced == FSize) Finish();
    return n;
  }
  uint64_t Size() const override { return FSize; }

private:
  // Fills up to `size` bytes; fewer only when the deflate stream has ended.
  size_t Inflate(uint8_t *out, size_t size) {
    FZ.next_out = out;
    FZ.avail_out = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    const uInt start = FZ.avail_out;
    while (FZ.avail_out > 0 && !FStreamEnd) {
      // Refill only when zlib has used up its input: next_in points into FInput, and a new read
      // would overwrite bytes still waiting there.
      if (FZ.avail_in == 0 && FInputLeft > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(FInput.size(), FInputLeft));
        FSource.ReadAt(FOffset, FInput.data(), n);
        FOffset += n;
        FInputLeft -= n;
        FZ.next_in = FInput.data();
        FZ.avail_in = static_cast<uInt>(n);
      }
      // Z_BUF_ERROR only means that no progress was possible. It is fatal when no compressed bytes
      // remain to be read; otherwise the loop refills and tries again.
      const int ret = inflate(&FZ, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        FStreamEnd = true;
      } else if (ret == Z_BUF_ERROR && FZ.avail_in == 0 && FInputLeft == 0) {
        Fail("ZIP entry's compressed data are cut short");
      } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
        Fail("ZIP entry's compressed data are damaged");
      }
    }
    return start - FZ.avail_out;
  }

  // All recorded bytes are out: the deflate stream must end here.
  void Finish() {
    uint8_t extra[64];
    // The request also drives zlib through a closing block that yields no bytes. A return of 0
    // means that the end marker was seen, as Inflate otherwise goes on until the 64 bytes are
    // full. With a recorded size of 100 and data that inflate to 101 bytes, one byte arrives here
    // and the entry is refused.
    if (Inflate(extra, sizeof extra) != 0) Fail("ZIP entry inflates past its recorded size");
    if (FCrc != FExpectedCrc) Fail("ZIP entry fails its CRC-32 check");
    FFinished = true;
  }

  TZipSource &FSource;
  uint64_t FOffset;
  uint64_t FInputLeft;
  uint64_t FSize;
  uint32_t FExpectedCrc;
  std::vector<uint8_t> FInput;
  z_stream FZ;
  uint64_t FProduced = 0;
  uint32_t FCrc = 0;
  bool FStreamEnd = false;
  bool FFinished = false;
};

std::string SlashName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

} // namespace

void TMemoryZipSource::ReadAt(uint64_t offset, void *buffer, size_t size) {
  // Compares without forming offset + size, which could wrap past 64 bits and pass the test.
  if (offset > FSize || size > FSize - offset) Fail("ZIP archive is cut short");
  if (size > 0) std::memcpy(buffer, FData + offset, size);
}

// The upper half of the external attributes holds a Unix mode: 0x81A40000 gives 0100644, a regular
// file, and so 0644. A folder's 0040755 yields nothing.
std::optional<uint32_t> TZipDirEntry::UnixPermissions() const {
  const unsigned host = VersionMadeBy >> 8;
  const uint32_t mode = ExternalAttributes >> 16;
  // Unix and macOS archivers; 7-Zip marks Unix bits on a FAT host with 0x8000.
  const bool unixBits = host == 3 || host == 19 || (host == 0 && (ExternalAttributes & 0x8000) != 0);
  if (!unixBits || mode == 0) return std::nullopt;
  const uint32_t type = mode & 0170000;
  // A mode with permission bits but no file type counts as a regular file.
  if (type != 0 && type != 0100000) return std::nullopt;
  return mode & 0777;
}

TZipReader::TZipReader(TZipSource &source) : FSource(source) {
  FSize = FSource.Size();
  ReadDirectory();
}

TZipReader::~TZipReader() = default;

// Works from the back of the file: the end record, the ZIP64 record if a locator precedes it, then
// the directory itself. Positions and counts come from the archive, so they are checked before
// they steer a read or an allocation.
void TZipReader::ReadDirectory() {
  if (FSize < kEndSize) Fail("not a ZIP archive (too short)");
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(FSize, kEndSize + kMaxComment));
  std::vector<uint8_t> tail(tailSize);
  const uint64_t tailStart = FSize - tailSize;
  FSource.ReadAt(tailStart, tail.data(), tailSize);

  // The end record nearest the end whose comment fits in the file.
  size_t endPos = std::string::npos;
  // Starts at the last place where a whole end record fits. The signature may also occur inside
  // the comment, so a match counts only if the comment length it gives stays within the file.
  for (size_t i = tailSize - kEndSize + 1; i-- > 0;) {
    if (Get32(&tail[i]) == kEndSig && i + kEndSize + Get16(&tail[i + 20]) <= tailSize) {
      endPos = i;
      break;
    }
  }
  if (endPos == std::string::npos) Fail("not a ZIP archive (no end of central directory)");
  const uint8_t *end = &tail[endPos];
  const uint64_t endOffset = tailStart + endPos;
  uint32_t disk = Get16(end + 4);
  uint32_t dirDisk = Get16(end + 6);
  uint64_t count = Get16(end + 10);
  uint64_t dirSize = Get32(end + 12);
  uint64_t dirOffset = Get32(end + 16);
  uint64_t dirLimit = endOffset;

  // The locator, if there is one, sits directly before the end record. Its ZIP64 record then
  // replaces all the values read above, not just those that are all ones.
  if (endOffset >= kZip64LocatorSize) {
    uint8_t loc[kZip64LocatorSize];
    FSource.ReadAt(endOffset - kZip64LocatorSize, loc, sizeof loc);
    if (Get32(loc) == kZip64LocatorSig) {
      const uint64_t recordOffset = Get64(loc + 8);
      const uint32_t disks = Get32(loc + 16);
      if (Get32(loc + 4) != 0 || disks > 1) Fail("multi-volume ZIP archives are not supported");
      if (recordOffset > endOffset - kZip64LocatorSize ||
          endOffset - kZip64LocatorSize - recordOffset < kZip64EndSize)
        Fail("ZIP archive is damaged: bad ZIP64 end record position");
      uint8_t rec[kZip64EndSize];
      FSource.ReadAt(recordOffset, rec, sizeof rec);
      if (Get32(rec) != kZip64EndSig) Fail("ZIP archive is damaged: ZIP64 end record missing");
      disk = Get32(rec + 16);
      dirDisk = Get32(rec + 20);
      count = Get64(rec + 32);
      dirSize = Get64(rec + 40);
      dirOffset = Get64(rec + 48);
      dirLimit = recordOffset;
    }
  }
  if (disk != 0 || dirDisk != 0) Fail("multi-volume ZIP archives are not supported");
  if (dirOffset > dirLimit || dirSize > dirLimit - dirOffset)
    Fail("ZIP archive is damaged: the central directory lies outside the archive");
  // Each entry takes at least 46 bytes, so a directory of 460 bytes can hold at most 10. This
  // bounds the reserve below by the size of the archive, whatever count is recorded.
  if (count > dirSize / kCentralHeaderSize) Fail("ZIP archive is damaged: too many entries for its directory");

  std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
  if (dirSize > 0) FSource.ReadAt(dirOffset, dir.data(), dir.size());
  Cursor c(dir.data(), dir.size());
  FEntries.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    c.Need(kCentralHeaderSize, "a central directory entry");
    const uint8_t *h = c.Take(kCentralHeaderSize);
    if (Get32(h) != kCentralHeaderSig) Fail("ZIP archive is damaged: bad central directory entry");
    TZipDirEntry e;
    e.VersionMadeBy = Get16(h + 4);
    e.Flags = Get16(h + 8);
    e.Method = Get16(h + 10);
    e.DosTime = Get16(h + 12);
    e.DosDate = Get16(h + 14);
    e.Crc32 = Get32(h + 16);
    e.CompressedSize = Get32(h + 20);
    e.UncompressedSize = Get32(h + 24);
    const uint16_t nameLen = Get16(h + 28);
    const uint16_t extraLen = Get16(h + 30);
    const uint16_t commentLen = Get16(h + 32);
    e.ExternalAttributes = Get32(h + 38);
    e.LocalHeaderOffset = Get32(h + 42);
    c.Need(static_cast<size_t>(nameLen) + extraLen + commentLen, "a central directory entry");
    e.Name.assign(reinterpret_cast<const char *>(c.Take(nameLen)), nameLen);
    const uint8_t *extra = c.Take(extraLen);
    c.Take(commentLen);
    // Must come before the offset is tested, because until then a ZIP64 offset is still the marker
    // 0xFFFFFFFF.
    ApplyZip64Extra(extra, extraLen, &e.UncompressedSize, &e.CompressedSize, &e.LocalHeaderOffset, false);
    // Also ensures that the last entry's range, which ends at dirOffset, is not empty.
    if (e.LocalHeaderOffset >= dirOffset) Fail("ZIP archive is damaged: an entry lies outside the archive");
    FEntries.push_back(std::move(e));
  }

  // Each entry owns the bytes from its local header to the next header (or
  // the directory): no two may begin at the same place, and each one's
  // header and data must fit before the next begins.
  std::vector<size_t> order(FEntries.size());
  // Sorts indexes and leaves FEntries in directory order, on which IndexOf and the callers'
  // indexes rely.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return FEntries[a].LocalHeaderOffset < FEntries[b].LocalHeaderOffset; });
  for (size_t k = 0; k < order.size(); ++k) {
    TZipDirEntry &e = FEntries[order[k]];
    // With headers at 0 and 100 and the directory at 300, the first range ends at 100 and leaves
    // room for 70 data bytes after the 30-byte header; the second ends at 300. Two equal offsets
    // give an empty range and are refused. The lengths of the local name and extra field are not
    // known yet; ReadLocalHeader counts them.
    e.RangeEnd = k + 1 < order.size() ? FEntries[order[k + 1]].LocalHeaderOffset : dirOffset;
    if (e.RangeEnd <= e.LocalHeaderOffset || e.RangeEnd - e.LocalHeaderOffset < kLocalHeaderSize ||
        e.CompressedSize > e.RangeEnd - e.LocalHeaderOffset - kLocalHeaderSize)
      Fail("ZIP archive is damaged: entries overlap");
  }
}

std::optional<size_t> TZipReader::IndexOf(std::string_view name) const {
  const std::string wanted = SlashName(name);
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SlashName(FEntries[i].Name) == wanted) return i;
  return std::nullopt;
}

// Needs an index below Count(); at() raises std::out_of_range otherwise. The header is read from
// the source on each call and not kept, so a caller that already has it can save a read by passing
// it to OpenEntry.
TZipLocalHeader TZipReader::ReadLocalHeader(size_t index) const {
  const TZipDirEntry &e = FEntries.at(index);
  if (e.LocalHeaderOffset > FSize || FSize - e.LocalHeaderOffset < kLocalHeaderSize)
    Fail("ZIP archive is cut short");
  uint8_t h[kLocalHeaderSize];
  FSource.ReadAt(e.LocalHeaderOffset, h, sizeof h);
  if (Get32(h) != kLocalHeaderSig) Fail("ZIP archive is damaged: bad local header");
  TZipLocalHeader lh;
  lh.Flags = Get16(h + 6);
  lh.Method = Get16(h + 8);
  lh.DosTime = Get16(h + 10);
  lh.DosDate = Get16(h + 12);
  lh.Crc32 = Get32(h + 14);
  lh.CompressedSize = Get32(h + 18);
  lh.UncompressedSize = Get32(h + 22);
  const uint16_t nameLen = Get16(h + 26);
  const uint16_t extraLen = Get16(h + 28);
  const uint64_t varStart = e.LocalHeaderOffset + kLocalHeaderSize;
  if (FSize - varStart < static_cast<uint64_t>(nameLen) + extraLen) Fail("ZIP archive is cut short");
  std::vector<uint8_t> var(static_cast<size_t>(nameLen) + extraLen);
  if (!var.empty()) FSource.ReadAt(varStart, var.data(), var.size());
  lh.Name.assign(reinterpret_cast<const char *>(var.data()), nameLen);
  ApplyZip64Extra(var.data() + nameLen, extraLen, &lh.UncompressedSize, &lh.CompressedSize, nullptr, true);
  lh.DataOffset = varStart + nameLen + extraLen;
  // The local name and extra field can differ in length from the directory's, so the start of the
  // data is known only here. The range test is repeated with them included.
  if (lh.DataOffset > e.RangeEnd || e.CompressedSize > e.RangeEnd - lh.DataOffset)
    Fail("ZIP archive is damaged: entries overlap");
  return lh;
}

std::unique_ptr<TZipEntryStream> TZipReader::OpenEntry(size_t index) const {
  return OpenEntry(index, ReadLocalHeader(index));
}

std::unique_ptr<TZipEntryStream> TZipReader::OpenEntry(size_t index, const TZipLocalHeader &lh) const {
  const TZipDirEntry &e = FEntries.at(index);
  if (((lh.Flags | e.Flags) & kZipFlagEncrypted) != 0) Fail("encrypted ZIP entries are not supported");
  if (lh.Method != e.Method) Fail("ZIP archive is damaged: local header and directory disagree");
  // With a data descriptor the local header's sizes and CRC are usually zero;
  // the directory then holds the real values.
  const bool descriptor = (lh.Flags & kZipFlagDataDescriptor) != 0;
  const uint64_t size = DataSize(index, lh);
  const uint32_t crc = descriptor ? e.Crc32 : lh.Crc32;
  // The directory's value is used even without a descriptor, because the range checks were made
  // with it.
  const uint64_t compressed = e.CompressedSize;
  if (lh.DataOffset > FSize || compressed > FSize - lh.DataOffset) Fail("ZIP archive is cut short");
  switch (lh.Method) {
  case kZipMethodStored:
    if (compressed != size) Fail("ZIP archive is damaged: a stored entry's sizes disagree");
    return std::make_unique<StoredStream>(FSource, lh.DataOffset, size, crc);
  case kZipMethodDeflated:
    return std::make_unique<DeflatedStream>(FSource, lh.DataOffset, compressed, size, crc);
  default:
    Fail("unsupported ZIP compression method " + std::to_string(lh.Method));
  }
}

// Prefers a nonzero local size even when a descriptor follows, and falls back to the directory's
// when the local one is 0. Without a descriptor a local 0 is taken as it stands: the entry is
// empty.
uint64_t TZipReader::DataSize(size_t index, const TZipLocalHeader &lh) const {
  const TZipDirEntry &e = FEntries.at(index);
  const bool descriptor = (lh.Flags & kZipFlagDataDescriptor) != 0;
  return !descriptor || lh.UncompressedSize != 0 ? lh.UncompressedSize : e.UncompressedSize;
}
