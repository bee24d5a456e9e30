// Archives made to fill the disk: entries that share their compressed data
// (a few kilobytes expanding without end), and entries that record more
// than the disk holds. The reader refuses the first kind, the expander
// checks the room before each entry and fails with the archive error at
// once, without trying again.
#include <gtest/gtest.h>

#include <cstdio>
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
constexpr size_t kBombEntries = 200;

std::string Name(size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03zu.bin", i);
  return name;
}

// 200 entries whose directory records all point at one local header and
// its one deflate stream of 1 MiB of zeros: a few kilobytes that would
// expand to 200 MiB.
std::string SharedStreamArchive() {
  std::vector<testzip::Entry> entries(kBombEntries);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].Name = Name(i);
    if (i > 0) entries[i].SameHeaderAs = 0;
  }
  entries[0].Data = std::string(kMiB, '\0');
  return testzip::Make(entries);
}

// 200 local headers one after the other, each entry's data running from
// behind its own header over all the headers after it to the end of one
// shared deflate stream (the overlapping construction of zip bombs).
std::string OverlappingArchive() {
  std::vector<testzip::Entry> entries(kBombEntries);
  const size_t last = entries.size() - 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].Name = Name(i);
    entries[i].DataToDirectory = true;
    if (i < last) entries[i].SameDataAs = last;
  }
  entries[last].Data = std::string(kMiB, '\0');
  return testzip::Make(entries);
}

// One entry whose recorded compressed size reaches past its data 20 bytes
// into the directory.
std::string DataIntoDirectoryArchive() {
  testzip::Entry e;
  e.Name = "a.bin";
  e.Data = std::string(1000, '\0');
  e.Overrun = 20;
  return testzip::Make({e});
}

TEST(HostileArchiveReader, EntriesThatClaimTheSameBytesAreRefused) {
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"entries sharing one stream", SharedStreamArchive()},
      {"entries whose data run over the next headers", OverlappingArchive()},
      {"data running into the directory", DataIntoDirectoryArchive()},
  };
  for (const auto &c : cases) {
    EXPECT_LT(c.bytes.size(), 64u * 1024) << c.what;
    TMemoryZipSource source(c.bytes);
    try {
      TZipReader reader(source);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EZipError &e) {
      EXPECT_EQ(std::string(e.Message()), "ZIP archive is damaged: entries overlap") << c.what;
    }
  }
}

TEST(HostileArchiveReader, EntriesInAnyDirectoryOrderThatDoNotOverlapAreRead) {
  const std::string zeros(5000, '\0');
  std::vector<testzip::Entry> entries(2);
  entries[0].Name = "a.bin";
  entries[0].Data = zeros;
  entries[1].Name = "b.bin";
  entries[1].Data = zeros;
  const std::string bytes = testzip::Make(entries, false, {1, 0});
  TMemoryZipSource source(bytes);
  TZipReader reader(source);
  ASSERT_EQ(reader.Count(), 2u);
  EXPECT_EQ(reader.Entry(0).Name, "b.bin");
  EXPECT_EQ(reader.Entry(1).Name, "a.bin");
  for (size_t i = 0; i < 2; ++i) {
    auto stream = reader.OpenEntry(i);
    std::string data(6000, 'x');
    std::string read;
    for (size_t n; (n = stream->Read(data.data(), data.size())) != 0;) read.append(data, 0, n);
    EXPECT_EQ(read, zeros) << i;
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
