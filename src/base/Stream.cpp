/*
 * Copies between streams in blocks and keeps a memory stream in one growing block. Reads and
 * writes share a single position, so whoever writes and then wants to read back must set it first.
 * Every block is wiped before it is freed, on growth as well as on Clear.
 */
#include "base/Stream.h"

#include <algorithm>
#include <cstring>
#include <new>


namespace {

// Copies go in blocks of up to this size; a source with less left to read
// gets a buffer of its own size.
constexpr size_t kCopyBlock = 256 * 1024;

// The buffer may hold plaintext: wiped however the copy ends.
struct TWipedBuffer {
  explicit TWipedBuffer(size_t size) : Bytes(size) {}
  ~TWipedBuffer() { SecureZero(Bytes); }
  TBytes Bytes;
};

} // namespace

int64_t TStream::CopyFrom(TStream &source) {
  const int64_t left = source.Size() - source.Position();
  // Size only picks the buffer; the loop runs until Read returns 0. At least one byte is needed,
  // because a read into an empty buffer would look like the end.
  TWipedBuffer buffer(left < 1 ? 1 : static_cast<uint64_t>(left) < kCopyBlock ? static_cast<size_t>(left) : kCopyBlock);
  int64_t total = 0;
  for (;;) {
    const size_t n = source.Read(buffer.Bytes.data(), buffer.Bytes.size());
    if (n == 0) break;
    Write(buffer.Bytes.data(), n);
    total += static_cast<int64_t>(n);
  }
  return total;
}

TMemoryStream::TMemoryStream(const TBytes &bytes) : TMemoryStream(bytes.data(), bytes.size()) {}

TMemoryStream::TMemoryStream(const void *data, size_t size) {
  Write(data, size);
  // Rewinds, so that the first read starts at the given bytes.
  FPosition = 0;
}

TMemoryStream::~TMemoryStream() { Clear(); }

void TMemoryStream::Clear() {
  if (FData != nullptr) {
    SecureZero(FData, FCapacity);
    ::operator delete(FData);
  }
  FData = nullptr;
  FSize = FCapacity = FPosition = 0;
}

void TMemoryStream::Reserve(size_t capacity) {
  if (capacity <= FCapacity) return;
  // Grows by half, and to at least 256 bytes, so that many small writes do not each reallocate:
  // 256 becomes 384 when 257 are needed.
  const size_t grown = std::max(capacity, std::max<size_t>(FCapacity + FCapacity / 2, 256));
  auto *fresh = static_cast<uint8_t *>(::operator new(grown));
  std::memset(fresh, 0, grown);
  if (FData != nullptr) {
    std::memcpy(fresh, FData, FSize);
    SecureZero(FData, FCapacity);
    ::operator delete(FData);
  }
  FData = fresh;
  FCapacity = grown;
}

size_t TMemoryStream::Read(void *buffer, size_t count) {
  if (FPosition >= FSize) return 0;
  const size_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FData + FPosition, n);
  FPosition += n;
  return n;
}

void TMemoryStream::Write(const void *buffer, size_t count) {
  if (count == 0) return;
  const size_t end = FPosition + count;
  Reserve(end);
  // The position may lie past the end. With size 4 and position 10, writing 2 bytes zeroes bytes 4
  // to 9 and makes the size 12.
  if (FPosition > FSize) std::memset(FData + FSize, 0, FPosition - FSize);
  std::memcpy(FData + FPosition, buffer, count);
  FPosition = end;
  FSize = std::max(FSize, end);
}

void TMemoryStream::SetPosition(int64_t position) {
  FPosition = position < 0 ? 0 : static_cast<size_t>(position);
}
