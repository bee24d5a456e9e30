#pragma once
// A buffered reader of text lines over a file or any byte stream: the reader
// through which INI files are parsed.
//
//   TssTextStream stream(path);          // opened for reading; others may read, not write
//   while (!stream.IsEof()) lines.push_back(stream.GetLine());
//
// A line ends at CR LF, a lone LF or a lone CR; the last line may lack an
// ending. Lines come back as the file's bytes, in the system's ANSI code page
// (platform/CodePage.h converts them).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "base/SysUtils.h"

// Reading past the end: "ファイル終端です".
class EssStreamError : public Exception {
public:
  using Exception::Exception;
};

class TssTextStream {
public:
  static constexpr size_t kBufferSize = 8192;

  // Opens the file for reading while letting others read but not write;
  // raises EOSError when it cannot.
  explicit TssTextStream(const std::string &fileName);
  // Reads the stream from its position on; the stream is borrowed.
  explicit TssTextStream(TStream &stream);
  ~TssTextStream();
  TssTextStream(const TssTextStream &) = delete;
  TssTextStream &operator=(const TssTextStream &) = delete;

  // The position in bytes from the start of the stream.
  int64_t Position() const { return FBufferStart + static_cast<int64_t>(FBufferPos); }
  // Back (or on) to a position that Position reported.
  void SetPosition(int64_t position);
  // The position has reached the size the stream had when it was opened.
  bool IsEof() const { return Position() >= FSize; }
  // The next line without its ending; EssStreamError at the end.
  std::string GetLine();

private:
  // Refills the buffer at the current position; false at the end.
  bool Fill();

  std::unique_ptr<TStream> FOwned;
  TStream *FStream = nullptr;
  int64_t FStart = 0;
  int64_t FSize = 0;
  std::vector<char> FBuffer;
  int64_t FBufferStart = 0; // stream position of FBuffer[0]
  size_t FBufferPos = 0;
  size_t FBufferLen = 0;
};
