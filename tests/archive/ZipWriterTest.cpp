// Our ZIP writer, read back by our reader and by Info-ZIP's unzip.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "base/TextUtf.h"
#include "support/Hex.h"
#include "support/InfoZip.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

const std::string kJapaneseName = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe8\xaa\xac\xe6\x98\x8e.txt"; // 日本語/説明.txt

std::string Text(const TBytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Appends whole lines until the size is reached, then cuts the last one, so the result has exactly
// the size asked for and still deflates well.
std::string Compressible(size_t size) {
  std::string s;
  while (s.size() < size) s += "line of a text file that repeats itself, as text files do\n";
  s.resize(size);
  return s;
}

std::string ReadEntry(const TZipReader &zip, size_t index) {
  auto stream = zip.OpenEntry(index);
  std::string out;
  char buffer[8192];
  for (size_t n; (n = stream->Read(buffer, sizeof buffer)) != 0;) out.append(buffer, n);
  return out;
}

// Names come from the central directory here; the local headers are compared in a test of their
// own.
std::map<std::string, std::string> ReadBack(const std::string &bytes) {
  TMemoryZipSource source(bytes);
  TZipReader zip(source);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < zip.Count(); ++i) out[zip.Entry(i).Name] = ReadEntry(zip, i);
  return out;
}

// The fixed date and time matter: with the current time, two runs over the same input could not
// give equal bytes.
TZipNewEntry Named(const std::string &name, TZipMethod method = TZipMethod::Smallest) {
  TZipNewEntry e;
  e.Name = name;
  e.Method = method;
  e.DosDate = (41 << 9) | (3 << 5) | 4;    // 2021-03-04
  e.DosTime = (12 << 11) | (34 << 5) | 28; // 12:34:56
  return e;
}

// The archive of the usual cases: text, random bytes, nothing, a Japanese name, a program.
std::string SampleArchive(TZipWriterOptions options = {}) {
  TMemoryZipSink sink;
  TZipWriter zip(sink, options);
  zip.Add(Named("readme.txt"), Compressible(100000));
  zip.Add(Named("data.bin"), Text(Pattern(70000)));
  zip.Add(Named("empty.txt"), "");
  zip.Add(Named(kJapaneseName), "\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94\n");
  // Deflated is demanded by name because Smallest may choose to store so short a script, and a
  // later check expects the deflated method.
  TZipNewEntry program = Named("bin/run.sh", TZipMethod::Deflated);
  program.UnixPermissions = 0755;
  zip.Add(program, "#!/bin/sh\necho hi\n");
  zip.Add(Named("stored.txt", TZipMethod::Stored), Compressible(5000));
  // The central directory and the end record are written here, so the bytes of the sink are an
  // archive only after this call.
  zip.Finish();
  return sink.Bytes();
}

// Must match what SampleArchive adds, entry by entry, since whole maps are compared.
std::map<std::string, std::string> SampleContents() {
  return {{"readme.txt", Compressible(100000)},
          {"data.bin", Text(Pattern(70000))},
          {"empty.txt", ""},
          {kJapaneseName, "\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94\n"},
          {"bin/run.sh", "#!/bin/sh\necho hi\n"},
          {"stored.txt", Compressible(5000)}};
}

