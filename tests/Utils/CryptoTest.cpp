/*
 * Tests the salted AES encryption of texts and streams and the salted SHA-256 digests. One group
 * compares with vectors from a fixture file, where key, salt, derived key and cipher text are all
 * known; the other makes its own cipher texts and checks round trips, lengths, damaged input and
 * code pages. Since the library draws a new salt for each encryption, cases whose outcome depends
 * on the decrypted bytes build their input with EncryptWithSalt instead. The cipher bytes are laid
 * out as an 11-byte salt followed by 16-byte blocks, and the sizes and damage offsets below count
 * on that.
 */
#include "Utils/Util.CryptoU.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Utils/Util.SecurityU.h"
#include "support/ChildProcess.h"
#include "support/Hex.h"
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "support/TestEnv.h"

namespace {

// One line of vectors.txt. The key is held as raw bytes in a string, since the text functions take
// a string and the derivation takes bytes; check says whether the cipher text carries check data.
struct Vector {
  std::string name;
  std::string key;
  bool check = false;
  TBytes plain, salt, derivedKey, derivedIv;
  std::string base64;
};

std::vector<Vector> LoadVectors() {
  std::vector<Vector> out;
  std::istringstream lines(testenv::ReadFile(testenv::Fixture("crypto/vectors.txt")));
  std::string line;
  while (std::getline(lines, line)) {
    // With CR LF line ends getline leaves the CR, which would end up in the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string part;
    while (std::getline(fields, part, '|')) f.push_back(part);
    // getline gives no field after a final separator: "a|b|" yields only "a" and "b", so the empty
    // last one is added here.
    if (line.back() == '|') f.push_back("");
    EXPECT_EQ(f.size(), 8u) << line.substr(0, 40);
    // The expectation above only records the failure; without this the f[7] below would read past
    // the end.
    if (f.size() != 8) continue;
    Vector v;
    v.name = f[0];
    const TBytes key = FromHex(f[1]);
    v.key.assign(key.begin(), key.end());
    v.check = f[2] == "1";
    v.plain = FromHex(f[3]);
    v.salt = FromHex(f[4]);
    v.derivedKey = FromHex(f[5]);
    v.derivedIv = FromHex(f[6]);
    v.base64 = f[7];
    out.push_back(std::move(v));
  }
  return out;
}

// The text functions convert the plaintext through the ANSI code page, so vectors with bytes from
// 0x80 up can be compared as strings only under a certain code page. ASCII bytes are the same in
// the code pages tested here.
bool IsAscii(const TBytes &bytes) {
  for (const uint8_t b : bytes)
    if (b >= 0x80) return false;
  return true;
}

bool Decrypt(const std::string &text, const std::string &key, std::string &plain, bool check) {
  return check ? TCrypto::GetDecryptedStringWithCheckData(text, key, plain)
               : TCrypto::GetDecryptedString(text, key, plain);
}

bool Encrypt(const std::string &plain, const std::string &key, std::string &text, bool check) {
  return check ? TCrypto::GetEncryptedStringWithCheckData(plain, key, text)
               : TCrypto::GetEncryptedString(plain, key, text);
}

// What GetEncryptedString gives when the salt it draws is `salt`: for cases
// whose outcome rests on the decrypted bytes, which then are the same on every run.
std::string EncryptWithSalt(const std::string &plain, const std::string &key, const TBytes &salt) {
  TBytes derivedKey, iv;
  TCrypto::DeriveKeyAndIV(BytesOf(key), salt, derivedKey, iv);
  TAes256Crypt aes;
  aes.Initialize(derivedKey);
  TMemoryStream source(BytesOf(plain)), cipher;
  // The salt stands unencrypted in front, where decryption finds it before it can derive the key.
  cipher.WriteBytes(salt);
  aes.Encrypt(iv, source, cipher);
  return EncodeBase64(cipher.Bytes(), TBase64FormattingOptions::None);
}

// Eleven bytes, the salt length of the format. The cases using it rely on what damaged blocks and
// wrong keys decrypt to under this value, so another salt needs their results checked again.
const TBytes kFixedSalt = FromHex("5a1e0c93b7d24f6e8a1137");

TEST(TCryptoVectors, DerivationMatchesTheIndependentImplementation) {
  const auto vectors = LoadVectors();
  // Without a minimum an empty fixture would let the loop pass with nothing compared.
  ASSERT_GE(vectors.size(), 10u);
  for (const auto &v : vectors) {
    TBytes key, iv;
    TCrypto::DeriveKeyAndIV(TBytes(v.key.begin(), v.key.end()), v.salt, key, iv);
    EXPECT_EQ(ToHex(key), ToHex(v.derivedKey)) << v.name;
    EXPECT_EQ(ToHex(iv), ToHex(v.derivedIv)) << v.name;
  }
}

TEST(TCryptoVectors, DecryptsWhatTheIndependentImplementationEncrypted) {
  for (const auto &v : LoadVectors()) {
    TMemoryStream cipher(DecodeBase64(v.base64)), plain;
    // Works on bytes without a code-page conversion, so each vector can be compared here whatever
    // the system's code page.
    EXPECT_TRUE(TCrypto::DecryptStreamCore(cipher, plain, v.check, TBytes(v.key.begin(), v.key.end()))) << v.name;
    EXPECT_EQ(plain.Bytes(), v.plain) << v.name;
    if (IsAscii(v.plain)) {
      for (const auto option : {TBase64FormattingOptions::None, TBase64FormattingOptions::InsertLineBreaks}) {
        const std::string text = EncodeBase64(DecodeBase64(v.base64), option);
        // Old content shows whether the output is replaced or added to.
        std::string out = "junk";
        EXPECT_TRUE(Decrypt(text, v.key, out, v.check)) << v.name;
        EXPECT_EQ(out, std::string(v.plain.begin(), v.plain.end())) << v.name;
      }
    }
  }
}

TEST(TCryptoVectors, JapanesePlaintextInCodePage932) {
  // The plaintext bytes of this vector are code page 932, so elsewhere they would decode to other
  // characters.
  if (platform::AnsiCodePageName() != "932") GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePageName();
  for (const auto &v : LoadVectors()) {
    if (v.name != "cp932-bytes") continue;
    std::string out;
    EXPECT_TRUE(TCrypto::GetDecryptedStringWithCheckData(v.base64, v.key, out));
    EXPECT_EQ(out, "日本語テキスト");
  }
}

TEST(TCrypto, RoundTripsBothVariantsAndAllFormattings) {
  const std::string texts[] = {"", "a", "proxyuser\tpa55word", std::string(1000, 'x'), "line\r\nbreak"};
  for (const bool check : {false, true}) {
    for (const auto &t : texts) {
      for (const auto option : {TBase64FormattingOptions::None, TBase64FormattingOptions::InsertLineBreaks,
                                TBase64FormattingOptions::InsertLineBreaksLegacy}) {
        std::string enc, dec;
        ASSERT_TRUE(check ? TCrypto::GetEncryptedStringWithCheckData(t, "key", enc, option)
                          : TCrypto::GetEncryptedString(t, "key", enc, option));
        if (option == TBase64FormattingOptions::None) {
          EXPECT_EQ(enc.find('\r'), std::string::npos);
        }
        EXPECT_TRUE(Decrypt(enc, "key", dec, check));
        EXPECT_EQ(dec, t);
      }
    }
  }
}

TEST(TCrypto, LengthsOfTheFormat) {
  for (const bool check : {false, true}) {
    std::string enc;
    ASSERT_TRUE(Encrypt("", "key", enc, check));
    // An empty text still takes a full block of padding: 11 + 16 = 27 bytes, or 36 characters. The
    // check data fits into that block beside at least one byte of padding, so both variants have
    // the same length.
    EXPECT_EQ(enc.size(), 36u);
    EXPECT_EQ(DecodeBase64(enc).size(), 27u);
    std::string dec = "junk";
    EXPECT_TRUE(Decrypt(enc, "key", dec, check));
    EXPECT_EQ(dec, "");
  }
  std::string enc;
  ASSERT_TRUE(TCrypto::GetEncryptedString(std::string(40, 'z'), "key", enc));
  // 40 bytes are padded to 48, and 48 + 11 = 59. In Base64 that is 80 characters, plus one CR LF
  // after the 76th: 82.
  EXPECT_EQ(DecodeBase64(enc).size(), 59u);
  ASSERT_EQ(enc.size(), 82u);
  EXPECT_EQ(enc.substr(76, 2), "\r\n");
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData(std::string(40, 'z'), "key", enc));
  // The 11 bytes of check data are encrypted along with the text: 51 bytes take 4 blocks, 64
  // bytes, and with the salt 75.
  EXPECT_EQ(DecodeBase64(enc).size(), 11u + 16u * ((40 + 11) / 16 + 1));
}

