/*
 * Checks the ZIP reader on archives from real tools, on hand-made variants and on damaged ones,
 * all held in memory. A test wraps the bytes in a source, opens a reader on it, then reads local
 * headers and entry streams by index. ReadAll drains one stream and ReadArchive does so for a
 * whole archive, so the damage tests see an error wherever it is raised: on opening, at a header
 * or in the middle of the data.
 */
#include <gtest/gtest.h>

#include <map>

#include "support/TestZip.h"
#include "archive/ZipReader.h"
#include "support/TestEnv.h"

namespace {

// Reads until Read returns 0. Stopping at the expected size would not do, as a CRC can be judged
// only when the data have ended.
std::string ReadAll(const TZipReader &zip, size_t index) {
  auto stream = zip.OpenEntry(index);
  std::string out;
  char buffer[4096];
  for (;;) {
    const size_t n = stream->Read(buffer, sizeof buffer);
    if (n == 0) break;
    out.append(buffer, n);
  }
  // Checks that the size the stream announces matches the bytes it really gave.
  EXPECT_EQ(out.size(), stream->Size());
  return out;
}

// Reads every entry of the archive; the error of the first that fails.
std::map<std::string, std::string> ReadArchive(const std::string &bytes) {
  TMemoryZipSource source(bytes);
  TZipReader zip(source);
  std::map<std::string, std::string> out;
  // The name is taken from the local header, so that header is parsed for each entry as well.
  // Entries of the same name would fall together in the map.
  for (size_t i = 0; i < zip.Count(); ++i) out[zip.ReadLocalHeader(i).Name] = ReadAll(zip, i);
  return out;
}

const std::string kJapaneseName = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";

// What the archives of the tools are expected to hold. The folder entry "a/" reads as an empty
// string.
std::map<std::string, std::string> FixtureContents() {
  return {{"a/", ""},
          {"a/b.txt", "b in a\n"},
          {"top.txt", "hello from the top\n"},
          {"empty.txt", ""},
          {"run.sh", "#!/bin/sh\necho hi\n"},
          {"data.bin", testzip::FixtureDataBin()},
          {kJapaneseName, "\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94\n"}};
}

// The parameter is the name of a fixture file below archive/.
class ToolArchive : public testing::TestWithParam<const char *> {};

TEST_P(ToolArchive, EveryEntryReadsBackAsItWasWritten) {
  const std::string bytes = testenv::ReadFile(testenv::Fixture(std::string("archive/") + GetParam()));
  EXPECT_EQ(ReadArchive(bytes), FixtureContents());

  TMemoryZipSource source(bytes);
  TZipReader zip(source);
  // The second pass looks at what the contents do not show: times and permissions. The folder
  // entry and the Japanese name are included in the time check.
  for (size_t i = 0; i < zip.Count(); ++i) {
    const TZipLocalHeader h = zip.ReadLocalHeader(i);
    // 2021-03-04 12:34:56 as the archivers recorded it (DOS time has 2 s steps).
    EXPECT_EQ(h.DosDate, (41 << 9) | (3 << 5) | 4) << h.Name;
    // 28 steps of two seconds are the 56 of the time above.
    EXPECT_EQ(h.DosTime, (12 << 11) | (34 << 5) | 28) << h.Name;
    if (zip.Entry(i).Name == "run.sh") {
      EXPECT_EQ(zip.Entry(i).UnixPermissions(), 0755u);
    }
    if (zip.Entry(i).Name == "top.txt") {
      EXPECT_EQ(zip.Entry(i).UnixPermissions(), 0644u);
    }
  }
}

// The same contents packed by three archivers, with stored, streamed and ZIP64 forms among them,
// so one expected map serves them all.
INSTANTIATE_TEST_SUITE_P(RealTools, ToolArchive,
                         testing::Values("infozip.zip", "infozip_stored.zip", "infozip_stream.zip",
                                         "infozip_zip64.zip", "7zip.zip", "python.zip", "python_stream.zip",
                                         "python_zip64.zip"));

TEST(ZipReader, StreamedArchivesReallyCarryDataDescriptors) {
  for (const char *name : {"infozip_stream.zip", "python_stream.zip"}) {
    const std::string bytes = testenv::ReadFile(testenv::Fixture(std::string("archive/") + name));
    TMemoryZipSource source(bytes);
    TZipReader zip(source);
    // Guards the test above: if the streamed fixtures carried no descriptor, reading them would
    // say nothing about descriptors.
    bool descriptor = false;
    for (size_t i = 0; i < zip.Count(); ++i)
      if (zip.ReadLocalHeader(i).Flags & kZipFlagDataDescriptor) descriptor = true;
    EXPECT_TRUE(descriptor) << name;
  }
}

TEST(ZipReader, HandMadeVariantsRead) {
  struct Case {
    const char *what;
    uint16_t method;
    // zip64 applies to the entry's own fields, zip64End to the records at the end of the archive;
    // either may be set without the other.
    bool descriptor, zip64, zip64End;
  };
  const Case cases[] = {
      {"stored", 0, false, false, false},
      {"deflated", 8, false, false, false},
      {"stored with descriptor", 0, true, false, false},
      {"deflated with descriptor", 8, true, false, false},
      {"zip64 entry", 8, false, true, false},
      {"zip64 entry with descriptor", 8, true, true, true},
      {"zip64 end records", 0, false, false, true},
  };
  const std::string data = testzip::FixtureDataBin();
  for (const Case &c : cases) {
    testzip::Entry e;
    e.Name = "d/x.bin";
    e.Data = data;
    e.Method = c.method;
    e.Descriptor = c.descriptor;
    e.Zip64 = c.zip64;
    // The empty entry takes the same method and descriptor setting, so data of length zero are
    // tried in each variant too.
    testzip::Entry empty;
    empty.Name = "empty";
    empty.Method = c.method;
    empty.Descriptor = c.descriptor;
    const auto contents = ReadArchive(testzip::Make({e, empty}, c.zip64End));
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"d/x.bin", data}, {"empty", ""}})) << c.what;
  }
}