TEST(ZipWriter, EveryEntryReadsBackWithItsMethodTimeFlagsAndPermissions) {
  const std::string bytes = SampleArchive();
  EXPECT_EQ(ReadBack(bytes), SampleContents());

  TMemoryZipSource source(bytes);
  TZipReader zip(source);
  // Collected by name so that the checks after the loop do not depend on the order of the entries.
  std::map<std::string, TZipDirEntry> byName;
  for (size_t i = 0; i < zip.Count(); ++i) {
    const TZipDirEntry &e = zip.Entry(i);
    byName[e.Name] = e;
    const TZipLocalHeader h = zip.ReadLocalHeader(i);
    // The local header carries the real sizes and CRC: no data descriptor.
    EXPECT_EQ(h.Flags & kZipFlagDataDescriptor, 0) << e.Name;
    EXPECT_EQ(h.Crc32, e.Crc32) << e.Name;
    EXPECT_EQ(h.CompressedSize, e.CompressedSize) << e.Name;
    EXPECT_EQ(h.UncompressedSize, e.UncompressedSize) << e.Name;
    EXPECT_EQ(h.DosDate, (41 << 9) | (3 << 5) | 4) << e.Name;
    EXPECT_EQ(h.DosTime, (12 << 11) | (34 << 5) | 28) << e.Name;
    // Computed afresh from the original data. Agreement between the two headers alone would not
    // notice a CRC that is wrong in both.
    EXPECT_EQ(e.Crc32, ZipCrc32(SampleContents()[e.Name])) << e.Name;
  }
  EXPECT_EQ(byName["readme.txt"].Method, kZipMethodDeflated);
  // 100000 bytes of repeating lines must shrink to less than a tenth, which shows that the data
  // were really deflated.
  EXPECT_LT(byName["readme.txt"].CompressedSize, 10000u);
  // Random bytes do not shrink: Smallest stores them.
  EXPECT_EQ(byName["data.bin"].Method, kZipMethodStored);
  EXPECT_EQ(byName["data.bin"].CompressedSize, 70000u);
  // Nothing cannot shrink either, so Smallest stores the empty entry as well.
  EXPECT_EQ(byName["empty.txt"].Method, kZipMethodStored);
  EXPECT_EQ(byName["stored.txt"].Method, kZipMethodStored);
  EXPECT_EQ(byName["bin/run.sh"].Method, kZipMethodDeflated);
  // UTF-8 names carry flag bit 11; ASCII names need none.
  EXPECT_EQ(byName[kJapaneseName].Flags & 0x0800, 0x0800);
  EXPECT_EQ(byName["readme.txt"].Flags & 0x0800, 0);
  EXPECT_EQ(byName["bin/run.sh"].UnixPermissions(), 0755u);
  // The entry set no permissions, so this is the writer's default.
  EXPECT_EQ(byName["readme.txt"].UnixPermissions(), 0644u);
}

TEST(ZipWriter, Zip64RecordsReadBackInOurReaderAndInInfoZip) {
  TZipWriterOptions options;
  // Brings out the ZIP64 records in a small archive that would not need them for its size or its
  // number of entries.
  options.ForceZip64 = true;
  const std::string bytes = SampleArchive(options);
  EXPECT_EQ(ReadBack(bytes), SampleContents());
  // The ZIP64 end record and its locator stand before the classic end record.
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);

  testenv::TempDir dir;
  testenv::WriteFile(dir / "zip64.zip", bytes);
  // A second opinion: our reader and our writer could share the same misunderstanding of the
  // format, Info-ZIP would not.
  const auto test = testsupport::RunUnzip({"-t"}, dir / "zip64.zip");
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
}

TEST(ZipWriter, InfoZipTestsAndExpandsWhatWeWrite) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "sample.zip", SampleArchive());
  const auto test = testsupport::RunUnzip({"-t"}, dir / "sample.zip");
  // Stops the test here, as expanding an archive that fails its own check would only add errors
  // that follow from it.
  ASSERT_EQ(test.exitCode, 0) << test.out << test.err;

  const auto expand = testsupport::UnzipInto(dir / "sample.zip", dir / "out");
  ASSERT_EQ(expand.exitCode, 0) << expand.out << expand.err;
  for (const auto &[name, data] : SampleContents())
    EXPECT_EQ(testenv::ReadFile(dir.Path() / "out" / Utf8Path(name)), data) << name;
  if (!testsupport::OnWindows()) {
    // unzip restores the recorded permission bits.
    const auto perms = fs::status(dir / "out" / "bin" / "run.sh").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  }
}

TEST(ZipWriter, MoreThan65535EntriesGetTheZip64EndRecord) {
  TMemoryZipSink sink;
  TZipWriter zip(sink);
  // The classic end record counts entries in 16 bits, up to 65535. Cut to 16 bits, 70000 would
  // read as 4464.
  constexpr size_t kCount = 70000;
  for (size_t i = 0; i < kCount; ++i) zip.Add(Named("f/" + std::to_string(i)), std::to_string(i));
  zip.Finish();
  TMemoryZipSource source(sink.Bytes());
  TZipReader reader(source);
  ASSERT_EQ(reader.Count(), kCount);
  // The last entry is reached only if the directory was read to its end.
  EXPECT_EQ(ReadEntry(reader, 69999), "69999");

  testenv::TempDir dir;
  testenv::WriteFile(dir / "many.zip", sink.Bytes());
  const auto test = testsupport::RunUnzip({"-tq"}, dir / "many.zip");
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
}

TEST(ZipWriter, AnEmptyArchiveIsJustItsEndRecord) {
  TMemoryZipSink sink;
  TZipWriter zip(sink);
  zip.Finish();
  // The classic end record without a comment takes exactly 22 bytes.
  EXPECT_EQ(sink.Bytes().size(), 22u);
  TMemoryZipSource source(sink.Bytes());
  EXPECT_EQ(TZipReader(source).Count(), 0u);
}