TEST(TCrypto, SameTextTwiceGivesDifferentOutputs) {
  std::string a, b, da, db;
  ASSERT_TRUE(TCrypto::GetEncryptedString("same", "key", a));
  ASSERT_TRUE(TCrypto::GetEncryptedString("same", "key", b));
  EXPECT_NE(a, b);
  EXPECT_TRUE(TCrypto::GetDecryptedString(a, "key", da));
  EXPECT_TRUE(TCrypto::GetDecryptedString(b, "key", db));
  EXPECT_EQ(da, "same");
  EXPECT_EQ(db, "same");
}

TEST(TCryptoVectors, EncryptingWithAFixedSaltGivesTheIndependentImplementationsText) {
  for (const auto &v : LoadVectors()) {
    // EncryptWithSalt adds no check data, so it can only reproduce the vectors without it.
    if (v.check) continue;
    EXPECT_EQ(EncryptWithSalt(std::string(v.plain.begin(), v.plain.end()), v.key, v.salt),
              EncodeBase64(DecodeBase64(v.base64), TBase64FormattingOptions::None))
        << v.name;
  }
}

TEST(TCrypto, BadInputIsAFalseResultNeverAnException) {
  const std::string plainText = "proxyuser\tpa55word"; // 18 bytes: two blocks, 14 bytes of padding
  std::string good, goodCheck;
  ASSERT_TRUE(TCrypto::GetEncryptedString(plainText, "key", good, TBase64FormattingOptions::None));
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData(plainText, "key", goodCheck, TBase64FormattingOptions::None));
  // The offsets below rest on this layout: salt in bytes 0 to 10, first block in 11 to 26, second
  // in 27 to 42.
  ASSERT_EQ(DecodeBase64(good).size(), TCrypto::kSaltLength + 32);
  const size_t last = DecodeBase64(good).size() - 1;
  const std::string fixed = EncryptWithSalt(plainText, "key", kFixedSalt);
  const auto damage = [](const std::string &b64, size_t at) {
    TBytes bytes = DecodeBase64(b64);
    bytes[at] ^= 0x40;
    return EncodeBase64(bytes);
  };
  const auto truncate = [](const std::string &b64, size_t drop) {
    TBytes bytes = DecodeBase64(b64);
    bytes.resize(bytes.size() - drop);
    return EncodeBase64(bytes);
  };
  struct Case {
    std::string name, text, key;
    bool check;
  };
  // Offset 3 changes the salt and with it the derived key and IV; offset 12 lies in the first
  // cipher block. The inputs of a salt alone or less have no block to decrypt.
  const std::vector<Case> cases = {
      {"empty text", "", "key", false},
      {"empty text, check", "", "key", true},
      {"not Base64", "!!!! ???? ****", "key", false},
      {"only the salt", EncodeBase64(TBytes(11, 7)), "key", true},
      {"less than the salt", EncodeBase64(TBytes(5, 7)), "key", false},
      {"truncated by one", truncate(good, 1), "key", false},
      {"truncated by a block", truncate(goodCheck, 16), "key", true},
      // In CBC a bit changed in one block changes the same bit of the next
      // block's plain text: here the last padding byte, 0x0e, becomes 0x4e,
      // which is no padding whatever the salt.
      {"padding damaged through the block before it", damage(good, last - 16), "key", false},
      // A damaged last block decrypts to bytes that depend on the salt; their
      // padding is valid for about one salt in 256, so this case takes a fixed
      // salt for which it is not.
      {"last block damaged, fixed salt", damage(fixed, last), "key", false},
      {"check data damaged", damage(goodCheck, 12), "key", true},
      {"salt damaged", damage(goodCheck, 3), "key", true},
      {"wrong key, check", goodCheck, "other", true},
      {"no key for a keyed text, check", goodCheck, "", true},
      {"Japanese garbage", "暗号文ではありません", "key", true},
  };
  for (const auto &c : cases) {
    std::string out;
    // Starts as true, so a call that throws fails the check of the result too.
    bool result = true;
    EXPECT_NO_THROW(result = Decrypt(c.text, c.key, out, c.check)) << c.name;
    EXPECT_FALSE(result) << c.name;
    if (c.check) {
      EXPECT_EQ(out, "") << c.name;
    }
  }
  // With any salt, a damaged last block never raises and never gives the text
  // back: the block decrypts to other bytes than before.
  TMemoryStream damagedLast(DecodeBase64(damage(good, last))), plain;
  bool result = false;
  // The result itself is not asserted: the padding of the changed block can be valid by chance, so
  // it only goes into the message below.
  EXPECT_NO_THROW(result = TCrypto::DecryptStreamCore(damagedLast, plain, false, BytesOf("key")));
  EXPECT_NE(plain.Bytes(), BytesOf(plainText)) << result;
  std::string out;
  EXPECT_NO_THROW(Decrypt(damage(good, last), "key", out, false));
}

