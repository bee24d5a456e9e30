/*
 * Wraps the Windows BCrypt functions behind plain handles and returns their status codes, 0
 * meaning success. An algorithm handle comes first, and keys and hashes are created from it; the
 * caller releases each with its matching function. Encrypt and Decrypt also carry the chaining
 * value from one call to the next, so a long message can be processed in pieces.
 */
#include "platform/Crypto.h"

#include "platform/win32/win32.h"

#include <bcrypt.h>

#include <cstring>
#include <vector>

namespace platform::crypto {

namespace {
// Both types hold 16-bit units on Windows, so only the pointer type changes. The pointer is valid
// no longer than `text`.
LPCWSTR W(const std::u16string &text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }
} // namespace

NTStatus OpenAlgorithmProvider(Handle &algorithm, const std::u16string &algId, const std::u16string &implementation,
                               uint32_t flags) {
  BCRYPT_ALG_HANDLE h = nullptr;
  const NTStatus status = BCryptOpenAlgorithmProvider(&h, W(algId), W(implementation), flags);
  // Null after a failure, so the caller never keeps a stale or undefined handle.
  algorithm = status == 0 ? h : nullptr;
  return status;
}

NTStatus CloseAlgorithmProvider(Handle algorithm) { return BCryptCloseAlgorithmProvider(algorithm, 0); }

NTStatus SetProperty(Handle object, const std::u16string &property, const void *value, uint32_t size) {
  return BCryptSetProperty(object, W(property), static_cast<PUCHAR>(const_cast<void *>(value)), size, 0);
}

NTStatus GetPropertyDword(Handle object, const std::u16string &property, uint32_t &value) {
  DWORD v = 0;
  ULONG got = 0;
  // The buffer holds four bytes, so a property with a larger value fails here.
  const NTStatus status = BCryptGetProperty(object, W(property), reinterpret_cast<PUCHAR>(&v), sizeof v, &got, 0);
  value = v;
  return status;
}

NTStatus ImportKey(Handle algorithm, const std::u16string &blobType, uint8_t *keyObject, uint32_t keyObjectSize,
                   const uint8_t *blob, uint32_t blobSize, Handle &key) {
  BCRYPT_KEY_HANDLE h = nullptr;
  // The key's state lives in the caller's `keyObject`, which must stay in place until DestroyKey.
  const NTStatus status = BCryptImportKey(algorithm, nullptr, W(blobType), &h, keyObject, keyObjectSize,
                                          const_cast<PUCHAR>(blob), blobSize, 0);
  key = status == 0 ? h : nullptr;
  return status;
}

NTStatus DestroyKey(Handle key) { return BCryptDestroyKey(key); }

// The chaining value is carried here rather than left to the platform to
// update: Wine's bcrypt does not write it back, Windows writes the same bytes.
NTStatus Encrypt(Handle key, const uint8_t *input, uint32_t inputSize, uint8_t *iv, uint32_t ivSize, uint8_t *output,
                 uint32_t outputSize, uint32_t &written, uint32_t flags) {
  ULONG done = 0;
  // BCryptEncrypt may write to the chaining value it is given, so it works on a copy, and `iv`
  // changes only below.
  std::vector<uint8_t> chain(iv, iv + ivSize);
  const NTStatus status = BCryptEncrypt(key, const_cast<PUCHAR>(input), inputSize, nullptr, chain.data(), ivSize,
                                        output, outputSize, &done, flags);
  written = done;
  // The next chaining value is the last block of ciphertext: with 48 bytes written and a 16-byte
  // iv, bytes 32 to 47. A failed call, or a size query with null output, leaves `iv` as it was.
  if (status == 0 && output != nullptr && done >= ivSize && ivSize > 0)
    std::memcpy(iv, output + done - ivSize, ivSize);
  return status;
}

NTStatus Decrypt(Handle key, const uint8_t *input, uint32_t inputSize, uint8_t *iv, uint32_t ivSize, uint8_t *output,
                 uint32_t outputSize, uint32_t &written, uint32_t flags) {
  ULONG done = 0;
  std::vector<uint8_t> chain(iv, iv + ivSize);
  std::vector<uint8_t> next;
  // In decryption the ciphertext is the input, so the next chaining value is its last block. It
  // must be saved before the call, because decrypting in place overwrites it.
  if (inputSize >= ivSize && ivSize > 0) next.assign(input + inputSize - ivSize, input + inputSize);
  const NTStatus status = BCryptDecrypt(key, const_cast<PUCHAR>(input), inputSize, nullptr, chain.data(), ivSize,
                                        output, outputSize, &done, flags);
  written = done;
  // Stored only after a real, successful decryption, so a size query can be followed by the actual
  // call with the same `iv`.
  if (status == 0 && output != nullptr && !next.empty()) std::memcpy(iv, next.data(), ivSize);
  return status;
}

NTStatus GenRandom(Handle algorithm, uint8_t *buffer, uint32_t size, uint32_t flags) {
  return BCryptGenRandom(algorithm, buffer, size, flags);
}

NTStatus CreateHash(Handle algorithm, Handle &hash, uint8_t *hashObject, uint32_t hashObjectSize,
                    const uint8_t *secret, uint32_t secretSize, uint32_t flags) {
  BCRYPT_HASH_HANDLE h = nullptr;
  // As with keys, `hashObject` holds the working state and must outlive the hash handle. `secret`
  // is the key of a keyed hash.
  const NTStatus status = BCryptCreateHash(algorithm, &h, hashObject, hashObjectSize, const_cast<PUCHAR>(secret),
                                           secretSize, flags);
  hash = status == 0 ? h : nullptr;
  return status;
}

// Can be called repeatedly; the pieces count as one message until FinishHash.
NTStatus HashData(Handle hash, const uint8_t *input, uint32_t size) {
  return BCryptHashData(hash, const_cast<PUCHAR>(input), size, 0);
}

NTStatus FinishHash(Handle hash, uint8_t *output, uint32_t size) { return BCryptFinishHash(hash, output, size, 0); }

NTStatus DestroyHash(Handle hash) { return BCryptDestroyHash(hash); }

bool ReusableHashSupported() {
  OSVERSIONINFOW info;
  if (!platform::win32::GetVersionRecord(info)) return false;
  // Version 6.2 is Windows 8, where reusable hash objects first appeared: 6.1 gives false, 6.2 and
  // 10.0 give true. A version that cannot be read counts as unsupported.
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2);
}

} // namespace platform::crypto
