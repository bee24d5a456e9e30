/*
 * Checks Base64 in both directions: known pairs, the line breaks the encoder can insert, and the
 * decoder's tolerance for foreign characters. Encoded text is decoded again in the first two
 * tests, so the two functions are held to each other as well as to fixed values.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

#include "support/Hex.h"

namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto &[plain, coded] : cases) {
    EXPECT_EQ(EncodeBase64(BytesOf(plain)), coded);
    EXPECT_EQ(DecodeBase64(coded), BytesOf(plain));
  }
}

TEST(Base64, LineBreaksAfterEvery76Characters) {
  struct Case {
    size_t bytes;
    std::string shape; // line lengths joined by "|", "$" marks a final CR LF
  };
  // 57 bytes are 19 groups of four characters, exactly 76, and a full last line still gets its CR
  // LF. 58 bytes give 80 characters, and the short line of 4 ends without one.
  const Case cases[] = {{0, ""}, {56, "76$"}, {57, "76$"}, {58, "76|4"}, {59, "76|4"}, {114, "76|76$"}, {20, "28"}};
  for (const auto option : {TBase64FormattingOptions::InsertLineBreaks, TBase64FormattingOptions::InsertLineBreaksLegacy}) {
    for (const auto &c : cases) {
      const std::string text = EncodeBase64(Pattern(c.bytes), option);
      std::string shape;
      size_t start = 0;
      for (;;) {
        const size_t crlf = text.find("\r\n", start);
        if (crlf == std::string::npos) {
          if (start < text.size()) shape += (shape.empty() ? "" : "|") + std::to_string(text.size() - start);
          break;
        }
        shape += (shape.empty() ? "" : "|") + std::to_string(crlf - start);
        start = crlf + 2;
        if (start == text.size()) shape += "$";
      }
      EXPECT_EQ(shape, c.shape) << c.bytes;
      EXPECT_EQ(DecodeBase64(text), Pattern(c.bytes));
    }
  }
  EXPECT_EQ(EncodeBase64(Pattern(200), TBase64FormattingOptions::None).find('\r'), std::string::npos);
}

TEST(Base64, DecoderSkipsEverythingOutsideTheAlphabet) {
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy"), BytesOf("foobar"));
  EXPECT_EQ(DecodeBase64(" Z m 9 v Y g = = !"), BytesOf("foob"));
  // Missing padding is no error: "Yg" still yields its one whole byte.
  EXPECT_EQ(DecodeBase64("Zm9vYg"), BytesOf("foob"));
  EXPECT_EQ(DecodeBase64("***"), TBytes());
  // One character carries 6 bits, too few for a byte.
  EXPECT_EQ(DecodeBase64("Z"), TBytes());
  EXPECT_EQ(DecodeBase64("日本語Zm8="), BytesOf("fo"));
}

} // namespace
