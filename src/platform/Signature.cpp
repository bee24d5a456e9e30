/*
 * Checks public keys and signatures with its own 256-bit integer arithmetic. Big-endian bytes
 * become arrays of limbs, which are compared with the curve's constants; a key's coordinates then
 * pass through the modular helpers to test the curve equation. AddMod and SubMod correct by kP at
 * most once, so the range checks must come first.
 */
#include "platform/Signature.h"

#include <array>

namespace platform::signature {

namespace {

// 256-bit numbers as eight 32-bit limbs, the least significant first.
using U256 = std::array<uint32_t, 8>;

U256 FromBigEndian(const uint8_t *bytes) {
  U256 v{};
  // Byte 0 goes to limb 7 shifted by 24, byte 31 to limb 0 unshifted.
  for (size_t i = 0; i < 32; ++i) v[(31 - i) / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * ((31 - i) % 4));
  return v;
}

constexpr U256 Words(uint32_t w7, uint32_t w6, uint32_t w5, uint32_t w4, uint32_t w3, uint32_t w2, uint32_t w1,
                     uint32_t w0) {
  return U256{w0, w1, w2, w3, w4, w5, w6, w7};
}

// The curve's field prime, its b, and the order of its group.
constexpr U256 kP = Words(0xFFFFFFFF, 0x00000001, 0x00000000, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF,
                          0xFFFFFFFF);
constexpr U256 kB = Words(0x5AC635D8, 0xAA3A93E7, 0xB3EBBD55, 0x769886BC, 0x651D06B0, 0xCC53B0F6, 0x3BCE3C3E,
                          0x27D2604B);
constexpr U256 kN = Words(0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xBCE6FAAD, 0xA7179E84, 0xF3B9CAC2,
                          0xFC632551);

bool Less(const U256 &a, const U256 &b) {
  for (size_t i = 8; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

bool IsZero(const U256 &a) {
  for (const uint32_t w : a)
    if (w != 0) return false;
  return true;
}

// a - b, returning the borrow.
uint32_t Subtract(U256 &a, const U256 &b) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < 8; ++i) {
    const uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint32_t>(d);
    // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 leaves 0xFFFFFFFF and borrows
    // 1.
    borrow = (d >> 32) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

// Both below p; so is the result.
U256 AddMod(const U256 &a, const U256 &b) {
  U256 sum{};
  uint64_t carry = 0;
  for (size_t i = 0; i < 8; ++i) {
    const uint64_t s = static_cast<uint64_t>(a[i]) + b[i] + carry;
    sum[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  // The sum is below 2 * kP, so one subtraction is enough; after a carry, its borrow cancels the
  // lost bit 256.
  if (carry != 0 || !Less(sum, kP)) Subtract(sum, kP);
  return sum;
}

U256 SubMod(const U256 &a, const U256 &b) {
  U256 d = a;
  // A borrow leaves a - b + 2^256 in d; adding kP and dropping the final carry gives a - b + kP.
  if (Subtract(d, b) != 0) {
    uint64_t carry = 0;
    for (size_t i = 0; i < 8; ++i) {
      const uint64_t s = static_cast<uint64_t>(d[i]) + kP[i] + carry;
      d[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
  }
  return d;
}

// Double and add over the bits of a: slow, but a key is checked once.
U256 MulMod(const U256 &a, const U256 &b) {
  U256 r{};
  // Runs from the top bit down: for a = 5 (binary 101), r becomes b, 2b, then 5b.
  for (size_t bit = 256; bit-- > 0;) {
    r = AddMod(r, r);
    if ((a[bit / 32] >> (bit % 32)) & 1) r = AddMod(r, b);
  }
  return r;
}

} // namespace

bool IsPublicKey(const TBytes &publicKey) {
  if (publicKey.size() != kPublicKeySize || publicKey[0] != 0x04) return false;
  const U256 x = FromBigEndian(publicKey.data() + 1);
  const U256 y = FromBigEndian(publicKey.data() + 33);
  if (!Less(x, kP) || !Less(y, kP)) return false;
  const U256 lhs = MulMod(y, y);
  const U256 x3 = MulMod(MulMod(x, x), x);
  const U256 threeX = AddMod(AddMod(x, x), x);
  const U256 rhs = AddMod(SubMod(x3, threeX), kB);
  return lhs == rhs;
}

bool IsSignatureInRange(const TBytes &signature) {
  // The size comes first because FromBigEndian reads 32 bytes without a check.
  if (signature.size() != kSignatureSize) return false;
  const U256 r = FromBigEndian(signature.data());
  const U256 s = FromBigEndian(signature.data() + 32);
  return !IsZero(r) && !IsZero(s) && Less(r, kN) && Less(s, kN);
}

} // namespace platform::signature