TEST(ZipWriter, RefusesNamesThatWouldNotExpandBelowTheirFolder) {
  // An empty name, absolute paths, "." and ".." parts, a drive, a backslash, a folder name and an
  // empty part. Note that "a/../b" is refused even though it would stay inside.
  const char *const bad[] = {"", "/etc/passwd", "a/../b", "../b", "C:x.txt", "a\\b.txt", "folder/", "a//b", "./a"};
  for (const char *name : bad) {
    // A fresh writer for each name, so a refusal cannot be the result of an earlier one.
    TMemoryZipSink sink;
    TZipWriter zip(sink);
    EXPECT_THROW(zip.Add(Named(name), "x"), EZipError) << name;
  }
  TMemoryZipSink sink;
  TZipWriter zip(sink);
  zip.Add(Named("a.txt"), "x");
  // The same name twice is refused, yet the archive can still be finished afterwards with the
  // first entry in it.
  EXPECT_THROW(zip.Add(Named("a.txt"), "y"), EZipError);
  zip.Finish();
  // A finished archive is closed for good: neither another entry nor a second end may follow.
  EXPECT_THROW(zip.Add(Named("b.txt"), "x"), EZipError);
  EXPECT_THROW(zip.Finish(), EZipError);
}

// A stream whose size says one thing and whose reads another, as a file
// that changes while it is archived.
class LyingStream : public TMemoryStream {
public:
  // The base class gets all the bytes and Size alone returns the claim, so reading goes on past it
  // or ends before it.
  LyingStream(const std::string &bytes, int64_t claimed) : TMemoryStream(bytes.data(), bytes.size()), FClaimed(claimed) {}
  int64_t Size() const override { return FClaimed; }

private:
  int64_t FClaimed;
};

TEST(ZipWriter, DataThatChangeWhileWrittenAreAnError) {
  // Stored and deflated data are both tried, since the length must be checked whichever way they
  // are written.
  for (const TZipMethod method : {TZipMethod::Stored, TZipMethod::Deflated}) {
    {
      TMemoryZipSink sink;
      TZipWriter zip(sink);
      // Claims 4 bytes and delivers 10: the writer must notice the surplus and not silently cut
      // the file at 4.
      LyingStream longer("0123456789", 4);
      EXPECT_THROW(zip.Add(Named("grew.txt", method), longer), EZipError);
    }
    {
      TMemoryZipSink sink;
      TZipWriter zip(sink);
      // Claims 10 bytes and delivers 4: the early end must not pass for a complete entry.
      LyingStream shorter("0123", 10);
      EXPECT_THROW(zip.Add(Named("shrank.txt", method), shorter), EZipError);
    }
  }
}

TEST(ZipWriter, AStreamIsReadFromItsPosition) {
  TMemoryStream stream("skip:keep", 9);
  // Of the 9 bytes 5 are skipped, so 4 remain. A writer that went by the whole size of 9 would
  // expect more than the stream can give.
  stream.SetPosition(5);
  TMemoryZipSink sink;
  TZipWriter zip(sink);
  zip.Add(Named("part.txt"), stream);
  zip.Finish();
  EXPECT_EQ(ReadBack(sink.Bytes())["part.txt"], "keep");
}

TEST(ZipWriter, DosTimesOfLocalWallClockTimes) {
  using namespace std::chrono;
  struct Case {
    local_seconds time;
    uint16_t date, dos;
  };
  // Odd seconds round down: 57 becomes 28 steps, or 56 seconds. The year has 7 bits, so 1980 + 127
  // = 2107 is the last one; later times become the last moment that can be stored, 23:59:58 on 31
  // December 2107.
  const Case cases[] = {
      {local_days{2021y / 3 / 4} + 12h + 34min + 57s, (41 << 9) | (3 << 5) | 4, (12 << 11) | (34 << 5) | 28},
      {local_days{1980y / 1 / 1}, (1 << 5) | 1, 0},
      {local_days{1970y / 6 / 1} + 5h, (1 << 5) | 1, 0},   // before 1980: the first DOS day
      {local_days{2107y / 12 / 31} + 23h + 59min + 59s, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {local_days{2200y / 1 / 1}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case &c : cases) {
    uint16_t date = 0, time = 0;
    DosDateTimeOf(c.time, date, time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.dos);
  }
}

TEST(ZipWriter, DeterministicBytesForTheSameInput) {
  // Two separate runs must agree to the byte, so neither the clock nor uninitialised memory may
  // find its way into the archive.
  EXPECT_EQ(SampleArchive(), SampleArchive());
}

} // namespace
