/*
 * Offers AES-CBC, SHA-256 and random bytes through OpenSSL, behind opaque handles and status codes
 * in the style of the Windows CNG calls. A caller opens an algorithm, imports a key or creates a
 * hash from it, passes data through, and finally destroys each object it was given. Calls that
 * take a handle first check its tag and answer with an invalid-handle status on a mismatch.
 * Encryption and decryption share one routine, which updates the caller's IV so that successive
 * calls continue the chain.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace platform::crypto {

namespace {

// The NTSTATUS values Windows answers with for the same faults.
constexpr NTStatus kStatusUnsuccessful = static_cast<NTStatus>(0xC0000001);
constexpr NTStatus kStatusInvalidHandle = static_cast<NTStatus>(0xC0000008);
constexpr NTStatus kStatusInvalidParameter = static_cast<NTStatus>(0xC000000D);
constexpr NTStatus kStatusBufferTooSmall = static_cast<NTStatus>(0xC0000023);
constexpr NTStatus kStatusNotSupported = static_cast<NTStatus>(0xC00000BB);
constexpr NTStatus kStatusInvalidBufferSize = static_cast<NTStatus>(0xC0000206);
constexpr NTStatus kStatusNotFound = static_cast<NTStatus>(0xC0000225);
constexpr NTStatus kStatusDataError = static_cast<NTStatus>(0xC000003E);

constexpr uint32_t kKeyDataBlobMagic = 0x4d42444b;
constexpr uint32_t kAesBlock = 16;
// The size reported to callers for a key object. ImportKey needs only the key's own bytes there,
// at most 32.
constexpr uint32_t kAesKeyObjectLength = 64;
// The least size accepted for a hash object, if one is given; the hash state itself lives in the
// OpenSSL context.
constexpr uint32_t kShaObjectLength = 64;
constexpr uint32_t kShaDigestLength = 32;
// Used only to choose the status when an open is refused.
constexpr uint32_t kHmacFlag = 0x00000008;

enum class Kind { Aes, Sha256, Rng };

// Every handle starts with its tag, so a handle of the wrong kind is refused.
enum class Tag : uint32_t { Algorithm = 0x414c4731, Key = 0x4b455931, Hash = 0x48534831 };

struct Algorithm {
  Tag tag = Tag::Algorithm;
  Kind kind = Kind::Aes;
  uint32_t flags = 0;
};

// The key bytes are borrowed: the caller's key object must stay in place and unchanged for as long
// as the key is in use.
struct Key {
  Tag tag = Tag::Key;
  Algorithm *algorithm = nullptr;
  uint8_t *material = nullptr; // inside the caller's key object
  uint32_t length = 0;
};

// Owns its OpenSSL context. Once finished is set, which happens only to a hash that is not
// reusable, further data and a second finish are refused.
struct Hash {
  Tag tag = Tag::Hash;
  EVP_MD_CTX *ctx = nullptr;
  bool reusable = false;
  bool finished = false;
};

// The tag is read through the target type before the real type is known, which works because it is
// the first member of all three structs. The handle must be null or point to a live object.
template <typename T> T *As(Handle h, Tag tag) {
  if (h == nullptr) return nullptr;
  T *p = static_cast<T *>(h);
  return p->tag == tag ? p : nullptr;
}

Algorithm *AsAlgorithm(Handle h) { return As<Algorithm>(h, Tag::Algorithm); }

// Reading byte by byte makes the result independent of the blob's alignment and the host's byte
// order: 10 00 00 00 gives 16.
uint32_t ReadLe32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Takes the length in bytes. The null result for other lengths also serves ImportKey as its length
// check.
const EVP_CIPHER *CipherFor(uint32_t keyLength) {
  switch (keyLength) {
  case 16: return EVP_aes_128_cbc();
  case 24: return EVP_aes_192_cbc();
  case 32: return EVP_aes_256_cbc();
  default: return nullptr;
  }
}

// One CBC call over whole blocks, padding at the end when asked; the IV
// becomes the last ciphertext block, as the Windows call leaves it.
NTStatus Transform(bool encrypt, Handle keyHandle, const uint8_t *input, uint32_t inputSize, uint8_t *iv,
                   uint32_t ivSize, uint8_t *output, uint32_t outputSize, uint32_t &written, uint32_t flags) {
  // The count stays zero on every error; only a size query or a completed call sets it.
  written = 0;
  Key *key = As<Key>(keyHandle, Tag::Key);
  if (key == nullptr) return kStatusInvalidHandle;
  if ((flags & ~kBlockPadding) != 0) return kStatusInvalidParameter;
  if (iv == nullptr || ivSize != kAesBlock) return kStatusInvalidParameter;
  const bool padding = (flags & kBlockPadding) != 0;
  if (inputSize > 0 && input == nullptr) return kStatusInvalidParameter;
  // Only padded encryption can take a partial last block.
  if (!padding || !encrypt) {
    if (inputSize % kAesBlock != 0) return kStatusInvalidBufferSize;
  }
  // Padded ciphertext holds at least one block, since even empty plaintext gets a full block of
  // padding.
  if (!encrypt && padding && inputSize == 0) return kStatusInvalidBufferSize;
  // Padding always adds 1 to 16 bytes: 0 bytes of input need 16, 15 need 16, and 16 need 32. For
  // padded decryption this is an upper bound, as the plaintext comes out shorter.
  const uint32_t needed = encrypt && padding ? (inputSize / kAesBlock + 1) * kAesBlock : inputSize;
  // A null output asks for the size only; the IV is checked all the same but not changed.
  if (output == nullptr) {
    written = needed;
    return kStatusSuccess;
  }
  if (encrypt && outputSize < needed) return kStatusBufferTooSmall;
  // Padded decryption is not checked here, because its real length is known only once the padding
  // is removed.
  if (!encrypt && !padding && outputSize < needed) return kStatusBufferTooSmall;
  if (inputSize == 0 && !padding) return kStatusSuccess;

  const EVP_CIPHER *cipher = CipherFor(key->length);
  if (cipher == nullptr) return kStatusInvalidHandle;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return kStatusUnsuccessful;
  uint8_t nextIv[kAesBlock] = {0};
  // The last ciphertext block is saved first, since decrypting in place would overwrite it. The
  // checks above leave at least one whole block here.
  if (!encrypt) std::memcpy(nextIv, input + inputSize - kAesBlock, kAesBlock);

  // Decryption with padding goes through scratch memory: OpenSSL may write up
  // to a block more than the plaintext holds.
  std::vector<uint8_t> scratch;
  uint8_t *target = output;
  if (!encrypt && padding) {
    scratch.resize(inputSize + kAesBlock);
    target = scratch.data();
  }
  NTStatus status = kStatusSuccess;
  int produced = 0, last = 0;
  const int ok = encrypt ? EVP_EncryptInit_ex(ctx, cipher, nullptr, key->material, iv)
                         : EVP_DecryptInit_ex(ctx, cipher, nullptr, key->material, iv);
  if (ok != 1 || EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) != 1) {
    status = kStatusUnsuccessful;
  } else if ((encrypt ? EVP_EncryptUpdate(ctx, target, &produced, input, static_cast<int>(inputSize))
                      : EVP_DecryptUpdate(ctx, target, &produced, input, static_cast<int>(inputSize))) != 1) {
    status = kStatusUnsuccessful;
  } else if ((encrypt ? EVP_EncryptFinal_ex(ctx, target + produced, &last)
                      : EVP_DecryptFinal_ex(ctx, target + produced, &last)) != 1) {
    // With whole blocks assured, a failing final decryption step points to bad padding, as a wrong
    // key or damaged data gives, so it has a status of its own.
    status = encrypt ? kStatusUnsuccessful : kStatusDataError;
  }
  EVP_CIPHER_CTX_free(ctx);
  // Encrypting 20 bytes with padding yields 16 from the update and 16 from the final step, 32 in
  // all.
  const uint32_t total = static_cast<uint32_t>(produced + last);
  if (status == kStatusSuccess && !scratch.empty()) {
    // Here the true plaintext length meets the caller's buffer: 32 bytes of ciphertext holding 20
    // bytes of text fit a buffer of 20.
    if (total > outputSize) {
      status = kStatusBufferTooSmall;
    } else {
      std::memcpy(output, scratch.data(), total);
    }
  }
  // The scratch memory holds plaintext, so it is wiped on failure as well.
  if (!scratch.empty()) OPENSSL_cleanse(scratch.data(), scratch.size());
  if (status != kStatusSuccess) return status;
  written = total;
  // The IV changes only after success. Two unpadded calls of 16 bytes with the same IV buffer
  // therefore give the same ciphertext as one call of 32.
  if (encrypt) {
    if (total >= kAesBlock) std::memcpy(iv, output + total - kAesBlock, kAesBlock);
  } else {
    std::memcpy(iv, nextIv, kAesBlock);
  }
  return kStatusSuccess;
}

} // namespace

// Each successful call allocates a new object, which the caller gives back through
// CloseAlgorithmProvider; on failure the handle is null.
NTStatus OpenAlgorithmProvider(Handle &algorithm, const std::u16string &algId, const std::u16string &implementation,
                               uint32_t flags) {
  algorithm = nullptr;
  if (!implementation.empty() && implementation != u"Microsoft Primitive Provider") return kStatusNotFound;
  auto *alg = new Algorithm();
  if (algId == u"AES") {
    alg->kind = Kind::Aes;
  } else if (algId == u"SHA256") {
    alg->kind = Kind::Sha256;
  } else if (algId == u"RNG") {
    alg->kind = Kind::Rng;
  } else {
    delete alg;
    return kStatusNotFound;
  }
  // Only SHA-256 takes a flag, the one for reusable hashes; for the other kinds the flags must be
  // zero.
  const uint32_t allowed = alg->kind == Kind::Sha256 ? kHashReusableFlag : 0;
  if ((flags & ~allowed) != 0) {
    delete alg;
    return (flags & kHmacFlag) != 0 ? kStatusNotSupported : kStatusInvalidParameter;
  }
  alg->flags = flags;
  algorithm = alg;
  return kStatusSuccess;
}

NTStatus CloseAlgorithmProvider(Handle algorithm) {
  Algorithm *alg = AsAlgorithm(algorithm);
  if (alg == nullptr) return kStatusInvalidHandle;
  alg->tag = Tag{};
  delete alg;
  return kStatusSuccess;
}

// Nothing is stored: CBC is the only mode CipherFor offers, so the call merely confirms that mode
// and refuses others.
NTStatus SetProperty(Handle object, const std::u16string &property, const void *value, uint32_t size) {
  Algorithm *alg = AsAlgorithm(object);
  if (alg == nullptr) return kStatusInvalidHandle;
  if (property != u"ChainingMode" || alg->kind != Kind::Aes) return kStatusNotSupported;
  // The size counts bytes, two per character. Trailing zeros are dropped below, so the mode name
  // passes with its terminator (32 bytes) or without (30).
  if (value == nullptr || size < 2 || size % 2 != 0) return kStatusInvalidParameter;
  std::u16string mode(static_cast<const char16_t *>(value), size / 2);
  while (!mode.empty() && mode.back() == u'\0') mode.pop_back();
  return mode == u"ChainingModeCBC" ? kStatusSuccess : kStatusNotSupported;
}

// The value is written only on success.
NTStatus GetPropertyDword(Handle object, const std::u16string &property, uint32_t &value) {
  Algorithm *alg = AsAlgorithm(object);
  if (alg == nullptr) return kStatusInvalidHandle;
  if (property == u"ObjectLength" && alg->kind != Kind::Rng) {
    value = alg->kind == Kind::Aes ? kAesKeyObjectLength : kShaObjectLength;
    return kStatusSuccess;
  }
  if (property == u"HashDigestLength" && alg->kind == Kind::Sha256) {
    value = kShaDigestLength;
    return kStatusSuccess;
  }
  if (property == u"BlockLength" && alg->kind == Kind::Aes) {
    value = kAesBlock;
    return kStatusSuccess;
  }
  return kStatusNotSupported;
}

// The blob is a 12-byte header of three little-endian numbers (magic, version, key length)
// followed by the key bytes.
NTStatus ImportKey(Handle algorithm, const std::u16string &blobType, uint8_t *keyObject, uint32_t keyObjectSize,
                   const uint8_t *blob, uint32_t blobSize, Handle &key) {
  key = nullptr;
  Algorithm *alg = AsAlgorithm(algorithm);
  if (alg == nullptr || alg->kind != Kind::Aes) return kStatusInvalidHandle;
  if (blobType != u"KeyDataBlob") return kStatusNotSupported;
  if (blob == nullptr || blobSize < 12) return kStatusInvalidParameter;
  const uint32_t magic = ReadLe32(blob), version = ReadLe32(blob + 4), length = ReadLe32(blob + 8);
  // The length must match the rest of the blob exactly: a 32-byte key makes a blob of 44 bytes.
  // The size check above keeps the subtraction from wrapping.
  if (magic != kKeyDataBlobMagic || version != 1 || length != blobSize - 12) return kStatusInvalidParameter;
  if (CipherFor(length) == nullptr) return kStatusInvalidParameter;
  if (keyObject == nullptr || keyObjectSize < length) return kStatusBufferTooSmall;
  // The key is copied, so the blob is no longer needed after the call, while the key object is.
  std::memcpy(keyObject, blob + 12, length);
  auto *k = new Key();
  k->algorithm = alg;
  k->material = keyObject;
  k->length = length;
  key = k;
  return kStatusSuccess;
}

// Frees the handle only; the key bytes remain in the caller's key object, which the caller owns.
NTStatus DestroyKey(Handle key) {
  Key *k = As<Key>(key, Tag::Key);
  if (k == nullptr) return kStatusInvalidHandle;
  k->tag = Tag{};
  delete k;
  return kStatusSuccess;
}

NTStatus Encrypt(Handle key, const uint8_t *input, uint32_t inputSize, uint8_t *iv, uint32_t ivSize, uint8_t *output,
                 uint32_t outputSize, uint32_t &written, uint32_t flags) {
  return Transform(true, key, input, inputSize, iv, ivSize, output, outputSize, written, flags);
}

NTStatus Decrypt(Handle key, const uint8_t *input, uint32_t inputSize, uint8_t *iv, uint32_t ivSize, uint8_t *output,
                 uint32_t outputSize, uint32_t &written, uint32_t flags) {
  return Transform(false, key, input, inputSize, iv, ivSize, output, outputSize, written, flags);
}

NTStatus GenRandom(Handle algorithm, uint8_t *buffer, uint32_t size, uint32_t flags) {
  Algorithm *alg = AsAlgorithm(algorithm);
  if (alg == nullptr || alg->kind != Kind::Rng) return kStatusInvalidHandle;
  if (flags != 0 || (buffer == nullptr && size > 0)) return kStatusInvalidParameter;
  // An empty request succeeds, even with a null buffer.
  if (size == 0) return kStatusSuccess;
  return RAND_bytes(buffer, static_cast<int>(size)) == 1 ? kStatusSuccess : kStatusUnsuccessful;
}

NTStatus CreateHash(Handle algorithm, Handle &hash, uint8_t *hashObject, uint32_t hashObjectSize,
                    const uint8_t * /*secret*/, uint32_t /*secretSize*/, uint32_t flags) {
  // A secret only keys providers opened for HMAC, which this service does not open.
  hash = nullptr;
  Algorithm *alg = AsAlgorithm(algorithm);
  if (alg == nullptr || alg->kind != Kind::Sha256) return kStatusInvalidHandle;
  if ((flags & ~kHashReusableFlag) != 0) return kStatusInvalidParameter;
  // A null hash object is accepted; one that is given is checked for size but never written.
  if (hashObject != nullptr && hashObjectSize < kShaObjectLength) return kStatusBufferTooSmall;
  auto *h = new Hash();
  h->ctx = EVP_MD_CTX_new();
  if (h->ctx == nullptr || EVP_DigestInit_ex(h->ctx, EVP_sha256(), nullptr) != 1) {
    // OpenSSL's free accepts null, so this cleanup serves both a failed allocation and a failed
    // start.
    EVP_MD_CTX_free(h->ctx);
    delete h;
    return kStatusUnsuccessful;
  }
  // The flag may come from the provider or from this call; either is enough. It is copied, so the
  // hash does not consult the provider later.
  h->reusable = ((flags | alg->flags) & kHashReusableFlag) != 0;
  hash = h;
  return kStatusSuccess;
}