TEST(TCrypto, WrongKeyWithoutCheckDataNearlyAlwaysFails) {
  // Whether a wrong key gets through rests on the padding it decrypts to,
  // which depends on the salt: a fixed one makes the count the same on every run.
  const std::string enc = EncryptWithSalt("proxyuser\tpa55word", "right", kFixedSalt);
  std::string right;
  ASSERT_TRUE(TCrypto::GetDecryptedString(enc, "right", right));
  ASSERT_EQ(right, "proxyuser\tpa55word");
  int passed = 0;
  for (int i = 0; i < 20; ++i) {
    std::string out;
    // A wrong key passes when the last decrypted bytes happen to form valid padding, mostly a
    // single 0x01, for about one key in 256. Of twenty keys hardly one is expected, so a limit of
    // 3 leaves ample room.
    if (TCrypto::GetDecryptedString(enc, "wrong" + std::to_string(i), out)) {
      ++passed;
      EXPECT_NE(out, "proxyuser\tpa55word");
    }
  }
  EXPECT_LE(passed, 3);
}

TEST(TCrypto, EmptyKeyTextMeansZeroKeyAndOnlyEmptyKeyOpensIt) {
  std::string enc, out;
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData("open", "", enc));
  EXPECT_TRUE(TCrypto::GetDecryptedStringWithCheckData(enc, "", out));
  EXPECT_EQ(out, "open");
  EXPECT_FALSE(TCrypto::GetDecryptedStringWithCheckData(enc, "x", out));
  TBytes key, iv;
  TCrypto::DeriveKeyAndIV(TBytes(), TBytes(11, 5), key, iv);
  EXPECT_EQ(key, TBytes(32));
  EXPECT_EQ(iv, TBytes(16));
}

