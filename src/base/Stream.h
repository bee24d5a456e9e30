#pragma once
// Byte streams: read returns 0 at the end, write raises on failure, and a
// position and a size. Memory streams wipe their bytes when they let them go,
// since they carry plaintext and keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/SecureZero.h"

using TBytes = std::vector<uint8_t>;

class TStream {
public:
  virtual ~TStream() = default;
  // Up to `count` bytes from the position; 0 at the end.
  virtual size_t Read(void *buffer, size_t count) = 0;
  // All `count` bytes at the position, or an exception.
  virtual void Write(const void *buffer, size_t count) = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t Size() const = 0;

  void WriteBytes(const TBytes &bytes) { Write(bytes.data(), bytes.size()); }
  // Copies everything from the source's position to its end; returns the count.
  int64_t CopyFrom(TStream &source);
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(const TBytes &bytes);
  TMemoryStream(const void *data, size_t size);
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream &) = delete;
  TMemoryStream &operator=(const TMemoryStream &) = delete;

  size_t Read(void *buffer, size_t count) override;
  void Write(const void *buffer, size_t count) override;
  int64_t Position() const override { return static_cast<int64_t>(FPosition); }
  void SetPosition(int64_t position) override;
  int64_t Size() const override { return static_cast<int64_t>(FSize); }

  const uint8_t *Memory() const { return FData; }
  TBytes Bytes() const { return TBytes(FData, FData + FSize); }
  std::string Text() const { return std::string(reinterpret_cast<const char *>(FData), FSize); }
  // Wipes and empties the stream.
  void Clear();

private:
  void Reserve(size_t capacity);
  uint8_t *FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
  size_t FPosition = 0;
};
