// Archives made to fill the disk: entries that share their compressed data
// (a few kilobytes expanding without end), and entries that record more
// than the disk holds. The reader refuses the first kind, the expander
// checks the room before each entry and fails with the archive error at
// once, without trying again.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/ZipReader.h"
#include "loader/EAppExceptionU.h"
#include "platform/DiskSpace.h"
#include "support/DiskSpaceProbe.h"
#include "support/ExpanderSandbox.h"
#include "support/TestZip.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

void Put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string &out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The raw deflate stream of `size` zero bytes, and their CRC-32.
std::string DeflatedZeros(size_t size, uint32_t &crc) {
  const std::string zeros(size, '\0');
  crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(zeros.data()), static_cast<uInt>(size)));
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(size)), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct RawEntry {
  std::string Name;
  uint32_t Crc = 0;
  uint32_t Compressed = 0;
  uint32_t Size = 0;
  uint32_t Offset = 0;
  uint16_t Method = 8;
};

std::string LocalHeader(const RawEntry &e) {
  std::string h;
  Put32(h, 0x04034b50);
  Put16(h, 20);
  Put16(h, 0);
  Put16(h, e.Method);
  Put16(h, 0);
  Put16(h, (41 << 9) | (3 << 5) | 4);
  Put32(h, e.Crc);
  Put32(h, e.Compressed);
  Put32(h, e.Size);
  Put16(h, static_cast<uint32_t>(e.Name.size()));
  Put16(h, 0);
  return h + e.Name;
}

// The central directory of the entries and the end record, for an archive
// whose entries take the first `dirOffset` bytes.
std::string Directory(const std::vector<RawEntry> &entries, uint32_t dirOffset) {
  std::string dir;
  for (const RawEntry &e : entries) {
    Put32(dir, 0x02014b50);
    Put16(dir, 20);
    Put16(dir, 20);
    Put16(dir, 0);
    Put16(dir, e.Method);
    Put16(dir, 0);
    Put16(dir, (41 << 9) | (3 << 5) | 4);
    Put32(dir, e.Crc);
    Put32(dir, e.Compressed);
    Put32(dir, e.Size);
    Put16(dir, static_cast<uint32_t>(e.Name.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, 0);
    Put32(dir, e.Offset);
    dir += e.Name;
  }
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put32(end, static_cast<uint32_t>(dir.size()));
  Put32(end, dirOffset);
  Put16(end, 0);
  return dir + end;
}

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d.bin", i);
  return name;
}

// 200 entries whose directory records all point at one local header and
// its one deflate stream of 1 MiB of zeros: a few kilobytes that would
// expand to 200 MiB.
std::string SharedStreamArchive() {
  uint32_t crc = 0;
  const std::string kernel = DeflatedZeros(kMiB, crc);
  RawEntry first{Name(0), crc, static_cast<uint32_t>(kernel.size()), static_cast<uint32_t>(kMiB), 0};
  const std::string local = LocalHeader(first) + kernel;
  std::vector<RawEntry> entries;
  for (int i = 0; i < 200; ++i) {
    RawEntry e = first;
    e.Name = Name(i);
    entries.push_back(e);
  }
  return local + Directory(entries, static_cast<uint32_t>(local.size()));
}

// 200 local headers one after the other, each entry's data running from
// behind its own header over all the headers after it to the end of one
// shared deflate stream (the overlapping construction of zip bombs).
std::string OverlappingArchive() {
  uint32_t crc = 0;
  const std::string kernel = DeflatedZeros(kMiB, crc);
  const int count = 200;
  const size_t headerSize = 30 + Name(0).size();
  const uint32_t end = static_cast<uint32_t>(headerSize * count + kernel.size());
  std::vector<RawEntry> entries;
  std::string body;
  for (int i = 0; i < count; ++i) {
    RawEntry e{Name(i), crc, 0, static_cast<uint32_t>(kMiB), static_cast<uint32_t>(body.size())};
    e.Compressed = end - static_cast<uint32_t>(body.size() + headerSize);
    body += LocalHeader(e);
    entries.push_back(e);
  }
  body += kernel;
  return body + Directory(entries, static_cast<uint32_t>(body.size()));
}

void ExpectOverlapRefused(const std::string &bytes) {
  TMemoryZipSource source(bytes);
  try {
    TZipReader reader(source);
    ADD_FAILURE() << "no error";
  } catch (const EZipError &e) {
    EXPECT_NE(std::string(e.Message()).find("overlap"), std::string::npos) << e.Message();
  }
}

TEST(HostileArchiveReader, EntriesSharingOneStreamAreRefused) {
  const std::string bytes = SharedStreamArchive();
  EXPECT_LT(bytes.size(), 64u * 1024);
  ExpectOverlapRefused(bytes);
}

TEST(HostileArchiveReader, EntriesWhoseDataRunOverTheNextHeadersAreRefused) {
  const std::string bytes = OverlappingArchive();
  EXPECT_LT(bytes.size(), 64u * 1024);
  ExpectOverlapRefused(bytes);
}