TEST(TCrypto, KeyTextIsUtf8AndMustMatchExactly) {
  std::string enc, out;
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData("data", "鍵キー", enc));
  EXPECT_TRUE(TCrypto::GetDecryptedStringWithCheckData(enc, "鍵キー", out));
  // The shorter key is the right one without its last character, so a comparison of a leading part
  // would be caught.
  EXPECT_FALSE(TCrypto::GetDecryptedStringWithCheckData(enc, "鍵キ", out));
}

// What each code page makes of the text, written out by hand: characters it
// cannot represent come back as its default character "?". The code page is
// the process's, so each is tried in a process of its own.
TEST(TCrypto, CharactersOutsideTheCodePageComeBackAsItsDefaultCharacter) {
  // Latin letters, a Hangul and a Thai character, and two kanji: code page 932 has only the kanji,
  // 1252 none of the four.
  const std::string text = "ab한ก日本";
  const std::map<std::string, std::string> expected = {
      {"932", "ab??日本"}, {"1252", "ab????"}, {"ANSI_X3.4-1968", "ab????"}, {"UTF-8", text}};
  // The test starts itself again once per locale. The child takes this branch, checks its own code
  // page and returns before it could start further children.
  if (testsupport::IsChildRun()) {
    const std::string codePage = platform::AnsiCodePageName();
    const auto it = expected.find(codePage);
    ASSERT_NE(it, expected.end()) << "no expectation for the code page " << codePage;
    std::string enc, out;
    ASSERT_TRUE(TCrypto::GetEncryptedString(text, "key", enc));
    ASSERT_TRUE(TCrypto::GetDecryptedString(enc, "key", out));
    EXPECT_EQ(out, it->second) << codePage;
    return;
  }
  const std::vector<std::string> locales =
      testsupport::OnWindows() ? std::vector<std::string>{"ja_JP.UTF-8", "C"}
                               : std::vector<std::string>{"C", "C.UTF-8", "ja_JP.UTF-8"};
  for (const std::string &locale : locales) {
    const auto r = testsupport::RunSelf("TCrypto.CharactersOutsideTheCodePageComeBackAsItsDefaultCharacter",
                                        {{"LC_ALL", locale}, {"LANG", locale}});
    EXPECT_EQ(r.exitCode, 0) << locale << "\n" << r.out;
    // An exit code of 0 alone would also come from a filter that matches no test, so the summary
    // must name one passed test.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << locale << "\n" << r.out;
  }
}

