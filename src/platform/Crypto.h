#pragma once
// The platform's cryptography service in the shape of Windows CNG (bcrypt):
// algorithm providers "AES" (CBC), "SHA256" and "RNG", properties, key
// import from a key data blob, one-call encryption with the IV updated in
// place, and hash objects. Every call returns an NTSTATUS: 0 on success, a
// value with the top bit set on failure. On Linux OpenSSL stands behind the
// same calls and answers with the statuses Windows uses for the same faults.
#include <cstdint>
#include <string>

namespace platform::crypto {

using NTStatus = int32_t;
using Handle = void *;

constexpr NTStatus kStatusSuccess = 0;
constexpr uint32_t kBlockPadding = 0x00000001;  // BCRYPT_BLOCK_PADDING
constexpr uint32_t kHashReusableFlag = 0x00000020; // BCRYPT_HASH_REUSABLE_FLAG

NTStatus OpenAlgorithmProvider(Handle &algorithm, const std::u16string &algId, const std::u16string &implementation,
                               uint32_t flags);
NTStatus CloseAlgorithmProvider(Handle algorithm);
// `value` and `size` are the property's bytes (a text with its NUL).
NTStatus SetProperty(Handle object, const std::u16string &property, const void *value, uint32_t size);
// A 4-byte property such as "ObjectLength" or "HashDigestLength".
NTStatus GetPropertyDword(Handle object, const std::u16string &property, uint32_t &value);

// `keyObject` is memory the key lives in while the handle exists.
NTStatus ImportKey(Handle algorithm, const std::u16string &blobType, uint8_t *keyObject, uint32_t keyObjectSize,
                   const uint8_t *blob, uint32_t blobSize, Handle &key);
NTStatus DestroyKey(Handle key);
NTStatus Encrypt(Handle key, const uint8_t *input, uint32_t inputSize, uint8_t *iv, uint32_t ivSize, uint8_t *output,
                 uint32_t outputSize, uint32_t &written, uint32_t flags);
NTStatus Decrypt(Handle key, const uint8_t *input, uint32_t inputSize, uint8_t *iv, uint32_t ivSize, uint8_t *output,
                 uint32_t outputSize, uint32_t &written, uint32_t flags);

NTStatus GenRandom(Handle algorithm, uint8_t *buffer, uint32_t size, uint32_t flags);

NTStatus CreateHash(Handle algorithm, Handle &hash, uint8_t *hashObject, uint32_t hashObjectSize,
                    const uint8_t *secret, uint32_t secretSize, uint32_t flags);
NTStatus HashData(Handle hash, const uint8_t *input, uint32_t size);
NTStatus FinishHash(Handle hash, uint8_t *output, uint32_t size);
NTStatus DestroyHash(Handle hash);

// Whether providers may be opened for reusable hash objects (Windows 6.2
// and later; always on Linux).
bool ReusableHashSupported();

} // namespace platform::crypto