// May be called repeatedly; how the data is split does not affect the digest. An empty piece is
// accepted even with a null pointer.
NTStatus HashData(Handle hash, const uint8_t *input, uint32_t size) {
  Hash *h = As<Hash>(hash, Tag::Hash);
  if (h == nullptr || h->finished) return kStatusInvalidHandle;
  if (size == 0) return kStatusSuccess;
  if (input == nullptr) return kStatusInvalidParameter;
  return EVP_DigestUpdate(h->ctx, input, size) == 1 ? kStatusSuccess : kStatusUnsuccessful;
}

NTStatus FinishHash(Handle hash, uint8_t *output, uint32_t size) {
  Hash *h = As<Hash>(hash, Tag::Hash);
  if (h == nullptr || h->finished) return kStatusInvalidHandle;
  // The size must be exactly 32; a larger buffer is refused too.
  if (output == nullptr || size != kShaDigestLength) return kStatusInvalidParameter;
  unsigned int done = 0;
  if (EVP_DigestFinal_ex(h->ctx, output, &done) != 1) return kStatusUnsuccessful;
  // A reusable hash starts over at once, so the next HashData begins a new message on the same
  // handle. Any other hash can then only be destroyed.
  if (h->reusable) {
    if (EVP_DigestInit_ex(h->ctx, EVP_sha256(), nullptr) != 1) return kStatusUnsuccessful;
  } else {
    h->finished = true;
  }
  return kStatusSuccess;
}

NTStatus DestroyHash(Handle hash) {
  Hash *h = As<Hash>(hash, Tag::Hash);
  if (h == nullptr) return kStatusInvalidHandle;
  EVP_MD_CTX_free(h->ctx);
  h->tag = Tag{};
  delete h;
  return kStatusSuccess;
}

// FinishHash restarts a reusable hash itself, so the feature does not depend on the system.
bool ReusableHashSupported() { return true; }

} // namespace platform::crypto
