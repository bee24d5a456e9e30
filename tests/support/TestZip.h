#pragma once
// Builds ZIP archives in memory for tests that need names, flags or damage no
// archiver would produce, and the hostile layouts of zip bombs: entries that
// share one stream, or whose data run over the headers after them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testzip {

struct Entry {
  std::string Name;
  std::string Data;
  uint16_t Method = 8;      // 0 stored, 8 deflated
  bool Descriptor = false;  // flag bit 3: sizes and CRC follow the data
  bool Zip64 = false;       // sizes and offset in ZIP64 extra fields
  uint16_t DosDate = (41 << 9) | (3 << 5) | 4;   // 2021-03-04
  uint16_t DosTime = (12 << 11) | (34 << 5) | 28; // 12:34:56
  std::optional<uint32_t> UnixMode;  // full st_mode; recorded with host Unix
  uint16_t ExtraFlags = 0;
  // Damage: what the headers record instead of the truth.
  std::optional<uint32_t> RecordedCrc;
  std::optional<uint64_t> RecordedSize;  // uncompressed size, in both headers
  std::optional<uint16_t> RecordedMethod;
  std::optional<std::string> CentralName; // a different name in the directory
  std::optional<uint64_t> RecordedOffset; // the directory's local-header offset
  std::optional<size_t> DamagedByte;      // this byte of the stored data, xor 0x55

  // Sharing, by the index of another entry of the same archive (one that
  // shares nothing itself).
  // SameDataAs: a local header of its own that records that entry's method,
  // CRC and sizes, and no data behind it.
  std::optional<size_t> SameDataAs;
  // SameHeaderAs: no local header nor data at all; the directory record
  // points at that entry's local header and records what it records.
  std::optional<size_t> SameHeaderAs;

  // Overlap: the compressed size both headers record runs on past the data,
  // over every header and data after it up to the central directory
  // (DataToDirectory); the directory's record runs Overrun bytes further.
  bool DataToDirectory = false;
  uint64_t Overrun = 0;
};

// The entries' local headers in the order given; the directory's records in
// directoryOrder (indices of entries), or in the same order when it is empty.
std::string Make(const std::vector<Entry> &entries, bool zip64End = false,
                 const std::vector<size_t> &directoryOrder = {});

// One line of text per entry name, for the common case.
std::string MakeFiles(const std::vector<std::pair<std::string, std::string>> &files);

// The bytes of data.bin in the fixture archives.
std::string FixtureDataBin();

} // namespace testzip
