/*
 * Builds a ZIP archive front to back in a sink: Add appends one entry's local header and data, and
 * Finish closes the archive with the central directory and the end records. Method, CRC and
 * compressed size are settled only after the data have gone through, so Add first writes
 * placeholders and then patches them in place. What Add learned about an entry waits in FEntries
 * until Finish writes it to the directory. ZIP64 fields appear where a value does not or may not
 * fit its classic field, or throughout when ForceZip64 is set.
 */
#include "archive/ZipWriter.h"

#include "archive/ZipFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using namespace zipformat;

constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kHostUnix = 3;
constexpr uint16_t kVersionClassic = 20; // 2.0: deflate, folders
constexpr uint16_t kVersionZip64 = 45;   // 4.5: ZIP64
// All ones in a 32-bit or 16-bit field marks a value kept in a ZIP64 record, so a value equal to
// the maximum needs ZIP64 as well; hence the tests with >= below.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFF;
constexpr size_t kChunk = 256 * 1024;
// An entry this large gets ZIP64 sizes in its local header before its data
// are written: deflate may grow incompressible data a little, and the
// header's size cannot change once the data follow it.
constexpr uint64_t kLocalZip64From = 0xF0000000u;

[[noreturn]] void Fail(const std::string &what) { throw EZipError(what); }

// Collects a record's fields in little-endian order. Each wider write is built from the narrower
// one, low half first: U32(0x04034b50) gives the bytes 50 4b 03 04.
class Bytes {
public:
  void U16(uint16_t v) {
    FData.push_back(static_cast<uint8_t>(v));
    FData.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Text(std::string_view s) { FData.insert(FData.end(), s.begin(), s.end()); }
  const uint8_t *Data() const { return FData.data(); }
  size_t Size() const { return FData.size(); }

private:
  std::vector<uint8_t> FData;
};

uint32_t Clamp32(uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<uint32_t>(v); }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name every reader expands to the same place below its folder.
void CheckName(const std::string &name) {
  if (name.empty()) Fail("ZIP entry without a name");
  if (name.size() > kMax16) Fail("ZIP entry name is too long: " + name.substr(0, 80) + "...");
  if (name.find('\0') != std::string::npos) Fail("ZIP entry name holds a NUL character");
  if (name.find('\\') != std::string::npos) Fail("ZIP entry name holds a backslash: " + name);
  if (name.front() == '/') Fail("ZIP entry name is rooted: " + name);
  if (name.size() >= 2 && name[1] == ':') Fail("ZIP entry name names a drive: " + name);
  if (name.back() == '/') Fail("ZIP entry name names a folder: " + name);
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view segment(name.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..")
      Fail("ZIP entry name has an empty, \".\" or \"..\" segment: " + name);
    start = end + 1;
  }
}

void CheckDosDateTime(uint16_t date, uint16_t time) {
  const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
  // Seconds are stored in steps of two, so 29 stands for 58.
  const unsigned hour = time >> 11, minute = (time >> 5) & 0x3F, second2 = time & 0x1F;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second2 > 29)
    Fail("ZIP entry time is no DOS date and time");
}

// Exactly `want` bytes from the stream, in chunks; raises when it yields a
// different number.
template <typename Consume>
void ReadExactly(TStream &data, uint64_t want, std::vector<uint8_t> &buffer, const std::string &name,
                 Consume consume) {
  uint64_t left = want;
  for (;;) {
    // Asks for one byte even when none are left, so that data meant to be empty are still tested
    // for growth.
    const size_t n = data.Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left ? left : 1)));
    if (n == 0) break;
    if (n > left) Fail("the data of " + name + " grew while it was written");
    left -= n;
    consume(buffer.data(), n, left == 0);
    if (left == 0) {
      uint8_t probe;
      if (data.Read(&probe, 1) != 0) Fail("the data of " + name + " grew while it was written");
      return;
    }
  }
  if (left != 0) Fail("the data of " + name + " shrank while it was written");
  // Reached only when want is 0. On success consume thus gets last = true exactly once, which
  // CopyDeflated needs to finish its stream.
  consume(buffer.data(), 0, true);
}

