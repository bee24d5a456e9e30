#pragma once
// AES-256-CBC over streams, SHA-256 over bytes and streams, SHA-256 applied
// many times, and random bytes, over the platform's cryptography service.
// Calling order for every class: construct, Initialize, use, destroy; a use
// before Initialize is the assertion failure "must initialize.".
#include <cstdint>
#include <string>

#include "base/Stream.h"
#include "base/SysUtils.h"

// A failing cryptography call: the message is the routine's text, ":" and
// the status as a signed decimal; ErrorCode is the status.
class ENTStatusOSError : public EOSError {
public:
  ENTStatusOSError(std::string message, uint32_t status) : EOSError(std::move(message), status) {}
  // Present for handlers that want it; the raising routines leave it empty.
  const std::string &FunctionName() const { return FFunctionName; }

private:
  std::string FFunctionName;
};

[[noreturn]] void RaiseNTStatusError(const std::string &text, int32_t status);

using TCryptHandle = void *;

class TSymmetricCrypt {
public:
  TSymmetricCrypt(std::u16string algId, uint32_t algFlags, int32_t keyBitSize_, int32_t blockBitSize_,
                  int32_t internalBufferSize);
  // Raises EAssertionFailed when releasing a handle fails (unless unwinding).
  virtual ~TSymmetricCrypt() noexcept(false);
  TSymmetricCrypt(const TSymmetricCrypt &) = delete;
  TSymmetricCrypt &operator=(const TSymmetricCrypt &) = delete;

  int32_t IVBitSize() const { return FIVBitSize; }
  int32_t KeyBitSize() const { return FKeyBitSize; }
  int32_t BlockBitSize() const { return FBlockBitSize; }

  // A new random IV of IVBitSize / 8 bytes.
  TBytes GenerateIV();
  // Opens the provider when needed and imports the key, replacing any earlier one.
  virtual void Initialize(const TBytes &key);
  // Transform everything from the source's position to its end and write it
  // at the destination's position. `iv` is the running CBC value: afterwards
  // it holds the last ciphertext block, no longer the starting IV.
  void Encrypt(TBytes &iv, TStream &source, TStream &dest);
  void Decrypt(TBytes &iv, TStream &source, TStream &dest);

protected:
  virtual void OpenAlgorithm();

  TCryptHandle FhAlgorithm = nullptr;
  TCryptHandle FhKey = nullptr;
  TBytes FKeyObject;
  std::u16string FAlgId;
  uint32_t FAlgFlags;
  int32_t FInternalBufferSize;
  int32_t FIVBitSize;
  int32_t FKeyBitSize;
  int32_t FBlockBitSize;

private:
  void Transform(bool encrypt, TBytes &iv, TStream &source, TStream &dest);
  void DestroyKeyHandle(bool raise);
};

class TAes256Crypt : public TSymmetricCrypt {
public:
  TAes256Crypt();
};

class TRandomNumberGenerator {
public:
  TRandomNumberGenerator() = default;
  virtual ~TRandomNumberGenerator() noexcept(false);
  TRandomNumberGenerator(const TRandomNumberGenerator &) = delete;
  TRandomNumberGenerator &operator=(const TRandomNumberGenerator &) = delete;
  virtual void Initialize();
  // Fills the whole array with random bytes.
  void GetBytes(TBytes &data);

protected:
  TCryptHandle FhAlgorithm = nullptr;
};

class THashAlgorithm {
public:
  THashAlgorithm(std::u16string algId, uint32_t algFlags);
  virtual ~THashAlgorithm() noexcept(false);
  THashAlgorithm(const THashAlgorithm &) = delete;
  THashAlgorithm &operator=(const THashAlgorithm &) = delete;

  virtual void Initialize();
  int32_t HashLength() const { return FHashLength; }

  TBytes Hash(const TBytes &input);
  // `secret` keys only providers opened for HMAC; empty means none.
  TBytes Hash(const TBytes &input, const TBytes &secret);
  // From the stream's position to its end; the stream is not rewound.
  TBytes Hash(TStream &input);
  TBytes Hash(TStream &input, const TBytes &secret);

protected:
  void CheckInitialized() const;
  // Creates a hash object for one use (or reuse, with kHashReusableFlag).
  TCryptHandle CreateHash(const TBytes &secret, uint32_t flags);
  void DestroyHash(TCryptHandle hash);

  TCryptHandle FhAlgorithm = nullptr;
  TBytes FHashObject;
  int32_t FHashLength = 0;
  std::u16string FAlgId;
  uint32_t FAlgFlags;
};

class TSHA256 : public THashAlgorithm {
public:
  TSHA256();
};

class TSHA256Repeatable : public TSHA256 {
public:
  // Uses reusable hash objects where the platform has them.
  TSHA256Repeatable();
  // Chooses the strategy; both give the same bytes.
  explicit TSHA256Repeatable(bool reusable);

  bool Reusable() const { return FReusable; }
  // SHA-256 applied `count` times: d(1) = H(input), d(k) = H(d(k-1));
  // a count of 0 or less gives an empty array.
  TBytes RepeatHash(const TBytes &input, int32_t count);
  TBytes RepeatHash(const TBytes &input, const TBytes &secret, int32_t count);

private:
  bool FReusable = false;
};
