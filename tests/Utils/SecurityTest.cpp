/*
 * Checks SHA-256, repeated hashing, random bytes and AES-256 in CBC mode against published vectors
 * and against simpler computations of the same result. Hash and cipher objects need Initialize
 * before use, and the tests expect an assertion error when it was left out. Streams are read from
 * their current position and left at the end, so a test that reads its own output rewinds it
 * first. Encrypt also overwrites the IV it is given, which is why the cipher tests copy IVs or
 * build them anew.
 */
#include "Utils/Util.SecurityU.h"

#include <gtest/gtest.h>

#include "support/Hex.h"
#include "platform/FileStream.h"
#include "support/TestEnv.h"

namespace {

const char *kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char *kNistIv = "000102030405060708090a0b0c0d0e0f";
// Four blocks of 16 bytes, 128 hex digits. The ciphertext below has the same length, as it leaves
// out the padding block that Encrypt adds.
const char *kNistPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *kNistCipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                          "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

// The reference for the tests below. It makes a new object for each call, so nothing left over in
// the object under test can reach the expected value.
TBytes Sha256(const TBytes &data) {
  TSHA256 sha;
  sha.Initialize();
  return sha.Hash(data);
}

TEST(TSHA256, PublishedVectors) {
  struct Case {
    std::string input;
    const char *digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // One object serves every case, by bytes and by stream in turn, so a digest that left state
  // behind would spoil the next one.
  TSHA256 sha;
  sha.Initialize();
  EXPECT_EQ(sha.HashLength(), 32);
  for (const auto &c : cases) {
    EXPECT_EQ(ToHex(sha.Hash(BytesOf(c.input))), c.digest) << c.input.size();
    TMemoryStream stream(BytesOf(c.input));
    EXPECT_EQ(ToHex(sha.Hash(stream)), c.digest) << c.input.size();
  }
}

TEST(TSHA256, StreamHashStartsAtThePositionAndDoesNotRewind) {
  TSHA256 sha;
  sha.Initialize();
  const TBytes data = Pattern(100000);
  TMemoryStream stream(data);
  stream.SetPosition(70000);
  // Only the 30000 bytes from position 70000 on are hashed.
  EXPECT_EQ(sha.Hash(stream), Sha256(TBytes(data.begin() + 70000, data.end())));
  EXPECT_EQ(stream.Position(), 100000);
  // The stream is at its end, so the second call sees no bytes and gives the digest of empty
  // input.
  EXPECT_EQ(ToHex(sha.Hash(stream)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(TSHA256, FileStreamAcrossChunkBoundaries) {
  testenv::TempDir dir;
  constexpr size_t kBlock = 256 * 1024;
  // One byte below, at and above 256 KiB, and 786437 bytes, which is three such blocks and a short
  // rest. A lost or doubled byte at a block edge would change the digest.
  for (const size_t size : {size_t{0}, size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5}) {
    const TBytes data = Pattern(size);
    testenv::WriteFile(dir / "f", std::string(data.begin(), data.end()));
    TFileStream file(PathUtf8(dir / "f"), TFileStream::Mode::Read);
    TSHA256 sha;
    sha.Initialize();
    EXPECT_EQ(sha.Hash(file), Sha256(data)) << size;
  }
}

TEST(TSHA256, UseBeforeInitializeIsAnAssertion) {
  TSHA256 sha;
  TMemoryStream stream;
  try {
    sha.Hash(BytesOf("x"));
    FAIL();
  } catch (const EAssertionFailed &e) {
    EXPECT_STREQ(e.what(), "must initialize.");
  }
  EXPECT_THROW(sha.Hash(stream), EAssertionFailed);
  TSHA256Repeatable rep;
  EXPECT_THROW(rep.RepeatHash(BytesOf("x"), 2), EAssertionFailed);
  // Keeps the two families apart: a handler for operating system errors must not swallow a
  // programming error.
  static_assert(!std::is_base_of_v<EOSError, EAssertionFailed>);
}

TEST(TSHA256Repeatable, CountsAndStrategies) {
  const TBytes x = BytesOf("repeat me");
  // Both settings must give the same digests; the flag may change only how they are computed.
  for (const bool reusable : {false, true}) {
    TSHA256Repeatable rep(reusable);
    EXPECT_EQ(rep.Reusable(), reusable);
    rep.Initialize();
    // No rounds give an empty array, not the input and not its hash. A negative count is treated
    // like zero.
    EXPECT_TRUE(rep.RepeatHash(x, 0).empty());
    EXPECT_TRUE(rep.RepeatHash(x, -5).empty());
    EXPECT_EQ(rep.RepeatHash(x, 1), Sha256(x));
    EXPECT_EQ(rep.RepeatHash(x, 2), Sha256(Sha256(x)));
    TBytes d = x;
    // The slow reference: each round hashes the 32 bytes of the round before, starting from the
    // input itself.
    for (int i = 0; i < 2048; ++i) d = Sha256(d);
    EXPECT_EQ(rep.RepeatHash(x, 2048), d) << reusable;
    EXPECT_EQ(rep.RepeatHash(x, TBytes(), 2048), d);
    // The object serves repeated calls.
    EXPECT_EQ(rep.RepeatHash(x, 2048), d);
  }
  TSHA256Repeatable platformChoice;
  platformChoice.Initialize();
  EXPECT_EQ(platformChoice.RepeatHash(x, 3), Sha256(Sha256(Sha256(x))));
}

TEST(TRandomNumberGenerator, FillsAndAsserts) {
  TRandomNumberGenerator rng;
  TBytes data(64);
  EXPECT_THROW(rng.GetBytes(data), EAssertionFailed);
  rng.Initialize();
  // A second Initialize is allowed and changes nothing for the caller.
  rng.Initialize();
  TBytes empty;
  // The generator is ready by now, so the assertion is about the empty array.
  EXPECT_THROW(rng.GetBytes(empty), EAssertionFailed);
  TBytes a(64), b(64);
  rng.GetBytes(a);
  rng.GetBytes(b);
  EXPECT_NE(a, b);
  // TBytes(64) is all zeros, so this fails if the buffer was never filled. By chance it would
  // happen once in 2^512 runs.
  EXPECT_NE(a, TBytes(64));
}

// Takes the IV by value, so the update made by Encrypt stays in the copy and the caller can use
// the same IV again.
std::string EncryptBytes(TSymmetricCrypt &aes, TBytes iv, const TBytes &plain) {
  TMemoryStream in(plain), out;
  aes.Encrypt(iv, in, out);
  return out.Text();
}

TEST(TAes256Crypt, NistCbcVectorThenOnePaddingBlock) {
  TAes256Crypt aes;
  EXPECT_EQ(aes.KeyBitSize(), 256);
  EXPECT_EQ(aes.BlockBitSize(), 128);
  EXPECT_EQ(aes.IVBitSize(), 128);
  aes.Initialize(FromHex(kNistKey));
  TBytes iv = FromHex(kNistIv);
  TMemoryStream in(FromHex(kNistPlain)), out;
  aes.Encrypt(iv, in, out);
  const TBytes cipher = out.Bytes();
  // 64 bytes are a whole number of blocks, so the padding is a full block of its own: 64 + 16 =
  // 80.
  ASSERT_EQ(cipher.size(), 80u);
  EXPECT_EQ(ToHex(TBytes(cipher.begin(), cipher.begin() + 64)), kNistCipher);
  // The IV now holds the last ciphertext block (the padding block).
  EXPECT_EQ(iv, TBytes(cipher.end() - 16, cipher.end()));

  // The first IV was overwritten by Encrypt, so decryption starts from a fresh copy.
  TBytes iv2 = FromHex(kNistIv);
  out.SetPosition(0);
  TMemoryStream plain;
  aes.Decrypt(iv2, out, plain);
  EXPECT_EQ(ToHex(plain.Bytes()), kNistPlain);
}

TEST(TAes256Crypt, LengthsAcrossTheChunkBoundary) {
  TAes256Crypt aes;
  aes.Initialize(Pattern(32));
  const TBytes iv = Pattern(16);
  for (const size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{32767}, size_t{32768},
                         size_t{32769}, size_t{65536}, size_t{100001}}) {
    const TBytes plain = Pattern(n);
    TBytes ivE = iv;
    TMemoryStream in(plain), cipher;
    aes.Encrypt(ivE, in, cipher);
    // Padding is 1 to 16 bytes, never none: 15 bytes give 16, 16 give 32, and 32768 give 32784.
    EXPECT_EQ(static_cast<size_t>(cipher.Size()), 16 * (n / 16 + 1)) << n;
    TBytes ivD = iv;
    cipher.SetPosition(0);
    TMemoryStream back;
    aes.Decrypt(ivD, cipher, back);
    EXPECT_EQ(back.Bytes(), plain) << n;
  }
}

TEST(TAes256Crypt, SecondUseOfTheSameIvArrayGivesOtherOutput) {
  TAes256Crypt aes;
  aes.Initialize(Pattern(32));
  TBytes iv = Pattern(16);
  const TBytes plain = BytesOf("same data");
  // Works on a copy of the IV, so the next Encrypt still starts from the original and must give
  // the same text. The one after it starts from the last ciphertext block and must differ.
  const std::string first = EncryptBytes(aes, iv, plain);
  TMemoryStream in1(plain), out1, in2(plain), out2;
  aes.Encrypt(iv, in1, out1);
  aes.Encrypt(iv, in2, out2);
  EXPECT_EQ(out1.Text(), first);
  EXPECT_NE(out1.Text(), out2.Text());
}

TEST(TAes256Crypt, EncryptionStartsAtTheSourcePosition) {
  TAes256Crypt aes;
  aes.Initialize(Pattern(32));
  const TBytes plain = Pattern(50);
  TMemoryStream in(plain), out;
  out.Write("HDR", 3);
  in.SetPosition(20);
  TBytes iv = Pattern(16);
  aes.Encrypt(iv, in, out);
  // The 30 bytes from position 20 on are padded to 32 and written behind the 3 bytes already
  // there.
  EXPECT_EQ(out.Size(), 3 + 32);
  EXPECT_EQ(out.Text().substr(3), EncryptBytes(aes, Pattern(16), TBytes(plain.begin() + 20, plain.end())));
}

TEST(TAes256Crypt, WrongKeySizeIsAnOsErrorWithCodeZero) {
  TAes256Crypt aes;
  try {
    aes.Initialize(TBytes(16));
    FAIL();
  } catch (const ENTStatusOSError &e) {
    // Code zero marks a refusal by the class's own size check, with no platform call behind it;
    // the function name is therefore empty.
    EXPECT_EQ(e.ErrorCode(), 0u);
    EXPECT_EQ(e.Message(), "invalid key size. expect 256, actual 128.:0");
    EXPECT_TRUE(e.FunctionName().empty());
  }
  EXPECT_THROW(aes.Initialize(TBytes()), EOSError);
  // Use without a key is a programming error.
  TBytes iv(16);
  TMemoryStream in, out;
  // The failed calls to Initialize above have left no key behind.
  EXPECT_THROW(aes.Encrypt(iv, in, out), EAssertionFailed);
}

TEST(TAes256Crypt, BadCiphertextFailsInTheLastDecryptCall) {
  TAes256Crypt aes;
  aes.Initialize(Pattern(32));
  // 40 bytes are padded to 48, so the truncated case below has 47.
  const std::string cipher = EncryptBytes(aes, Pattern(16), Pattern(40));
  struct Case {
    std::string name, data;
  };
  const Case cases[] = {
      {"truncated to no multiple of 16", cipher.substr(0, cipher.size() - 1)},
      {"empty", ""},
  };
  for (const auto &c : cases) {
    TMemoryStream in(c.data.data(), c.data.size()), out;
    TBytes iv = Pattern(16);
    try {
      aes.Decrypt(iv, in, out);
      FAIL() << c.name;
    } catch (const ENTStatusOSError &e) {
      // Failure codes of this kind have the top bit set, so they print as negative numbers when
      // read as signed 32-bit values.
      EXPECT_EQ(e.Message().rfind("BCryptDecrypt:-", 0), 0u) << e.Message();
      EXPECT_EQ(e.Message(), "BCryptDecrypt:" + std::to_string(static_cast<int32_t>(e.ErrorCode())));
    }
  }
  // A wrong key: the padding check fails with (nearly) all keys; count how many of a
  // fixed set of keys get through, which must be rare.
  int passed = 0;
  for (int k = 0; k < 32; ++k) {
    TAes256Crypt other;
    TBytes key = Pattern(32);
    // k + 1 runs from 1 to 32 and is never zero, so the right key is not among them.
    key[0] ^= static_cast<uint8_t>(k + 1);
    other.Initialize(key);
    TMemoryStream in(cipher.data(), cipher.size()), out;
    TBytes iv = Pattern(16);
    try {
      other.Decrypt(iv, in, out);
      ++passed;
    } catch (const ENTStatusOSError &e) {
      EXPECT_NE(e.ErrorCode(), 0u);
    }
  }
  // A wrong key leaves valid-looking padding about once in 256 tries, so 32 keys give about 0.13
  // on average. The keys are fixed, so the count is the same in every run.
  EXPECT_LE(passed, 3);
}

TEST(TAes256Crypt, ChunkSizeMustBeABlockMultiple) {
  try {
    // 1000 bytes are 62.5 blocks of 16, so the constructor refuses; 1024 are exactly 64.
    TSymmetricCrypt odd(u"AES", 0, 256, 128, 1000);
    FAIL();
  } catch (const EAssertionFailed &e) {
    EXPECT_STREQ(e.what(), "buffer size must block size multiple.");
  }
  TSymmetricCrypt fine(u"AES", 0, 256, 128, 1024);
  // An IV can be made before any key is set; its 16 bytes are the 128 bits given to the
  // constructor.
  EXPECT_EQ(fine.GenerateIV().size(), 16u);
}

TEST(TAes256Crypt, SmallChunksChainLikeOneCall) {
  // A 32-byte chunk makes every 32 bytes a separate platform call.
  TSymmetricCrypt small(u"AES", 0, 256, 128, 32);
  small.Initialize(FromHex(kNistKey));
  TBytes iv = FromHex(kNistIv);
  TMemoryStream in(FromHex(kNistPlain)), out;
  small.Encrypt(iv, in, out);
  // The first 128 hex digits are the 64 bytes of the vector. They match only if the last block of
  // each call is carried into the next.
  EXPECT_EQ(ToHex(out.Bytes()).substr(0, 128), kNistCipher);
}

TEST(TAes256Crypt, UnknownAlgorithmRaisesFromOpen) {
  // The constructor does not look the name up, so the error comes only from Initialize. The
  // 32-byte key has the right size and cannot be the cause.
  TSymmetricCrypt bogus(u"NOPE", 0, 256, 128, 32768);
  try {
    bogus.Initialize(TBytes(32));
    FAIL();
  } catch (const ENTStatusOSError &e) {
    EXPECT_EQ(e.Message().rfind("BCryptOpenAlgorithmProvider:-", 0), 0u) << e.Message();
  }
}

TEST(TAes256Crypt, GenerateIvGivesFreshBlocks) {
  TAes256Crypt aes;
  const TBytes a = aes.GenerateIV(), b = aes.GenerateIV();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

} // namespace
