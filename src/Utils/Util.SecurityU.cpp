/*
 * Wraps the Windows CNG provider for CBC encryption of streams, hashing and random bytes. Each
 * class keeps its provider handle in a member that Initialize fills and the destructor closes; the
 * working calls check it first. Encrypt and Decrypt share one loop over a source and a destination
 * stream, while the hash methods create and destroy a hash object per call around one state
 * buffer. Failed operations raise ENTStatusOSError, failed releases and broken preconditions
 * EAssertionFailed.
 */
#include "Utils/Util.SecurityU.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Crypto.h"

namespace crypto = platform::crypto;

namespace {

const std::u16string kProviderName = u"Microsoft Primitive Provider";
const std::u16string kObjectLength = u"ObjectLength";
const std::u16string kHashDigestLength = u"HashDigestLength";
const std::u16string kChainingMode = u"ChainingMode";
const std::u16string kChainingModeCBC = u"ChainingModeCBC";
const std::u16string kKeyDataBlob = u"KeyDataBlob";
constexpr uint32_t kKeyDataBlobMagic = 0x4d42444b;
constexpr uint32_t kKeyDataBlobVersion = 1;
constexpr size_t kHashChunk = 32768;

[[noreturn]] void AssertionFailed(const std::string &message) { throw EAssertionFailed(message); }

void AssertInitialized(bool condition) {
  if (!condition) AssertionFailed("must initialize.");
}

// Release failures are programming errors; while an exception is already on
// its way they are dropped so that the first one reaches its handler.
void ReleaseAssert(crypto::NTStatus status, const char *function) {
  if (status == crypto::kStatusSuccess) return;
  if (std::uncaught_exceptions() > 0) return;
  AssertionFailed(std::string(function) + ": " + std::to_string(status));
}

// For calls whose failure a caller may handle: it raises ENTStatusOSError with the status, where
// ReleaseAssert raises an assertion failure.
void Check(crypto::NTStatus status, const char *function) {
  if (status != crypto::kStatusSuccess) RaiseNTStatusError(function, status);
}

// Lowest byte first, whatever the machine's byte order: a key length of 32 is stored as 20 00 00
// 00.
void PutLe32(TBytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fills the buffer from the stream until it is full or a read returns 0.
uint32_t ReadChunk(TStream &source, TBytes &buffer) {
  size_t done = 0;
  // Short reads are topped up, because Transform hands over all chunks but the last without
  // padding and those must be whole blocks. A count below the buffer size therefore means the
  // stream has ended.
  while (done < buffer.size()) {
    const size_t n = source.Read(buffer.data() + done, buffer.size() - done);
    if (n == 0) break;
    done += n;
  }
  return static_cast<uint32_t>(done);
}

} // namespace

// The same status appears signed in the text and unsigned in ErrorCode: 0xC000000D from
// BCryptEncrypt gives "BCryptEncrypt:-1073741811" and the code 3221225485.
void RaiseNTStatusError(const std::string &text, int32_t status) {
  throw ENTStatusOSError(text + ":" + std::to_string(status), static_cast<uint32_t>(status));
}

// ---------------------------------------------------------------------------
// TSymmetricCrypt

TSymmetricCrypt::TSymmetricCrypt(std::u16string algId, uint32_t algFlags, int32_t keyBitSize_,
                                 int32_t blockBitSize_, int32_t internalBufferSize)
    : FAlgId(std::move(algId)), FAlgFlags(algFlags), FInternalBufferSize(internalBufferSize),
      FIVBitSize(blockBitSize_), FKeyBitSize(keyBitSize_), FBlockBitSize(blockBitSize_) {
  const int32_t blockBytes = blockBitSize_ / 8;
  // The test for a positive block size comes first, so the remainder never divides by zero. AES
  // passes with 128 / 8 = 16 and 32768 % 16 = 0; a buffer of 1000 bytes would fail, since 1000 %
  // 16 = 8.
  if (blockBytes <= 0 || internalBufferSize <= 0 || internalBufferSize % blockBytes != 0)
    AssertionFailed("buffer size must block size multiple.");
}

TSymmetricCrypt::~TSymmetricCrypt() noexcept(false) {
  const bool unwinding = std::uncaught_exceptions() > 0;
  crypto::NTStatus keyStatus = crypto::kStatusSuccess, closeStatus = crypto::kStatusSuccess;
  // Both handles are released before either status is looked at, so a failure on the key does not
  // leave the provider open. The key goes before its provider and before FKeyObject is wiped,
  // because it works inside that memory.
  if (FhKey != nullptr) keyStatus = crypto::DestroyKey(std::exchange(FhKey, nullptr));
  if (FhAlgorithm != nullptr) closeStatus = crypto::CloseAlgorithmProvider(std::exchange(FhAlgorithm, nullptr));
  SecureZero(FKeyObject);
  FKeyObject.clear();
  // Raising from a destructor during unwinding would end the program, so the statuses are dropped
  // here.
  if (unwinding) return;
  ReleaseAssert(keyStatus, "BCryptDestroyKey");
  ReleaseAssert(closeStatus, "BCryptCloseAlgorithmProvider");
}

void TSymmetricCrypt::OpenAlgorithm() {
  // The handle stays local until the chaining mode is set. A failure leaves FhAlgorithm null, and
  // the next Initialize opens the provider again.
  crypto::Handle h = nullptr;
  Check(crypto::OpenAlgorithmProvider(h, FAlgId, kProviderName, FAlgFlags), "BCryptOpenAlgorithmProvider");
  // The size is in bytes and counts the terminating null: (15 + 1) * 2 = 32.
  const crypto::NTStatus status = crypto::SetProperty(h, kChainingMode, kChainingModeCBC.c_str(),
                                                      static_cast<uint32_t>((kChainingModeCBC.size() + 1) * 2));
  if (status != crypto::kStatusSuccess) {
    ReleaseAssert(crypto::CloseAlgorithmProvider(h), "BCryptCloseAlgorithmProvider");
    RaiseNTStatusError("BCryptSetProperty", status);
  }
  FhAlgorithm = h;
}

void TSymmetricCrypt::DestroyKeyHandle(bool raise) {
  if (FhKey == nullptr) return;
  const crypto::NTStatus status = crypto::DestroyKey(FhKey);
  // Cleared before the status is checked, so a handle whose release failed is not released a
  // second time by the destructor.
  FhKey = nullptr;
  if (raise) {
    Check(status, "BCryptDestroyKey");
  } else {
    ReleaseAssert(status, "BCryptDestroyKey");
  }
}

// The earlier key is dropped before the new one is examined. After a failure the object holds no
// key, and Encrypt or Decrypt raises "must initialize." until a later call succeeds; the provider
// stays open for that call.
void TSymmetricCrypt::Initialize(const TBytes &key) {
  if (FhAlgorithm == nullptr) OpenAlgorithm();
  DestroyKeyHandle(true);
  if (!FKeyObject.empty()) SecureZero(FKeyObject);
  const int64_t actualBits = static_cast<int64_t>(key.size()) * 8;
  // The size must match exactly: a 16-byte key for AES-256 is reported as expect 256, actual 128.
  // The text ends in ":0" to keep the message form of RaiseNTStatusError.
  if (actualBits != FKeyBitSize) {
    throw ENTStatusOSError("invalid key size. expect " + std::to_string(FKeyBitSize) + ", actual " +
                               std::to_string(actualBits) + ".:0",
                           0);
  }
  TBytes blob;
  // The full size is reserved at once, 12 + 32 = 44 bytes for AES-256, so that growing the vector
  // never leaves a copy of the key in freed memory.
  blob.reserve(12 + key.size());
  PutLe32(blob, kKeyDataBlobMagic);
  PutLe32(blob, kKeyDataBlobVersion);
  PutLe32(blob, static_cast<uint32_t>(key.size()));
  blob.insert(blob.end(), key.begin(), key.end());
  TWipeOnExit wipe(blob);
  try {
    uint32_t objectLength = 0;
    Check(crypto::GetPropertyDword(FhAlgorithm, kObjectLength, objectLength), "BCryptGetProperty");
    SecureZero(FKeyObject);
    // The provider says how much memory a key needs and then keeps the key's state here, so this
    // buffer must not be resized or moved while FhKey is open.
    FKeyObject.assign(objectLength, 0);
    crypto::Handle h = nullptr;
    Check(crypto::ImportKey(FhAlgorithm, kKeyDataBlob, FKeyObject.data(), static_cast<uint32_t>(FKeyObject.size()),
                            blob.data(), static_cast<uint32_t>(blob.size()), h),
          "BCryptImportKey");
    FhKey = h;
  } catch (const EOSError &) {
    DestroyKeyHandle(false);
    SecureZero(FKeyObject);
    throw;
  }
}

TBytes TSymmetricCrypt::GenerateIV() {
  if (FIVBitSize == 0) AssertionFailed("must initialize.");
  // Uses a generator of its own, so an IV can be made before Initialize has been called.
  TRandomNumberGenerator rng;
  rng.Initialize();
  TBytes iv(static_cast<size_t>(FIVBitSize / 8));
  rng.GetBytes(iv);
  return iv;
}

void TSymmetricCrypt::Encrypt(TBytes &iv, TStream &source, TStream &dest) { Transform(true, iv, source, dest); }

void TSymmetricCrypt::Decrypt(TBytes &iv, TStream &source, TStream &dest) { Transform(false, iv, source, dest); }

// Reads one chunk ahead, because only the final call may carry the padding flag and the end shows
// only when the next read is empty. Encrypting 40010 bytes takes 32768 without padding, then 7242
// padded to 7248, for 40016 in all. An empty source still makes one call, with the flag set.
void TSymmetricCrypt::Transform(bool encrypt, TBytes &iv, TStream &source, TStream &dest) {
  AssertInitialized(FhAlgorithm != nullptr && FhKey != nullptr);
  const size_t chunk = static_cast<size_t>(FInternalBufferSize);
  const size_t block = static_cast<size_t>(FBlockBitSize / 8);
  // Padding adds a whole block when the data already ends on a block boundary: 32768 bytes encrypt
  // to 32784, hence the extra room. Decrypting never yields more than it takes in.
  TBytes a(chunk), b(chunk), out(encrypt ? chunk + block : chunk);
  TWipeOnExit wipe(a, b, out);
  uint32_t countA = ReadChunk(source, a);
  for (;;) {
    uint32_t countB = ReadChunk(source, b);
    const bool last = countB == 0;
    const uint32_t flags = last ? crypto::kBlockPadding : 0;
    uint32_t written = 0;
    const crypto::NTStatus status =
        encrypt ? crypto::Encrypt(FhKey, a.data(), countA, iv.data(), static_cast<uint32_t>(iv.size()), out.data(),
                                  static_cast<uint32_t>(out.size()), written, flags)
                : crypto::Decrypt(FhKey, a.data(), countA, iv.data(), static_cast<uint32_t>(iv.size()), out.data(),
                                  static_cast<uint32_t>(out.size()), written, flags);
    Check(status, encrypt ? "BCryptEncrypt" : "BCryptDecrypt");
    // Output leaves chunk by chunk, so when a later chunk fails the destination keeps what was
    // written before it.
    dest.Write(out.data(), written);
    if (last) break;
    // The chunk read ahead becomes the current one by exchanging the buffers, without copying the
    // data.
    std::swap(a, b);
    std::swap(countA, countB);
  }
}

TAes256Crypt::TAes256Crypt() : TSymmetricCrypt(u"AES", 0, 256, 128, 32768) {}

// ---------------------------------------------------------------------------
// TRandomNumberGenerator

TRandomNumberGenerator::~TRandomNumberGenerator() noexcept(false) {
  if (FhAlgorithm != nullptr)
    ReleaseAssert(crypto::CloseAlgorithmProvider(std::exchange(FhAlgorithm, nullptr)),
                  "BCryptCloseAlgorithmProvider");
}

void TRandomNumberGenerator::Initialize() {
  // A repeated call keeps the provider that is already open.
  if (FhAlgorithm != nullptr) return;
  crypto::Handle h = nullptr;
  Check(crypto::OpenAlgorithmProvider(h, u"RNG", kProviderName, 0), "BCryptOpenAlgorithmProvider");
  FhAlgorithm = h;
}

void TRandomNumberGenerator::GetBytes(TBytes &data) {
  // An empty array raises the same assertion as a missing Initialize.
  AssertInitialized(!data.empty() && FhAlgorithm != nullptr);
  Check(crypto::GenRandom(FhAlgorithm, data.data(), static_cast<uint32_t>(data.size()), 0), "BCryptGenRandom");
}

// ---------------------------------------------------------------------------
// THashAlgorithm

THashAlgorithm::THashAlgorithm(std::u16string algId, uint32_t algFlags)
    : FAlgId(std::move(algId)), FAlgFlags(algFlags) {}

THashAlgorithm::~THashAlgorithm() noexcept(false) {
  crypto::NTStatus status = crypto::kStatusSuccess;
  if (FhAlgorithm != nullptr) status = crypto::CloseAlgorithmProvider(std::exchange(FhAlgorithm, nullptr));
  SecureZero(FHashObject);
  FHashObject.clear();
  ReleaseAssert(status, "BCryptCloseAlgorithmProvider");
}

void THashAlgorithm::Initialize() {
  if (FhAlgorithm != nullptr) return;
  crypto::Handle h = nullptr;
  Check(crypto::OpenAlgorithmProvider(h, FAlgId, kProviderName, FAlgFlags), "BCryptOpenAlgorithmProvider");
  uint32_t objectLength = 0, digestLength = 0;
  // Both lengths are read through the local handle, and the members are set only once both are
  // known, so a failed call leaves the object uninitialized.
  crypto::NTStatus status = crypto::GetPropertyDword(h, kObjectLength, objectLength);
  if (status == crypto::kStatusSuccess) status = crypto::GetPropertyDword(h, kHashDigestLength, digestLength);
  if (status != crypto::kStatusSuccess) {
    ReleaseAssert(crypto::CloseAlgorithmProvider(h), "BCryptCloseAlgorithmProvider");
    FhAlgorithm = nullptr;
    FHashObject.clear();
    RaiseNTStatusError("BCryptGetProperty", status);
  }
  FhAlgorithm = h;
  FHashObject.assign(objectLength, 0);
  FHashLength = static_cast<int32_t>(digestLength);
}

void THashAlgorithm::CheckInitialized() const {
  AssertInitialized(FhAlgorithm != nullptr && !FHashObject.empty() && FHashLength != 0);
}

TCryptHandle THashAlgorithm::CreateHash(const TBytes &secret, uint32_t flags) {
  // The running state of a hash lives in this one buffer, so an instance can work on only one hash
  // at a time; overlapping calls would overwrite each other's state.
  SecureZero(FHashObject);
  crypto::Handle h = nullptr;
  Check(crypto::CreateHash(FhAlgorithm, h, FHashObject.data(), static_cast<uint32_t>(FHashObject.size()),
                           secret.empty() ? nullptr : secret.data(), static_cast<uint32_t>(secret.size()), flags),
        "BCryptCreateHash");
  return h;
}

void THashAlgorithm::DestroyHash(TCryptHandle hash) {
  // The handle works inside FHashObject, so it is destroyed before the buffer is wiped.
  const crypto::NTStatus status = crypto::DestroyHash(hash);
  SecureZero(FHashObject);
  ReleaseAssert(status, "BCryptDestroyHash");
}

TBytes THashAlgorithm::Hash(const TBytes &input) { return Hash(input, TBytes()); }

TBytes THashAlgorithm::Hash(const TBytes &input, const TBytes &secret) {
  CheckInitialized();
  TCryptHandle h = CreateHash(secret, 0);
  TBytes digest(static_cast<size_t>(FHashLength));
  try {
    Check(crypto::HashData(h, input.data(), static_cast<uint32_t>(input.size())), "BCryptHashData");
    Check(crypto::FinishHash(h, digest.data(), static_cast<uint32_t>(digest.size())), "BCryptFinishHash");
  } catch (...) {
    DestroyHash(h);
    throw;
  }
  DestroyHash(h);
  return digest;
}

TBytes THashAlgorithm::Hash(TStream &input) { return Hash(input, TBytes()); }

TBytes THashAlgorithm::Hash(TStream &input, const TBytes &secret) {
  CheckInitialized();
  TCryptHandle h = CreateHash(secret, 0);
  TBytes digest(static_cast<size_t>(FHashLength));
  TBytes buffer(kHashChunk);
  try {
    for (;;) {
      // A short read is fine here, since the hash takes pieces of any length; only a read of 0
      // ends the loop.
      const size_t n = input.Read(buffer.data(), buffer.size());
      if (n == 0) break;
      Check(crypto::HashData(h, buffer.data(), static_cast<uint32_t>(n)), "BCryptHashData");
    }
    Check(crypto::FinishHash(h, digest.data(), static_cast<uint32_t>(digest.size())), "BCryptFinishHash");
  } catch (...) {
    SecureZero(buffer);
    DestroyHash(h);
    throw;
  }
  SecureZero(buffer);
  DestroyHash(h);
  return digest;
}

TSHA256::TSHA256() : THashAlgorithm(u"SHA256", 0) {}

TSHA256Repeatable::TSHA256Repeatable() : TSHA256Repeatable(crypto::ReusableHashSupported()) {}

TSHA256Repeatable::TSHA256Repeatable(bool reusable) : FReusable(reusable) {
  // Must happen before Initialize, which opens the provider with these flags.
  if (FReusable) FAlgFlags |= crypto::kHashReusableFlag;
}

TBytes TSHA256Repeatable::RepeatHash(const TBytes &input, int32_t count) { return RepeatHash(input, TBytes(), count); }

TBytes TSHA256Repeatable::RepeatHash(const TBytes &input, const TBytes &secret, int32_t count) {
  // Answered before the check for Initialize, so a count of 0 works on an object that was never
  // initialized.
  if (count <= 0) return TBytes();
  CheckInitialized();
  TBytes digest(static_cast<size_t>(FHashLength));
  const auto hashData = [](TCryptHandle h, const TBytes &data) {
    Check(crypto::HashData(h, data.data(), static_cast<uint32_t>(data.size())), "BCryptHashData");
  };
  const auto finish = [&digest](TCryptHandle h) {
    Check(crypto::FinishHash(h, digest.data(), static_cast<uint32_t>(digest.size())), "BCryptFinishHash");
  };
  if (FReusable) {
    // With this flag, finishing a hash also resets it, so one object serves all rounds and the
    // secret is given only once.
    TCryptHandle h = CreateHash(secret, crypto::kHashReusableFlag);
    try {
      for (int32_t i = 0; i < count; ++i) {
        // From the second round on, digest is both source and target; its bytes are taken in
        // before finish overwrites them. A count of 3 gives H(H(H(input))).
        hashData(h, i == 0 ? input : digest);
        finish(h);
      }
    } catch (...) {
      DestroyHash(h);
      throw;
    }
    DestroyHash(h);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      // Without the flag a finished hash accepts no more data, so each round creates its own
      // object and passes the secret again.
      TCryptHandle h = CreateHash(secret, 0);
      try {
        hashData(h, i == 0 ? input : digest);
        finish(h);
      } catch (...) {
        DestroyHash(h);
        throw;
      }
      DestroyHash(h);
    }
  }
  return digest;
}
