// The line reader: every line ending, buffer seams, positions, the end.
#include "common/ssStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Stream.h"
#include "platform/File.h"
#include "platform/OsError.h"
#include "support/TestEnv.h"

namespace {

// Reads all lines of a byte string. The end is tested before each read because GetLine raises an
// error there. The memory stream is declared first, so it outlives the reader built on it.
std::vector<std::string> Lines(const std::string &bytes) {
  TMemoryStream memory(bytes.data(), bytes.size());
  TssTextStream stream(memory);
  std::vector<std::string> lines;
  while (!stream.IsEof()) lines.push_back(stream.GetLine());
  return lines;
}

using V = std::vector<std::string>;

TEST(TssTextStream, EveryLineEndingAndAnUnterminatedLastLine) {
  EXPECT_EQ(Lines(""), V{});
  EXPECT_EQ(Lines("a"), V{"a"});
  EXPECT_EQ(Lines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  // An ending closes its line and does not open an empty one after it, so "a" with CRLF is one
  // line, and two CRLF pairs are two empty lines.
  EXPECT_EQ(Lines("a\r\n"), V{"a"});
  EXPECT_EQ(Lines("\r\n\r\n"), (V{"", ""}));
  EXPECT_EQ(Lines("a\n\rb"), (V{"a", "", "b"})); // LF then CR: two endings
  EXPECT_EQ(Lines("a\r\r\nb"), (V{"a", "", "b"}));
  // The explicit lengths keep the zero byte, at which a plain C string would stop. The reader
  // treats it as an ordinary character.
  EXPECT_EQ(Lines(std::string("x\0y\n", 4)), V{std::string("x\0y", 3)});
}

TEST(TssTextStream, CrLfAcrossTheBufferSeamIsOneEnding) {
  // At kBufferSize - 1 the CR is the last byte of the first buffer and the LF the first byte of
  // the next. The other two lengths put the pair at the start of the second buffer and one byte
  // further in.
  for (size_t at : {TssTextStream::kBufferSize - 1, TssTextStream::kBufferSize, TssTextStream::kBufferSize + 1}) {
    std::string bytes(at, 'a');
    bytes += "\r\nnext\r\n";
    const V lines = Lines(bytes);
    // If the CR and LF were taken as two endings, an extra empty line would make this 3.
    ASSERT_EQ(lines.size(), 2u) << at;
    EXPECT_EQ(lines[0].size(), at);
    EXPECT_EQ(lines[1], "next");
  }
}

TEST(TssTextStream, LongLinesSpanManyBuffers) {
  const std::string longLine(100000, 'x');
  EXPECT_EQ(Lines(longLine + "\n" + longLine), (V{longLine, longLine}));
}

TEST(TssTextStream, PositionCanBeSetBackAndTheEndFails) {
  const std::string bytes = "first\r\nsecond\r\n";
  TMemoryStream memory(bytes.data(), bytes.size());
  TssTextStream stream(memory);
  EXPECT_EQ(stream.GetLine(), "first");
  const int64_t mark = stream.Position();
  // Five letters and two ending bytes give 7. The position tells where the next line starts, not
  // how far the buffer has read ahead.
  EXPECT_EQ(mark, 7);
  EXPECT_EQ(stream.GetLine(), "second");
  EXPECT_TRUE(stream.IsEof());
  try {
    stream.GetLine();
    ADD_FAILURE() << "no error";
  } catch (const EssStreamError &e) {
    EXPECT_EQ(e.Message(), "ファイル終端です");
  }
  // Reaching the end, and even the error raised there, is not final: after the position is set
  // back, lines can be read again.
  stream.SetPosition(mark);
  EXPECT_FALSE(stream.IsEof());
  EXPECT_EQ(stream.GetLine(), "second");
  stream.SetPosition(0);
  EXPECT_EQ(stream.GetLine(), "first");
}

TEST(TssTextStream, ReadsAFileAndKeepsWritersOut) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "a.ini", "[A]\r\nk=v");
  TssTextStream stream(PathUtf8(dir / "a.ini"));
  platform::File writer;
  // The open reader must turn away anyone who wants write access, so the file cannot change
  // between two lines. Other readers are let in, as the next open shows.
  EXPECT_EQ(platform::KindOf(writer.Open(PathUtf8(dir / "a.ini"), platform::File::Mode::ReadWrite,
                                         platform::File::Share::None)),
            platform::ErrorKind::SharingViolation);
  platform::File reader;
  EXPECT_EQ(reader.Open(PathUtf8(dir / "a.ini"), platform::File::Mode::Read, platform::File::Share::Read), 0u);
  EXPECT_EQ(stream.GetLine(), "[A]");
  EXPECT_EQ(stream.GetLine(), "k=v");
  EXPECT_TRUE(stream.IsEof());
  // A file that cannot be opened raises the system's error type, not the EssStreamError used for
  // reading past the end.
  EXPECT_THROW(TssTextStream(PathUtf8(dir / "missing.ini")), EOSError);
}

} // namespace
