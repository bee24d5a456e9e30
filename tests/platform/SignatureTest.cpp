// ECDSA P-256 with SHA-256 through the platform's own cryptography (BCrypt
// under Wine, OpenSSL on Linux): the published vectors of RFC 6979, keys off
// the curve and signatures out of range refused alike on both targets, and
// new keys that sign what verifies.
#include "platform/Signature.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Hex.h"

namespace {

using namespace platform::signature;

// RFC 6979, appendix A.2.5: the key and its signatures with SHA-256.
const char *kRfcPrivate = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// The uncompressed form of a point: the prefix 04, then X and Y with 32 bytes each, 65 bytes in
// all.
const char *kRfcPublic = "04"
                         "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                         "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
// A signature is r followed by s, 32 bytes each, without any DER wrapping. This one is for the
// message "sample", the next for "test".
const char *kSampleSignature = "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                               "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8";
const char *kTestSignature = "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367"
                             "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083";
// The curve's order n and field prime p.
const char *kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
// Coordinates must lie below p, while r and s must lie below n; the range tests below use each
// bound itself as the first value that is too large.
const char *kPrime = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";

TEST(Signature, VerifiesThePublishedVectors) {
  const TBytes key = FromHex(kRfcPublic);
  EXPECT_TRUE(IsPublicKey(key));
  EXPECT_EQ(Verify(key, "sample", FromHex(kSampleSignature)), Verdict::Valid);
  EXPECT_EQ(Verify(key, "test", FromHex(kTestSignature)), Verdict::Valid);
  // Each signature belongs to its own message only.
  EXPECT_EQ(Verify(key, "test", FromHex(kSampleSignature)), Verdict::Invalid);
  // A single blank at the end changes the hash, so the message counts byte for byte and is not
  // trimmed.
  EXPECT_EQ(Verify(key, "sample ", FromHex(kSampleSignature)), Verdict::Invalid);
}

TEST(Signature, EveryChangedBitOfTheSignatureIsRefused) {
  const TBytes key = FromHex(kRfcPublic);
  const TBytes good = FromHex(kSampleSignature);
  // Steps of 7 through the 512 bits give 74 probes. As 7 is less than 8, no byte is passed over,
  // and the position within the byte shifts each time: bit 7 is the top bit of byte 0, bit 14 is
  // bit 6 of byte 1.
  for (size_t bit = 0; bit < good.size() * 8; bit += 7) {
    // A fresh copy for each round keeps the difference to exactly one bit.
    TBytes changed = good;
    changed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_EQ(Verify(key, "sample", changed), Verdict::Invalid) << "bit " << bit;
  }
}

// Both r and s must lie from 1 to n - 1. Each case spoils one half and keeps the other from a good
// signature, so a check that looked at only one half would fail here.
TEST(Signature, SignaturesOutOfRangeAreRefusedBeforeThePlatformIsAsked) {
  const TBytes key = FromHex(kRfcPublic);
  const std::string r = std::string(kSampleSignature).substr(0, 64), s = std::string(kSampleSignature).substr(64);
  const std::string zero(64, '0');
  struct Case {
    const char *what;
    std::string hex;
  } cases[] = {
      {"r is 0", zero + s},
      {"s is 0", r + zero},
      {"r is n", kOrder + s},
      {"s is n", r + kOrder},
      {"r is all ones", std::string(64, 'f') + s},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(IsSignatureInRange(FromHex(c.hex))) << c.what;
    // The key is good, so the answer is Invalid and not BadKey, and no exception is thrown.
    EXPECT_EQ(Verify(key, "sample", FromHex(c.hex)), Verdict::Invalid) << c.what;
  }
  EXPECT_EQ(Verify(key, "sample", TBytes()), Verdict::Invalid);
  // Lengths next to the right one: 65 bytes here and 63 below, where the first byte is cut off.
  // Extra bytes are not ignored.
  EXPECT_EQ(Verify(key, "sample", FromHex(std::string(kSampleSignature) + "00")), Verdict::Invalid);
  EXPECT_EQ(Verify(key, "sample", FromHex(std::string(kSampleSignature).substr(2))), Verdict::Invalid);
  // The counterpart to the refusals: a range check that said no to everything would fail here.
  EXPECT_TRUE(IsSignatureInRange(FromHex(kSampleSignature)));
}

TEST(Signature, KeysOffTheCurveAreRefused) {
  const std::string good = kRfcPublic;
  // Positions count hex digits: 2 for the prefix, 64 for X, and Y from 66 on.
  const std::string x = good.substr(2, 64), y = good.substr(66);
  TBytes flipped = FromHex(good);
  // Byte 0 is the prefix, 1 to 32 are X and 33 to 64 are Y, so this changes the eighth byte of Y.
  flipped[40] ^= 1;
  struct Case {
    const char *what;
    TBytes key;
  } cases[] = {
      {"a bit of Y changed", flipped},
      {"the compressed form", FromHex("02" + x)},
      {"the prefix of a compressed point", FromHex("03" + x + y)},
      {"no prefix", FromHex(x + y)},
      {"one byte short", FromHex(good.substr(0, good.size() - 2))},
      {"one byte more", FromHex(good + "00")},
      {"X is the prime", FromHex("04" + std::string(kPrime) + y)},
      {"Y plus the prime", FromHex("04" + x + std::string(64, 'f'))},
      {"the origin", FromHex("04" + std::string(128, '0'))},
      {"empty", TBytes()},
  };
  // The signature is a good one throughout, so BadKey can come only from the key. The cases touch
  // the curve equation, the prefix, the length and the range of the coordinates. The origin has
  // the right form but does not satisfy the equation, whose constant term is not 0.
  for (const Case &c : cases) {
    EXPECT_FALSE(IsPublicKey(c.key)) << c.what;
    EXPECT_EQ(Verify(c.key, "sample", FromHex(kSampleSignature)), Verdict::BadKey) << c.what;
  }
  // The point with -Y (p - y) lies on the curve as well: another key, under
  // which the RFC's signature does not verify.
  const TBytes negated = FromHex("04" + x + "86fc01eef74743675be51616a9d7439b0d0e4df4d28160ae885c3d6b2bb9dd66");
  // Squaring gives the same value for y and p - y, so the equation still holds. IsPublicKey
  // therefore tells only that a key is well formed, not whose it is.
  EXPECT_TRUE(IsPublicKey(negated));
  EXPECT_EQ(Verify(negated, "sample", FromHex(kSampleSignature)), Verdict::Invalid);
}

TEST(Signature, ANewKeySignsWhatItsPublicKeyVerifies) {
  const KeyPair pair = GenerateKeyPair();
  // The sizes are asserted, as the steps below make sense only with complete keys.
  ASSERT_EQ(pair.PublicKey.size(), kPublicKeySize);
  ASSERT_EQ(pair.PrivateKey.size(), kPrivateKeySize);
  EXPECT_TRUE(IsPublicKey(pair.PublicKey));
  const std::string message = "haulo-release-statement 1\ndocument app.xml\n";
  const TBytes signature = Sign(pair.PrivateKey, pair.PublicKey, message);
  ASSERT_EQ(signature.size(), kSignatureSize);
  EXPECT_TRUE(IsSignatureInRange(signature));
  EXPECT_EQ(Verify(pair.PublicKey, message, signature), Verdict::Valid);
  EXPECT_EQ(Verify(pair.PublicKey, message + " ", signature), Verdict::Invalid);
  // A sound key that is not the signer's gives Invalid, the same verdict as a changed message.
  EXPECT_EQ(Verify(FromHex(kRfcPublic), message, signature), Verdict::Invalid);
  // Two keys are two keys.
  EXPECT_NE(GenerateKeyPair().PublicKey, pair.PublicKey);
}

// The result is checked by verifying, not by comparing it with kSampleSignature: the RFC derives k
// from the key and the message, whereas Sign draws it anew.
TEST(Signature, TheRfcKeySignsWhatTheRfcPublicKeyVerifies) {
  const TBytes signature = Sign(FromHex(kRfcPrivate), FromHex(kRfcPublic), "sample");
  EXPECT_EQ(Verify(FromHex(kRfcPublic), "sample", signature), Verdict::Valid);
  // Random k: another signature each time, both valid.
  const TBytes again = Sign(FromHex(kRfcPrivate), FromHex(kRfcPublic), "sample");
  // Equal signatures would mean that k was repeated. Used for two different messages, one k gives
  // away the private key.
  EXPECT_NE(again, signature);
  EXPECT_EQ(Verify(FromHex(kRfcPublic), "sample", again), Verdict::Valid);
}

TEST(Signature, SigningRefusesKeysOfTheWrongShape) {
  // Cutting two hex digits leaves a private key of 31 bytes. It is refused, not padded.
  EXPECT_THROW(Sign(FromHex(std::string(kRfcPrivate).substr(2)), FromHex(kRfcPublic), "m"), EArgumentException);
  TBytes offCurve = FromHex(kRfcPublic);
  // Byte 64 is the last one of Y. The private key is the right one here, so the exception shows
  // that Sign checks the public key as well.
  offCurve[64] ^= 1;
  EXPECT_THROW(Sign(FromHex(kRfcPrivate), offCurve, "m"), EArgumentException);
}

} // namespace