// Lets data in memory take the same path as a stream. FPos stays between 0 and the size, which
// keeps the subtraction in Read from wrapping.
class ViewStream : public TStream {
public:
  explicit ViewStream(std::string_view bytes) : FBytes(bytes) {}
  size_t Read(void *buffer, size_t count) override {
    const size_t n = std::min(count, FBytes.size() - FPos);
    if (n > 0) std::memcpy(buffer, FBytes.data() + FPos, n);
    FPos += n;
    return n;
  }
  void Write(const void *, size_t) override { Fail("read-only stream"); }
  int64_t Position() const override { return static_cast<int64_t>(FPos); }
  void SetPosition(int64_t position) override {
    FPos = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(FBytes.size())));
  }
  int64_t Size() const override { return static_cast<int64_t>(FBytes.size()); }

private:
  std::string_view FBytes;
  size_t FPos = 0;
};

} // namespace

void TMemoryZipSink::Append(const void *data, size_t size) {
  FBytes.append(static_cast<const char *>(data), size);
}

void TMemoryZipSink::WriteAt(uint64_t offset, const void *data, size_t size) {
  if (offset > FBytes.size() || size > FBytes.size() - offset) Fail("write beyond the end of the archive");
  std::memcpy(FBytes.data() + offset, data, size);
}

void TMemoryZipSink::Truncate(uint64_t size) {
  if (size < FBytes.size()) FBytes.resize(static_cast<size_t>(size));
}

TZipWriter::TZipWriter(TZipSink &sink, TZipWriterOptions options)
    : FSink(sink), FOptions(options), FIn(kChunk), FOut(kChunk) {}

void TZipWriter::Add(const TZipNewEntry &entry, std::string_view data) {
  ViewStream stream(data);
  Add(entry, stream);
}

// Takes the data from the stream's current position to its end. Name and time are checked before
// the first byte goes to the sink, and the entry is recorded as the last step, so one whose copy
// raised does not reach the directory. With the method Smallest the stream must be able to return
// to its start position.
void TZipWriter::Add(const TZipNewEntry &entry, TStream &data) {
  if (FFinished) Fail("ZIP archive is already finished");
  CheckName(entry.Name);
  CheckDosDateTime(entry.DosDate, entry.DosTime);
  if (FNames.count(entry.Name) != 0) Fail("ZIP archive already holds an entry named " + entry.Name);

  const int64_t start = data.Position();
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(0, data.Size() - start));

  Written w;
  w.Name = entry.Name;
  w.Flags = IsAscii(entry.Name) ? 0 : kFlagUtf8;
  w.DosDate = entry.DosDate;
  w.DosTime = entry.DosTime;
  w.UnixPermissions = entry.UnixPermissions & 0777;
  w.LocalHeaderOffset = FSink.Size();
  w.LocalZip64 = FOptions.ForceZip64 || size >= kLocalZip64From;
  w.UncompressedSize = size;

  // The local header, with its sizes and CRC filled in after the data.
  Bytes header;
  header.U32(kLocalHeaderSig);
  header.U16(w.LocalZip64 ? kVersionZip64 : kVersionClassic);
  header.U16(w.Flags);
  header.U16(0); // method
  header.U16(w.DosTime);
  header.U16(w.DosDate);
  header.U32(0); // CRC
  header.U32(0); // compressed size
  header.U32(0); // uncompressed size
  header.U16(static_cast<uint16_t>(w.Name.size()));
  header.U16(w.LocalZip64 ? 20 : 0);
  header.Text(w.Name);
  if (w.LocalZip64) {
    header.U16(kZip64ExtraId);
    header.U16(16);
    header.U64(0);
    header.U64(0);
  }
  FSink.Append(header.Data(), header.Size());
  const uint64_t dataOffset = FSink.Size();

  // Empty data are stored whatever the method, as deflate would turn them into a few bytes.
  const bool deflate = entry.Method != TZipMethod::Stored && size > 0;
  if (deflate) {
    CopyDeflated(data, size, w);
    const bool tooBig = !w.LocalZip64 && w.CompressedSize >= kMax32;
    // A tie goes to stored. For 1000 bytes that deflate to 1003, the sink is cut back to
    // dataOffset, the stream is rewound, and CopyStored replaces the method, CRC and compressed
    // size in w. A stored copy fits 32 bits here, because without LocalZip64 the size is below
    // 0xF0000000.
    if (entry.Method == TZipMethod::Smallest && (w.CompressedSize >= size || tooBig)) {
      FSink.Truncate(dataOffset);
      data.SetPosition(start);
      CopyStored(data, size, w);
    } else if (tooBig) {
      Fail("ZIP entry " + w.Name + " does not fit without ZIP64 sizes");
    }
  } else {
    CopyStored(data, size, w);
  }

  Bytes fill;
  fill.U16(w.Method);
  fill.U16(w.DosTime);
  fill.U16(w.DosDate);
  fill.U32(w.Crc32);
  fill.U32(w.LocalZip64 ? kMax32 : static_cast<uint32_t>(w.CompressedSize));
  fill.U32(w.LocalZip64 ? kMax32 : static_cast<uint32_t>(w.UncompressedSize));
  // Byte 8 of the local header is the method field; the 18 bytes written reach from there through
  // the uncompressed size and stop before the name length at byte 26.
  FSink.WriteAt(w.LocalHeaderOffset + 8, fill.Data(), fill.Size());
  if (w.LocalZip64) {
    Bytes sizes;
    sizes.U64(w.UncompressedSize);
    sizes.U64(w.CompressedSize);
    // Skips the fixed header, the name, and the extra field's id and length. For the name a.txt in
    // a header at 0 that is 30 + 5 + 4 = 39.
    FSink.WriteAt(w.LocalHeaderOffset + kLocalHeaderSize + w.Name.size() + 4, sizes.Data(), sizes.Size());
  }
  FNames.insert(w.Name);
  FEntries.push_back(std::move(w));
}

