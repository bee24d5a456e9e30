#include "base/TextUtf.h"

#include <gtest/gtest.h>

TEST(TextUtf, RoundTripsJapaneseAndSupplementaryCharacters) {
  const std::string text = "版数" "\xF0\x9F\x98\x80" "a";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide.size(), 5u); // two kanji, a surrogate pair, 'a'
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(TextUtf, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(Utf8ToUtf16("\xE3\x81"), (std::u16string{0xFFFD, 0xFFFD}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800}), "\xEF\xBF\xBD");
}

TEST(TextUtf, AsciiCaseFoldingLeavesOtherCharactersAlone) {
  EXPECT_TRUE(SameTextAscii("URL", "url"));
  EXPECT_FALSE(SameTextAscii("URL", "urls"));
  EXPECT_EQ(AsciiLower("ÀB"), "Àb");
}

// The one decision about a byte-order mark that the override file, the
// credential file, the XML documents and the publishing tool's files share.
TEST(TextUtf, FindsTheByteOrderMarkAndItsLength) {
  using Kind = ByteOrderMark::Kind;
  const struct {
    std::string_view bytes;
    Kind encoding;
    size_t length;
    const char *name;
  } cases[] = {
      {"\xEF\xBB\xBF<a/>", Kind::Utf8, 3, "UTF-8"},
      {"\xEF\xBB\xBF", Kind::Utf8, 3, "UTF-8"},
      {"\xFF\xFE<", Kind::Utf16LE, 2, "UTF-16LE"},
      {std::string_view("\xFE\xFF\0<", 4), Kind::Utf16BE, 2, "UTF-16BE"},
      // A UTF-16 little-endian mark is also the start of "\xFF\xFE\0\0"
      // (UTF-32), which the programs do not read: it counts as UTF-16.
      {std::string_view("\xFF\xFE\0\0", 4), Kind::Utf16LE, 2, "UTF-16LE"},
      {"\xEF\xBB<a/>", Kind::None, 0, ""},
      {"\xEF", Kind::None, 0, ""},
      {"\xFE", Kind::None, 0, ""},
      {"<a/>", Kind::None, 0, ""},
      {"", Kind::None, 0, ""},
      {"a\xEF\xBB\xBF", Kind::None, 0, ""},
  };
  for (const auto &c : cases) {
    const ByteOrderMark mark = FindByteOrderMark(c.bytes);
    EXPECT_EQ(mark.Encoding, c.encoding) << c.name;
    EXPECT_EQ(mark.Length, c.length) << c.name;
    EXPECT_STREQ(mark.Name(), c.name);
  }
}

TEST(TextUtf, ReadsUtf16UnitsFromBytesInEitherOrder) {
  EXPECT_EQ(Utf16FromBytes(std::string_view("a\0\xE5\x65", 4), false), (std::u16string{u'a', u'\u65E5'}));
  EXPECT_EQ(Utf16FromBytes(std::string_view("\0a\x65\xE5", 4), true), (std::u16string{u'a', u'\u65E5'}));
  // A last odd byte is no unit.
  EXPECT_EQ(Utf16FromBytes(std::string_view("a\0b", 3), false), u"a");
  EXPECT_EQ(Utf16FromBytes("", true), u"");
}
