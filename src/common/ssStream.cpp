/*
 * Splits a byte stream into lines through one fixed-size buffer. The logical position is the
 * buffer's offset in the stream plus an index into it: GetLine advances the index, and Fill loads
 * the next block once the index reaches the end. Fill seeks before it reads, so the stream's own
 * position is not relied on between calls.
 */
#include "common/ssStream.h"

#include <algorithm>

#include "platform/FileStream.h"

TssTextStream::TssTextStream(const std::string &fileName)
    : FOwned(std::make_unique<TFileStream>(fileName, TFileStream::Mode::Read, TFileStream::Share::Read)),
      FStream(FOwned.get()), FBuffer(kBufferSize) {
  FSize = FStream->Size();
}

TssTextStream::TssTextStream(TStream &stream) : FStream(&stream), FBuffer(kBufferSize) {
  FStart = stream.Position();
  FSize = stream.Size();
  FBufferStart = FStart;
}

TssTextStream::~TssTextStream() = default;

void TssTextStream::SetPosition(int64_t position) {
  position = std::clamp(position, FStart, std::max(FStart, FSize));
  // A target within the loaded bytes, or just at their end, only moves the index: with 100 bytes
  // loaded from offset 8192, position 8292 gives index 100 and the next read refills.
  if (position >= FBufferStart && position <= FBufferStart + static_cast<int64_t>(FBufferLen)) {
    FBufferPos = static_cast<size_t>(position - FBufferStart);
    return;
  }
  FBufferStart = position;
  FBufferPos = 0;
  FBufferLen = 0;
}

bool TssTextStream::Fill() {
  // The consumed bytes are added to the start before the index is cleared; otherwise Position
  // would jump back.
  FBufferStart += static_cast<int64_t>(FBufferPos);
  FBufferPos = 0;
  FBufferLen = 0;
  if (FBufferStart >= FSize) return false;
  FStream->SetPosition(FBufferStart);
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(FBuffer.size()), FSize - FBufferStart));
  FBufferLen = FStream->Read(FBuffer.data(), want);
  // A stream that ends early (a file cut meanwhile) ends here.
  if (FBufferLen == 0) FSize = FBufferStart;
  return FBufferLen > 0;
}

std::string TssTextStream::GetLine() {
  if (IsEof()) throw EssStreamError("ファイル終端です");
  std::string line;
  for (;;) {
    if (FBufferPos >= FBufferLen && !Fill()) return line; // a last line without an ending
    const char *begin = FBuffer.data() + FBufferPos;
    const char *end = FBuffer.data() + FBufferLen;
    const char *stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
    line.append(begin, stop);
    FBufferPos = static_cast<size_t>(stop - FBuffer.data());
    // No ending in this buffer: the line goes on in the next one.
    if (stop == end) continue;
    const bool cr = *stop == '\r';
    ++FBufferPos;
    if (cr) {
      // CR LF counts as one ending, also when the LF starts the next buffer.
      if (FBufferPos >= FBufferLen && Position() < FSize) Fill();
      if (FBufferPos < FBufferLen && FBuffer[FBufferPos] == '\n') ++FBufferPos;
    }
    return line;
  }
}