TEST(ZipReader, EmptyArchiveHasNoEntries) {
  const std::string bytes = testzip::Make({});
  TMemoryZipSource source(bytes);
  EXPECT_EQ(TZipReader(source).Count(), 0u);
}

TEST(ZipReader, DamagedArchivesRaiseZipErrors) {
  const std::string data = testzip::FixtureDataBin();
  // Builds an archive of one sound entry after the callback has changed it, so each case differs
  // from a readable archive in a single respect.
  auto one = [&](auto change) {
    testzip::Entry e;
    e.Name = "x.bin";
    e.Data = data;
    change(e);
    return testzip::Make({e});
  };
  struct Case {
    const char *what;
    std::string bytes;
    // A part of the message that must occur. It tells the intended error from another one that
    // happens to come first.
    const char *error;
  };
  std::string wrongCrc = one([](testzip::Entry &e) { e.RecordedCrc = 0x12345678; });
  // Stored data pass through no decompressor, so the CRC check must work without deflate.
  std::string storedWrongCrc = one([](testzip::Entry &e) {
    e.Method = 0;
    e.RecordedCrc = 1;
  });
  const Case cases[] = {
      {"not a zip", std::string(1000, 'x'), "no end of central directory"},
      {"too short", "PK", "too short"},
      {"wrong CRC", wrongCrc, "CRC-32"},
      {"wrong CRC, stored", storedWrongCrc, "CRC-32"},
      {"damaged deflate data", one([](testzip::Entry &e) { e.DamagedByte = 100; }), ""},
      {"unsupported method", one([](testzip::Entry &e) {
         e.Method = 0;
         e.RecordedMethod = 12;
       }), "unsupported ZIP compression method 12"},
      {"inflates past its recorded size", one([](testzip::Entry &e) { e.RecordedSize = 10; }), "past its recorded size"},
      {"inflates past, with descriptor", one([](testzip::Entry &e) {
         // With a descriptor the sizes come after the data, yet the limit must still hold while
         // inflating.
         e.RecordedSize = 10;
         e.Descriptor = true;
       }), "past its recorded size"},
      {"shorter than recorded", one([](testzip::Entry &e) { e.RecordedSize = 400000; }), "shorter than its recorded size"},
      {"stored sizes disagree", one([](testzip::Entry &e) {
         // Stored data are not compressed, so both sizes have to be equal; 5 against the full
         // length is a contradiction.
         e.Method = 0;
         e.RecordedSize = 5;
       }), "sizes disagree"},
      {"encrypted", one([](testzip::Entry &e) { e.ExtraFlags = 1; }), "encrypted"},
      {"local header past the directory", one([](testzip::Entry &e) { e.RecordedOffset = 0x7FFFFFFF; }),
       "an entry lies outside the archive"},
  };
  for (const Case &c : cases) {
    try {
      ReadArchive(c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EZipError &err) {
      EXPECT_NE(std::string(err.what()).find(c.error), std::string::npos) << c.what << ": " << err.what();
    }
  }
}

TEST(ZipReader, EveryTruncationOfAnArchiveIsAnError) {
  const std::string bytes = testenv::ReadFile(testenv::Fixture("archive/infozip_stream.zip"));
  // Lengths go one by one near both ends and in steps of 97 between. For 1000 bytes that is 0 to
  // 200, then 297, 394 and so on to 879, then each length to 999; the full length is left out
  // because it is valid.
  for (size_t size = 0; size < bytes.size(); size += (size < 200 || bytes.size() - size < 200) ? 1 : 97)
    EXPECT_THROW(ReadArchive(bytes.substr(0, size)), EZipError) << size;
}

TEST(ZipReader, ABombStopsAtTheRecordedSize) {
  // 64 MiB of zeros recorded as 1000 bytes: the reader yields no more than that.
  testzip::Entry e;
  e.Name = "bomb";
  e.Data = std::string(64 << 20, '\0');
  e.RecordedSize = 1000;
  const std::string bytes = testzip::Make({e});
  TMemoryZipSource source(bytes);
  TZipReader zip(source);
  auto stream = zip.OpenEntry(0);
  // A buffer of 1 MiB has room far beyond the 1000 recorded bytes, so the limit has to come from
  // the reader and not from the caller's buffer.
  std::string buffer(1 << 20, '\0');
  // Declared outside the try block so that the bytes delivered before the error can still be
  // counted after it.
  size_t total = 0;
  try {
    for (;;) {
      const size_t n = stream->Read(buffer.data(), buffer.size());
      if (n == 0) break;
      total += n;
    }
    ADD_FAILURE() << "no error";
  } catch (const EZipError &err) {
    EXPECT_NE(std::string(err.what()).find("past its recorded size"), std::string::npos) << err.what();
  }
  EXPECT_LE(total, 1000u);
}

TEST(ZipReader, IndexOfTakesEitherSeparator) {
  const std::string bytes = testzip::MakeFiles({{"a/b.txt", "1"}, {"c.VER", "2"}});
  TMemoryZipSource source(bytes);
  TZipReader zip(source);
  EXPECT_EQ(zip.IndexOf("a\\b.txt"), 0u);
  EXPECT_EQ(zip.IndexOf("c.VER"), 1u);
  // Only the separators are interchangeable; upper and lower case differ, and a name not found
  // gives an empty optional.
  EXPECT_FALSE(zip.IndexOf("c.ver").has_value());
}

TEST(ZipReader, UnixPermissionsOnlyForRegularFilesAndRwxBits) {
  TZipDirEntry e;
  // The high byte names the host system and 3 is Unix. Only then do the upper 16 bits of the
  // attributes hold a Unix mode.
  e.VersionMadeBy = 3 << 8;
  e.ExternalAttributes = 0106755u << 16; // setuid, setgid, sticky
  // The type bits 0100000 mark a regular file and pass; of the rest only the lowest nine bits,
  // 0755, come back.
  EXPECT_EQ(e.UnixPermissions(), 0755u);
  // The type bits 0120000 mean a link, so there is no result although the permission bits are set.
  e.ExternalAttributes = 0120777u << 16; // a symbolic link
  EXPECT_FALSE(e.UnixPermissions().has_value());
  e.VersionMadeBy = 0; // FAT host
  // A regular file's mode that would give 0644 under a Unix host; with the FAT host it must be
  // ignored.
  e.ExternalAttributes = 0100644u << 16;
  EXPECT_FALSE(e.UnixPermissions().has_value());
}

} // namespace