TEST(HostileArchiveReader, DataRunningIntoTheDirectoryAreRefused) {
  uint32_t crc = 0;
  const std::string kernel = DeflatedZeros(1000, crc);
  RawEntry e{"a.bin", crc, static_cast<uint32_t>(kernel.size()), 1000, 0};
  const std::string local = LocalHeader(e) + kernel;
  // The recorded compressed size reaches past the data into the directory.
  RawEntry longer = e;
  longer.Compressed += 20;
  ExpectOverlapRefused(local + Directory({longer}, static_cast<uint32_t>(local.size())));
}

TEST(HostileArchiveReader, EntriesInAnyDirectoryOrderThatDoNotOverlapAreRead) {
  uint32_t crc = 0;
  const std::string kernel = DeflatedZeros(5000, crc);
  RawEntry a{"a.bin", crc, static_cast<uint32_t>(kernel.size()), 5000, 0};
  std::string body = LocalHeader(a) + kernel;
  RawEntry b{"b.bin", crc, static_cast<uint32_t>(kernel.size()), 5000, static_cast<uint32_t>(body.size())};
  body += LocalHeader(b) + kernel;
  const std::string bytes = body + Directory({b, a}, static_cast<uint32_t>(body.size()));
  TMemoryZipSource source(bytes);
  TZipReader reader(source);
  ASSERT_EQ(reader.Count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    auto stream = reader.OpenEntry(i);
    std::string data(6000, 'x');
    size_t total = 0;
    for (size_t n; (n = stream->Read(data.data(), data.size())) != 0;) total += n;
    EXPECT_EQ(total, 5000u);
  }
}

class HostileArchive : public expandertest::Sandbox {
protected:
  // Expands data.zip from the application folder; the error code, or 0.
  int Expand(const std::string &bytes) {
    testenv::WriteFile(App() / "data.zip", bytes);
    auto &config = Config({{"data.zip"}});
    try {
      Expander(config)->UnZipFile(config.FileList()[0]);
    } catch (const EAppException &e) {
      return e.ErrorCode();
    }
    return 0;
  }
  // Everything in the application folder but the archive.
  std::vector<std::string> Written() const {
    std::vector<std::string> out;
    for (const auto &name : Tree())
      if (name.rfind("app/", 0) == 0 && name != "app/data.zip") out.push_back(name);
    return out;
  }
};

TEST_F(HostileArchive, OverlappingEntriesWriteNothingAndEndIn6006) {
  for (const std::string &bytes : {SharedStreamArchive(), OverlappingArchive()}) {
    Pauses.clear();
    EXPECT_EQ(Expand(bytes), 6006);
    EXPECT_TRUE(Written().empty());
    EXPECT_FALSE(std::filesystem::exists(App() / "data.zip"));
  }
}

TEST_F(HostileArchive, EntryTheDiskCannotHoldEndsIn6006AtOnce) {
  // Three entries: one that fits, one recorded at 10 GiB, one after it.
  std::vector<testzip::Entry> entries(3);
  entries[0].Name = "small.txt";
  entries[0].Data = "fits";
  entries[1].Name = "huge.bin";
  entries[1].Data = "the bytes are not what the headers record";
  entries[1].RecordedSize = 10ull << 30;
  entries[2].Name = "after.txt";
  entries[2].Data = "after";
  testsupport::DiskSpaceProbe disk(Temp.Path(), platform::kDiskReserveBytes + (1ull << 30));
  EXPECT_EQ(Expand(testzip::Make(entries)), 6006);
  // Refused before a byte of it was written, and not tried again: no pause
  // between attempts, one deletion of the archive.
  EXPECT_EQ(Written(), (std::vector<std::string>{"app/small.txt"}));
  EXPECT_TRUE(Pauses.empty());
  EXPECT_EQ(Probe.removes, 1);
  EXPECT_FALSE(std::filesystem::exists(App() / "data.zip"));
  EXPECT_EQ(disk.Queries, 2);
}

TEST_F(HostileArchive, EntriesThatFitAreExpanded) {
  std::vector<testzip::Entry> entries(2);
  entries[0].Name = "a.bin";
  entries[0].Data = std::string(3 * kMiB, 'a');
  entries[1].Name = "b.bin";
  entries[1].Data = std::string(3 * kMiB, 'b');
  // Room for both with the reserve; the archive itself is small.
  testsupport::DiskSpaceProbe disk(Temp.Path(), platform::kDiskReserveBytes + 7 * kMiB);
  EXPECT_EQ(Expand(testzip::Make(entries)), 0);
  EXPECT_EQ(Written(), (std::vector<std::string>{"app/a.bin", "app/b.bin"}));
  EXPECT_EQ(disk.Queries, 2);
  // With room for the first only, the second is refused.
  std::filesystem::remove(App() / "a.bin");
  std::filesystem::remove(App() / "b.bin");
  testsupport::DiskSpaceProbe full(Temp.Path(), platform::kDiskReserveBytes + 5 * kMiB);
  EXPECT_EQ(Expand(testzip::Make(entries)), 6006);
  EXPECT_EQ(Written(), (std::vector<std::string>{"app/a.bin"}));
}

} // namespace
