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
