/*
 * Makes P-256 key pairs, signs messages and verifies signatures through Windows CNG. Callers hold
 * raw bytes: a public key is 0x04, X and Y, a private key is the 32-byte d. KeyBlob and
 * GenerateKeyPair convert between that form and CNG's blobs. Sign and Verify check their inputs,
 * hash the message with Digest, import a blob and work on the hash. Failed CNG calls throw through
 * Fail, except that Verify answers a refused key or signature with a verdict.
 */
#include "platform/Signature.h"

#include "platform/win32/win32.h"

#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/SecureZero.h"

namespace platform::signature {

namespace {

constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000); // STATUS_INVALID_SIGNATURE
// Bytes in each of X, Y and d on a 256-bit curve: 256 / 8.
constexpr ULONG kCoordinate = 32;

[[noreturn]] void Fail(const char *call, NTSTATUS status) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  throw ESignatureError(std::string(call) + ": " + text);
}

// If opening fails the constructor throws, so the destructor does not run and never closes a
// handle that was not opened.
class Provider {
public:
  explicit Provider(LPCWSTR algorithm) {
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&FHandle, algorithm, nullptr, 0);
    if (status != 0) Fail("BCryptOpenAlgorithmProvider", status);
  }
  ~Provider() { BCryptCloseAlgorithmProvider(FHandle, 0); }
  Provider(const Provider &) = delete;
  Provider &operator=(const Provider &) = delete;
  BCRYPT_ALG_HANDLE Get() const { return FHandle; }

private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
};

// Starts empty, so a failed generate or import leaves nothing to destroy. The functions below
// declare it after the Provider, which makes the key go first on the way out.
class Key {
public:
  Key() = default;
  ~Key() {
    if (FHandle != nullptr) BCryptDestroyKey(FHandle);
  }
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;
  BCRYPT_KEY_HANDLE *Out() { return &FHandle; }
  BCRYPT_KEY_HANDLE Get() const { return FHandle; }

private:
  BCRYPT_KEY_HANDLE FHandle = nullptr;
};

// SHA-256 through the hash provider; Windows 7 has no one-call BCryptHash.
TBytes Digest(std::string_view message) {
  Provider sha(BCRYPT_SHA256_ALGORITHM);
  DWORD objectLength = 0;
  ULONG got = 0;
  // The provider reports how much working memory a hash needs. That buffer is ours and must
  // outlive the hash handle, which is destroyed before this function returns.
  NTSTATUS status = BCryptGetProperty(sha.Get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                      sizeof objectLength, &got, 0);
  if (status != 0) Fail("BCryptGetProperty", status);
  TBytes object(objectLength);
  BCRYPT_HASH_HANDLE hash = nullptr;
  status = BCryptCreateHash(sha.Get(), &hash, object.data(), objectLength, nullptr, 0, 0);
  if (status != 0) Fail("BCryptCreateHash", status);
  TBytes digest(32);
  status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(message.data())),
                          static_cast<ULONG>(message.size()), 0);
  // Finishing is tried only if hashing succeeded. The status is examined after BCryptDestroyHash,
  // so a throw cannot leak the handle.
  if (status == 0) status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  BCryptDestroyHash(hash);
  if (status != 0) Fail("BCryptHashData", status);
  return digest;
}

// BCRYPT_ECCKEY_BLOB, then X and Y, then d for a private key.
TBytes KeyBlob(ULONG magic, const TBytes &publicKey, const TBytes *privateKey) {
  BCRYPT_ECCKEY_BLOB header{magic, kCoordinate};
  // The header is 8 bytes, so a public blob has 8 + 64 = 72 bytes and a private one 104.
  TBytes blob(sizeof header + 2 * kCoordinate + (privateKey != nullptr ? kCoordinate : 0));
  std::memcpy(blob.data(), &header, sizeof header);
  // The + 1 skips the 0x04 prefix, which CNG blobs do not carry. The copy reads 64 bytes after it
  // unchecked, so callers test the key with IsPublicKey first.
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 2 * kCoordinate);
  if (privateKey != nullptr) std::memcpy(blob.data() + sizeof header + 2 * kCoordinate, privateKey->data(), kCoordinate);
  return blob;
}

} // namespace

