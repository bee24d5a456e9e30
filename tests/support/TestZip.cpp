/*
 * Builds ZIP archives in memory field by field, including ones whose headers disagree with the
 * data or whose entries share bytes. Place first works out what each entry stores, records and
 * occupies; Make then writes local headers and data, the central directory and the end records
 * from that plan. The two must agree: LocalHeaderSize and DescriptorSize have to match what Make
 * writes, or the offsets of later entries are wrong.
 */
#include "support/TestZip.h"

#include <zlib.h>

#include <optional>
#include <stdexcept>

namespace testzip {

namespace {
void Put16(std::string &s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first, as ZIP is little-endian: 0x04034b50 becomes the bytes 50 4B 03 04,
// which begin with "PK".
void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string &s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

std::string Deflate(const std::string &data) {
  z_stream z{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, the form
  // ZIP stores as method 8.
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // deflateBound covers the worst case, so a single Z_FINISH call has the room to complete the
  // stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What one entry's headers record, what follows its local header, and where.
struct Placed {
  std::string Body;  // the stored data; written only by an entry that owns it
  bool OwnsBody = true;
  // False only with SameHeaderAs: no local header is written, and the directory record points to
  // the other entry's.
  bool OwnsHeader = true;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint64_t Size = 0;       // uncompressed, as recorded
  uint64_t Compressed = 0; // as the local header records it
  uint64_t DirCompressed = 0; // as the directory records it
  uint64_t Offset = 0;     // of the local header
  uint64_t DataStart = 0;
};

// The Zip64 extra field takes 20 bytes: 4 for its id and length, 16 for two sizes. The name
// "a.txt" gives 35, or 55 with Zip64.
size_t LocalHeaderSize(const Entry &e) { return 30 + e.Name.size() + (e.Zip64 ? 20 : 0); }
// Signature, CRC and two sizes: 4 + 4 + 4 + 4 = 16, or 4 + 4 + 8 + 8 = 24 with Zip64.
size_t DescriptorSize(const Entry &e) { return e.Descriptor ? (e.Zip64 ? 24 : 16) : 0; }
// The value 8 is the flag bit saying that CRC and sizes follow the data in a descriptor.
uint16_t Flags(const Entry &e) { return static_cast<uint16_t>((e.Descriptor ? 8 : 0) | e.ExtraFlags); }

// The entry an entry shares its data or header with, if any; checked.
std::optional<size_t> SharedWith(const std::vector<Entry> &entries, const Entry &e) {
  // Sharing goes one step deep: the other entry must own its data. Place can therefore fill the
  // owners first and the sharers next, whatever their order in the list.
  if (e.SameDataAs && e.SameHeaderAs) throw std::invalid_argument("testzip: SameDataAs and SameHeaderAs together");
  const std::optional<size_t> other = e.SameDataAs ? e.SameDataAs : e.SameHeaderAs;
  if (other && (*other >= entries.size() || entries[*other].SameDataAs || entries[*other].SameHeaderAs))
    throw std::invalid_argument("testzip: an entry shares with an entry that does not own its data");
  return other;
}

std::vector<Placed> Place(const std::vector<Entry> &entries) {
  std::vector<Placed> placed(entries.size());
  // What each entry with data of its own stores and records.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (SharedWith(entries, e)) continue;
    Placed &p = placed[i];
    p.Body = e.Method == 8 ? Deflate(e.Data) : e.Data;
    // The position counts in the stored bytes, so in the compressed ones for method 8; one past
    // the end throws std::out_of_range. The CRC below is taken from the undamaged data and so does
    // not follow the change.
    if (e.DamagedByte) p.Body.at(*e.DamagedByte) ^= 0x55;
    p.Crc = e.RecordedCrc.value_or(
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(e.Data.data()), static_cast<uInt>(e.Data.size()))));
    p.Size = e.RecordedSize.value_or(e.Data.size());
    // RecordedMethod changes only what the headers say; e.Method has already decided how the data
    // is stored.
    p.Method = e.RecordedMethod.value_or(e.Method);
  }
  // An entry that shares records what the other one records, but for its own
  // damage, and writes none of its data.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    const std::optional<size_t> other = SharedWith(entries, e);
    if (!other) continue;
    const Placed &o = placed[*other];
    Placed &p = placed[i];
    p.OwnsBody = false;
    p.OwnsHeader = !e.SameHeaderAs;
    // Copied for its size, which becomes the recorded compressed size below; the bytes are not
    // written again.
    p.Body = o.Body;
    p.Crc = e.RecordedCrc.value_or(o.Crc);
    p.Size = e.RecordedSize.value_or(o.Size);
    p.Method = e.RecordedMethod.value_or(o.Method);
  }
  // The local headers one after the other, each with its data and descriptor.
  uint64_t at = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    Placed &p = placed[i];
    if (!p.OwnsHeader) continue;
    p.Offset = at;
    p.DataStart = at + LocalHeaderSize(entries[i]);
    // A plain entry named "a" with 5 stored bytes has its data at 31 and ends at 36, where the
    // next local header begins.
    at = p.DataStart + (p.OwnsBody ? p.Body.size() : 0) + DescriptorSize(entries[i]);
  }
  const uint64_t dirOffset = at;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    Placed &p = placed[i];
    // This needs the owner's final offset, and DataToDirectory needs the end of all entries, hence
    // a loop of its own after the placing.
    if (e.SameHeaderAs) {
      p.Offset = placed[*e.SameHeaderAs].Offset;
      p.DataStart = placed[*e.SameHeaderAs].DataStart;
    }
    // DataToDirectory stretches the size over everything up to the directory: data at 31 and a
    // directory at 100 record 69. Overrun is added in the directory only, so the local header then
    // disagrees with it.
    p.Compressed = e.DataToDirectory ? dirOffset - p.DataStart : p.Body.size();
    p.DirCompressed = p.Compressed + e.Overrun;
  }
  return placed;
}
} // namespace