TEST(TCrypto, StrayCharactersInTheBase64TextAreIgnored) {
  std::string enc, out;
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData("data", "key", enc, TBase64FormattingOptions::None));
  std::string noisy;
  for (size_t i = 0; i < enc.size(); ++i) {
    noisy.push_back(enc[i]);
    // Breaks go in after characters 3, 10, 17 and so on, thus also inside the groups of four that
    // Base64 decodes together.
    if (i % 7 == 3) noisy += "\r\n";
    if (i % 11 == 5) noisy += " *";
  }
  EXPECT_TRUE(TCrypto::GetDecryptedStringWithCheckData(noisy, "key", out));
  EXPECT_EQ(out, "data");
}

TEST(TCrypto, StreamsStartAtZeroAndComeBackAtZero) {
  const TBytes data = Pattern(70000);
  TMemoryStream source(data);
  // The position is moved off zero so that a call reading from there instead of from the start
  // would lose data.
  source.SetPosition(12345);
  auto cipher = TCrypto::EncryptStream(source, "stream key");
  EXPECT_EQ(cipher->Position(), 0);
  // 70000 is exactly 4375 blocks, so the padding takes one more: 11 + 16 * 4376 = 70027.
  EXPECT_EQ(cipher->Size(), static_cast<int64_t>(11 + 16 * (70000 / 16 + 1)));
  cipher->SetPosition(500);
  auto plain = TCrypto::DecryptStream(*cipher, "stream key");
  EXPECT_EQ(plain->Position(), 0);
  EXPECT_EQ(plain->Bytes(), data);
  // Failures give a stream too, never an exception.
  cipher->SetPosition(0);
  EXPECT_NO_THROW(TCrypto::DecryptStream(*cipher, "other key"));
  TMemoryStream empty;
  EXPECT_EQ(TCrypto::DecryptStream(empty, "k")->Size(), 0);
}

TEST(TCrypto, FileStreamsOfSeveralChunks) {
  testenv::TempDir dir;
  const TBytes data = Pattern(3 * 32768 + 100);
  testenv::WriteFile(dir / "plain", std::string(data.begin(), data.end()));
  TFileStream file(PathUtf8(dir / "plain"), TFileStream::Mode::Read);
  auto cipher = TCrypto::EncryptStream(file, "k");
  auto plain = TCrypto::DecryptStream(*cipher, "k");
  EXPECT_EQ(plain->Bytes(), data);
}

// Known answers from an independent SHA-256 (Python's hashlib): salt first,
// both texts as UTF-8.
TEST(TCrypto, SaltedDigests) {
  EXPECT_EQ(TCrypto::GetHashSHA256("abc", ""), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // Salt and text are joined without a separator, so only their concatenation counts.
  EXPECT_EQ(TCrypto::GetHashSHA256("c", "ab"), TCrypto::GetHashSHA256("abc", ""));
  EXPECT_EQ(TCrypto::GetHashSHA256("日本", "塩"), "BVeLBM00nmQF13ks9KIL5O5z8pgjz8ZdWWO2qvO34yc="); // of "塩日本"
  EXPECT_NE(TCrypto::GetHashSHA256("日本", "塩"), "P6PS826ceInpW/GKHYqHAHMlqLg+tY6ImKmydH6X3ZU="); // "日本塩"
  EXPECT_EQ(TCrypto::GetHashSHA256("", ""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(TCrypto::GetHashSHA256(std::string(1000, 'a'), "s"), "/n6JvaikAvH399pb5BEn47nj77UHssgRzAcpwS5NAwI=");
  EXPECT_EQ(ToHex(TCrypto::GetHashSHA256b(BytesOf("bc"), BytesOf("a"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(TCrypto::GetHashSHA256b(BytesOf("日本"), BytesOf("塩"))),
            "05578b04cd349e6405d7792cf4a20be4ee73f29823cfc65d5963b6aaf3b7e327");
  EXPECT_EQ(ToHex(TCrypto::GetHashSHA256b(TBytes(), TBytes())),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  TBytes salt;
  // Every byte value once, so a zero byte in salt or text must be hashed like the others and not
  // end it.
  for (int i = 0; i < 256; ++i) salt.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(ToHex(TCrypto::GetHashSHA256b(TBytes{0x00, 0xff}, salt)),
            "abc4d8cc22eff0a05d3b1073a20556abe089f6b07ed0bcdf295ae280663757d4");
}

} // namespace