void TZipWriter::CopyStored(TStream &data, uint64_t size, Written &w) {
  w.Method = kZipMethodStored;
  uint32_t crc = 0;
  ReadExactly(data, size, FIn, w.Name, [&](const uint8_t *p, size_t n, bool) {
    crc = Crc32Update(crc, p, n);
    if (n > 0) FSink.Append(p, n);
  });
  w.Crc32 = crc;
  w.CompressedSize = size;
}

void TZipWriter::CopyDeflated(TStream &data, uint64_t size, Written &w) {
  w.Method = kZipMethodDeflated;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Raw deflate (negative window bits): ZIP carries no zlib header.
  if (deflateInit2(&z, FOptions.Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Fail("zlib cannot start deflating");
  // Frees zlib's state on every way out, including an exception from the source or the sink.
  struct End {
    z_stream &Z;
    ~End() { deflateEnd(&Z); }
  } end{z};
  uint32_t crc = 0;
  uint64_t written = 0;
  ReadExactly(data, size, FIn, w.Name, [&](const uint8_t *p, size_t n, bool last) {
    crc = Crc32Update(crc, p, n);
    z.next_in = const_cast<Bytef *>(p);
    z.avail_in = static_cast<uInt>(n);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer may mean that zlib holds more, so it is called again to drain it. On
    // the last chunk the loop goes on until Z_STREAM_END, otherwise the end of the deflate stream
    // would be missing. Z_BUF_ERROR is let through because it only reports that no progress was
    // possible.
    do {
      z.next_out = FOut.data();
      z.avail_out = static_cast<uInt>(FOut.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) Fail("zlib failed while deflating " + w.Name);
      const size_t produced = FOut.size() - z.avail_out;
      if (produced > 0) FSink.Append(FOut.data(), produced);
      written += produced;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  });
  w.Crc32 = crc;
  w.CompressedSize = written;
}

void TZipWriter::Finish() {
  if (FFinished) Fail("ZIP archive is already finished");
  WriteCentralDirectory();
  FFinished = true;
}

void TZipWriter::WriteCentralDirectory() {
  const uint64_t dirOffset = FSink.Size();
  bool anyZip64 = FOptions.ForceZip64;
  for (const Written &w : FEntries) {
    // Each value is judged alone, and the extra field below lists just the ones marked here, in
    // the fixed order uncompressed, compressed, offset. A small entry beyond 4 GiB gets a single
    // 8-byte value, its offset.
    const bool bigU = FOptions.ForceZip64 || w.UncompressedSize >= kMax32;
    const bool bigC = FOptions.ForceZip64 || w.CompressedSize >= kMax32;
    const bool bigO = FOptions.ForceZip64 || w.LocalHeaderOffset >= kMax32;
    const uint16_t extraSize = static_cast<uint16_t>((bigU ? 8 : 0) + (bigC ? 8 : 0) + (bigO ? 8 : 0));
    const bool zip64 = extraSize > 0 || w.LocalZip64;
    anyZip64 = anyZip64 || zip64;
    const uint16_t needed = zip64 ? kVersionZip64 : kVersionClassic;
    Bytes h;
    h.U32(kCentralHeaderSig);
    // The high byte names the host whose attributes follow. Without permissions it stays 0, so
    // that the zero attributes are not presented as a Unix mode.
    h.U16(w.UnixPermissions != 0 ? static_cast<uint16_t>((kHostUnix << 8) | needed) : needed);
    h.U16(needed);
    h.U16(w.Flags);
    h.U16(w.Method);
    h.U16(w.DosTime);
    h.U16(w.DosDate);
    h.U32(w.Crc32);
    h.U32(bigC ? kMax32 : static_cast<uint32_t>(w.CompressedSize));
    h.U32(bigU ? kMax32 : static_cast<uint32_t>(w.UncompressedSize));
    h.U16(static_cast<uint16_t>(w.Name.size()));
    h.U16(extraSize > 0 ? static_cast<uint16_t>(extraSize + 4) : 0);
    h.U16(0); // comment
    h.U16(0); // disk
    h.U16(0); // internal attributes
    // 0644 becomes 0100644, a regular file, shifted into the upper half: 0x81A40000.
    h.U32(w.UnixPermissions != 0 ? (static_cast<uint32_t>(0100000 | w.UnixPermissions) << 16) : 0);
    h.U32(bigO ? kMax32 : static_cast<uint32_t>(w.LocalHeaderOffset));
    h.Text(w.Name);
    if (extraSize > 0) {
      h.U16(kZip64ExtraId);
      h.U16(extraSize);
      if (bigU) h.U64(w.UncompressedSize);
      if (bigC) h.U64(w.CompressedSize);
      if (bigO) h.U64(w.LocalHeaderOffset);
    }
    FSink.Append(h.Data(), h.Size());
  }
  const uint64_t dirSize = FSink.Size() - dirOffset;
  const uint64_t count = FEntries.size();
  const bool zip64End = anyZip64 || count >= kMax16 || dirSize >= kMax32 || dirOffset >= kMax32;
  if (zip64End) {
    const uint64_t recordOffset = FSink.Size();
    Bytes r;
    r.U32(kZip64EndSig);
    // The 56-byte record less its signature and this field: 56 - 12 = 44.
    r.U64(44); // the record's size after this field
    r.U16((kHostUnix << 8) | kVersionZip64);
    r.U16(kVersionZip64);
    r.U32(0); // this disk
    r.U32(0); // the directory's disk
    r.U64(count);
    r.U64(count);
    r.U64(dirSize);
    r.U64(dirOffset);
    // The locator must come directly before the end record, where readers look for it, and points
    // back to the ZIP64 record.
    r.U32(kZip64LocatorSig);
    r.U32(0);
    r.U64(recordOffset);
    r.U32(1); // disks in all
    FSink.Append(r.Data(), r.Size());
  }
  const bool force = FOptions.ForceZip64;
  Bytes e;
  e.U32(kEndSig);
  e.U16(0);
  e.U16(0);
  // 70000 entries give 0xFFFF here, and the real count stands in the ZIP64 end record.
  e.U16(force || count >= kMax16 ? kMax16 : static_cast<uint16_t>(count));
  e.U16(force || count >= kMax16 ? kMax16 : static_cast<uint16_t>(count));
  e.U32(force ? kMax32 : Clamp32(dirSize));
  e.U32(force ? kMax32 : Clamp32(dirOffset));
  e.U16(0); // comment
  FSink.Append(e.Data(), e.Size());
}

// The date packs the years since 1980 in 7 bits, the month in 4 and the day in 5; times outside
// 1980 to 2107 move to the nearest end of that range. 2024-03-15 13:45:31 gives 44<<9 | 3<<5 | 15
// = 22639 and 13<<11 | 45<<5 | 15 = 28079, so the odd second is dropped.
void DosDateTimeOf(std::chrono::local_seconds local, uint16_t &dosDate, uint16_t &dosTime) {
  using namespace std::chrono;
  const local_days day = floor<days>(local);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (y < 1980) {
    dosDate = (1 << 5) | 1;
    dosTime = 0;
    return;
  }
  if (y > 2107) {
    dosDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    dosTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  const hh_mm_ss<seconds> t{local - day};
  dosDate = static_cast<uint16_t>(((y - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                  static_cast<unsigned>(ymd.day()));
  dosTime = static_cast<uint16_t>((t.hours().count() << 11) | (t.minutes().count() << 5) | (t.seconds().count() / 2));
}

// The same CRC-32 as in the entries, for data held in memory; empty data give 0.
uint32_t ZipCrc32(std::string_view bytes) {
  return Crc32Update(0, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}