std::string Make(const std::vector<Entry> &entries, bool zip64End, const std::vector<size_t> &directoryOrder) {
  const std::vector<Placed> placed = Place(entries);
  std::string zip;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    const Placed &p = placed[i];
    if (!p.OwnsHeader) continue;
    std::string localExtra;
    if (e.Zip64) {
      Put16(localExtra, 1);
      Put16(localExtra, 16);
      // With a descriptor the local sizes stay 0 and the real ones follow the data.
      Put64(localExtra, e.Descriptor ? 0 : p.Size);
      Put64(localExtra, e.Descriptor ? 0 : p.Compressed);
    }
    Put32(zip, 0x04034b50);
    Put16(zip, e.Zip64 ? 45 : 20);
    Put16(zip, Flags(e));
    Put16(zip, p.Method);
    Put16(zip, e.DosTime);
    Put16(zip, e.DosDate);
    Put32(zip, e.Descriptor ? 0 : p.Crc);
    // All ones refer the reader to the Zip64 extra field, so this case comes before the
    // descriptor's 0.
    Put32(zip, e.Zip64 ? 0xFFFFFFFFu : e.Descriptor ? 0 : static_cast<uint32_t>(p.Compressed));
    Put32(zip, e.Zip64 ? 0xFFFFFFFFu : e.Descriptor ? 0 : static_cast<uint32_t>(p.Size));
    Put16(zip, static_cast<uint32_t>(e.Name.size()));
    Put16(zip, static_cast<uint32_t>(localExtra.size()));
    zip += e.Name;
    zip += localExtra;
    if (p.OwnsBody) zip += p.Body;
    if (e.Descriptor) {
      Put32(zip, 0x08074b50);
      Put32(zip, p.Crc);
      if (e.Zip64) {
        Put64(zip, p.Compressed);
        Put64(zip, p.Size);
      } else {
        Put32(zip, static_cast<uint32_t>(p.Compressed));
        Put32(zip, static_cast<uint32_t>(p.Size));
      }
    }
  }

  // For two entries, {1, 0} swaps the directory records, {0} leaves out the second and {0, 0}
  // lists the first twice; the local headers are written regardless. An index past the entries
  // throws std::out_of_range.
  std::vector<size_t> order = directoryOrder;
  if (order.empty())
    for (size_t i = 0; i < entries.size(); ++i) order.push_back(i);
  std::string dir;
  for (const size_t i : order) {
    const Entry &e = entries.at(i);
    const Placed &p = placed[i];
    const uint64_t offset = e.RecordedOffset.value_or(p.Offset);
    const std::string &centralName = e.CentralName ? *e.CentralName : e.Name;
    std::string dirExtra;
    if (e.Zip64) {
      Put16(dirExtra, 1);
      Put16(dirExtra, 24);
      Put64(dirExtra, p.Size);
      Put64(dirExtra, p.DirCompressed);
      Put64(dirExtra, offset);
    }
    Put32(dir, 0x02014b50);
    // The high byte 3 names Unix as the host, under which readers take the file mode from the
    // upper half of the external attributes: mode 0100644 is written there as 0x81A40000.
    Put16(dir, (e.UnixMode ? 3u << 8 : 0u) | 45);
    Put16(dir, e.Zip64 ? 45 : 20);
    Put16(dir, Flags(e));
    Put16(dir, p.Method);
    Put16(dir, e.DosTime);
    Put16(dir, e.DosDate);
    Put32(dir, p.Crc);
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(p.DirCompressed));
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(p.Size));
    Put16(dir, static_cast<uint32_t>(centralName.size()));
    Put16(dir, static_cast<uint32_t>(dirExtra.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, e.UnixMode ? *e.UnixMode << 16 : 0);
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(offset));
    dir += centralName;
    dir += dirExtra;
  }
  const uint64_t dirOffset = zip.size();
  zip += dir;
  const uint64_t records = order.size();
  if (zip64End) {
    const uint64_t recordOffset = zip.size();
    Put32(zip, 0x06064b50);
    // Counts the record's bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put64(zip, 44);
    Put16(zip, 45);
    Put16(zip, 45);
    Put32(zip, 0);
    Put32(zip, 0);
    Put64(zip, records);
    Put64(zip, records);
    Put64(zip, dir.size());
    Put64(zip, dirOffset);
    // The locator stands directly before the plain end record, so a reader coming from the end
    // finds the Zip64 record through it.
    Put32(zip, 0x07064b50);
    Put32(zip, 0);
    Put64(zip, recordOffset);
    Put32(zip, 1);
  }
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  // With zip64End the counts, size and offset are all ones even in a small archive, which sends
  // the reader to the Zip64 record.
  Put16(zip, zip64End ? 0xFFFF : static_cast<uint32_t>(records));
  Put16(zip, zip64End ? 0xFFFF : static_cast<uint32_t>(records));
  Put32(zip, zip64End ? 0xFFFFFFFFu : static_cast<uint32_t>(dir.size()));
  Put32(zip, zip64End ? 0xFFFFFFFFu : static_cast<uint32_t>(dirOffset));
  Put16(zip, 0);
  return zip;
}

std::string MakeFiles(const std::vector<std::pair<std::string, std::string>> &files) {
  std::vector<Entry> entries;
  for (const auto &[name, data] : files) {
    Entry e;
    e.Name = name;
    e.Data = data;
    entries.push_back(e);
  }
  return Make(entries);
}

std::string FixtureDataBin() {
  std::string out(300000, '\0');
  // The i / 256 term shifts the pattern from block to block: byte 0 is 0 and byte 1 is 7, while
  // byte 256 is 1 and not 0 again.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return out;
}

} // namespace testzip
