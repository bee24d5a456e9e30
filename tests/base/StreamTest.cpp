#include "base/Stream.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/Hex.h"

namespace {

// Copies go in blocks of 256 KiB: sizes around one block and across several.
TEST(TStreamCopyFrom, CopiesFromTheSourcePositionToItsEndAtTheTargetPosition) {
  constexpr size_t kBlock = 256 * 1024;
  for (const size_t size : {size_t{0}, size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5}) {
    const TBytes data = Pattern(size + 10);
    TMemoryStream source(data);
    source.SetPosition(10);
    TMemoryStream target(BytesOf("head"));
    target.SetPosition(4);
    EXPECT_EQ(target.CopyFrom(source), static_cast<int64_t>(size)) << size;
    EXPECT_EQ(source.Position(), static_cast<int64_t>(size + 10)) << size;
    TBytes expected = BytesOf("head");
    expected.insert(expected.end(), data.begin() + 10, data.end());
    EXPECT_EQ(target.Bytes(), expected) << size;
  }
}

// A source whose size is not known to be that of its content (it reports
// none) still gives all of it.
class TUnsizedStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  int64_t Size() const override { return 0; }
};

TEST(TStreamCopyFrom, ASourceThatReportsNoSizeIsCopiedWhole) {
  const TBytes data = Pattern(300000);
  TUnsizedStream source(data);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source), 300000);
  EXPECT_EQ(target.Bytes(), data);
}

class TFailingStream : public TMemoryStream {
public:
  void Write(const void *, size_t) override { throw std::runtime_error("disk full"); }
};

TEST(TStreamCopyFrom, AFailingWriteEndsTheCopyWithItsError) {
  TMemoryStream source(Pattern(1000));
  TFailingStream target;
  EXPECT_THROW(target.CopyFrom(source), std::runtime_error);
}

} // namespace
