#pragma once
// Digital signatures by the platform's own cryptography: ECDSA over the
// curve P-256 (secp256r1, prime256v1) with SHA-256. Windows: BCrypt
// ("ECDSA_P256", ECCPUBLICBLOB and ECCPRIVATEBLOB key blobs, signatures as
// r || s), present from Windows 7 on. Linux: OpenSSL's EVP interface, the
// signature turned from and into its DER form there.
//
// Keys and signatures are plain bytes, the same on both targets:
//   public key   65 bytes: 0x04, then X and Y (32 bytes each, big-endian)
//   private key  32 bytes: the scalar d, big-endian
//   signature    64 bytes: r, then s (32 bytes each, big-endian)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Stream.h"
#include "base/SysUtils.h"

namespace platform::signature {

constexpr size_t kPublicKeySize = 65;
constexpr size_t kPrivateKeySize = 32;
constexpr size_t kSignatureSize = 64;

// A call of the platform's cryptography failed: its name and status.
class ESignatureError : public Exception {
public:
  using Exception::Exception;
};

struct KeyPair {
  TBytes PublicKey;
  TBytes PrivateKey; // the caller wipes it (SecureZero) when done
};

// True when the bytes are an uncompressed point of the curve: the prefix
// 0x04, X and Y below the field's prime, and y^2 = x^3 - 3x + b. Checked
// here, on both targets alike, rather than left to the platform: Wine's
// BCrypt imports a point off the curve without a word.
bool IsPublicKey(const TBytes &publicKey);

// True when the signature has its 64 bytes and both r and s lie in
// 1 .. n-1 (n the order of the curve's group); checked before the platform
// is asked, so that both targets refuse the same signatures.
bool IsSignatureInRange(const TBytes &signature);

// A new key pair from the platform's random source.
KeyPair GenerateKeyPair();

// The signature of the message's SHA-256. The public key is the private
// key's own (Windows imports both together); the caller checks that the
// result verifies under it. Raises ESignatureError, EArgumentException for
// keys of the wrong size or off the curve.
TBytes Sign(const TBytes &privateKey, const TBytes &publicKey, std::string_view message);

enum class Verdict {
  Valid,
  Invalid, // the signature does not belong to this message and key
  BadKey,  // the public key is no point of the curve
};

// Whether the signature is the key's over the message's SHA-256. A
// signature of the wrong size, or whose r or s is 0 or not below the
// curve's order, is Invalid.
Verdict Verify(const TBytes &publicKey, std::string_view message, const TBytes &signature);

} // namespace platform::signature
