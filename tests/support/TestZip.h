#pragma once
// Builds ZIP archives in memory for tests that need names, flags or damage no
// archiver would produce.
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
};

std::string Make(const std::vector<Entry> &entries, bool zip64End = false);

// One line of text per entry name, for the common case.
std::string MakeFiles(const std::vector<std::pair<std::string, std::string>> &files);

// The bytes of data.bin in the fixture archives.
std::string FixtureDataBin();

} // namespace testzip