KeyPair GenerateKeyPair() {
  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  Key key;
  NTSTATUS status = BCryptGenerateKeyPair(ecdsa.Get(), key.Out(), 256, 0);
  if (status != 0) Fail("BCryptGenerateKeyPair", status);
  // A generated key cannot be used or exported until it is finalized.
  status = BCryptFinalizeKeyPair(key.Get(), 0);
  if (status != 0) Fail("BCryptFinalizeKeyPair", status);
  ULONG size = 0;
  // With no buffer, the export only reports the size needed.
  status = BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0);
  if (status != 0) Fail("BCryptExportKey", status);
  TBytes blob(size);
  status = BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), size, &size, 0);
  if (status != 0) {
    // The buffer may already hold private key bytes, so it is wiped before Fail throws.
    SecureZero(blob);
    Fail("BCryptExportKey", status);
  }
  BCRYPT_ECCKEY_BLOB header{};
  if (size >= sizeof header) std::memcpy(&header, blob.data(), sizeof header);
  // Expects 8 + 3 * 32 = 104 bytes with matching magic and coordinate length; the fixed offsets
  // below rely on this.
  if (size != sizeof header + 3 * kCoordinate || header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC ||
      header.cbKey != kCoordinate) {
    SecureZero(blob);
    throw ESignatureError("BCryptExportKey: the key blob is not a P-256 private key");
  }
  KeyPair pair;
  // 0x04 marks an uncompressed point; with X and Y the public key comes to 65 bytes.
  pair.PublicKey.assign(1, 0x04);
  pair.PublicKey.insert(pair.PublicKey.end(), blob.begin() + sizeof header, blob.begin() + sizeof header + 2 * kCoordinate);
  pair.PrivateKey.assign(blob.begin() + sizeof header + 2 * kCoordinate, blob.end());
  SecureZero(blob);
  return pair;
}

TBytes Sign(const TBytes &privateKey, const TBytes &publicKey, std::string_view message) {
  // KeyBlob copies 32 bytes from this key without looking at its size, so the length must be
  // settled here.
  if (privateKey.size() != kPrivateKeySize) throw EArgumentException("the private key is not 32 bytes long");
  if (!IsPublicKey(publicKey)) throw EArgumentException("the public key is no point of the curve P-256");
  // Hashing and opening the provider come before the blob is built, so if either throws, no copy
  // of the private key is left behind.
  const TBytes digest = Digest(message);
  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  TBytes blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, publicKey, &privateKey);
  Key key;
  const NTSTATUS imported = BCryptImportKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, key.Out(), blob.data(),
                                                static_cast<ULONG>(blob.size()), 0);
  // Wiped before the import status is looked at, so the copy is gone even when Fail throws.
  SecureZero(blob);
  if (imported != 0) Fail("BCryptImportKeyPair", imported);
  // A buffer of the full size: Wine answers the size query with 32.
  TBytes signature(kSignatureSize);
  ULONG written = 0;
  const NTSTATUS status = BCryptSignHash(key.Get(), nullptr, const_cast<PUCHAR>(digest.data()),
                                         static_cast<ULONG>(digest.size()), signature.data(),
                                         static_cast<ULONG>(signature.size()), &written, 0);
  if (status != 0) Fail("BCryptSignHash", status);
  if (written != kSignatureSize) throw ESignatureError("BCryptSignHash: " + std::to_string(written) + " bytes");
  return signature;
}

Verdict Verify(const TBytes &publicKey, std::string_view message, const TBytes &signature) {
  // The key is judged first: a bad key with a malformed signature gives BadKey, not Invalid.
  if (!IsPublicKey(publicKey)) return Verdict::BadKey;
  if (!IsSignatureInRange(signature)) return Verdict::Invalid;
  const TBytes digest = Digest(message);
  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  TBytes blob = KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, publicKey, nullptr);
  Key key;
  const NTSTATUS imported = BCryptImportKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Out(), blob.data(),
                                                static_cast<ULONG>(blob.size()), 0);
  // An import failure of whatever cause is reported as a bad key, not thrown.
  if (imported != 0) return Verdict::BadKey;
  const NTSTATUS status =
      BCryptVerifySignature(key.Get(), nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                            const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0);
  if (status == 0) return Verdict::Valid;
  // Only this status means that the signature does not match. Others are failures of the check
  // itself and throw, so they are not mistaken for a verdict.
  if (status == kInvalidSignature) return Verdict::Invalid;
  Fail("BCryptVerifySignature", status);
}

} // namespace platform::signature
