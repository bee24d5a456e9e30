// libFuzzer target for Base64 and the encrypted-text format. The input is
// split into a key and a text. Decoding and decrypting arbitrary text with an
// arbitrary key answers true or false and never raises; Base64 and an
// encrypt-decrypt round trip give back their input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Utils/Util.CryptoU.h"
#include "base/Base64.h"

namespace {

bool IsAscii(const std::string &text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t keyLength = data[0] % 33;
  if (size < 1 + keyLength) return 0;
  const std::string key(reinterpret_cast<const char *>(data + 1), keyLength);
  const std::string text(reinterpret_cast<const char *>(data + 1 + keyLength), size - 1 - keyLength);

  // Base64: decoding is lenient; encoding what was decoded and decoding again
  // gives the same bytes, with or without line breaks.
  const TBytes decoded = DecodeBase64(text);
  for (const auto options : {TBase64FormattingOptions::None, TBase64FormattingOptions::InsertLineBreaks}) {
    if (DecodeBase64(EncodeBase64(decoded, options)) != decoded) std::abort();
  }

  // Arbitrary ciphertext under an arbitrary key: a Boolean, never an exception.
  std::string plain;
  (void)TCrypto::GetDecryptedString(text, key, plain);
  (void)TCrypto::GetDecryptedStringWithCheckData(text, key, plain);

  // Round trips. The plaintext travels in the ANSI code page, so only text
  // every code page holds comes back unchanged.
  if (IsAscii(text) && text.find('\0') == std::string::npos) {
    std::string encrypted, back;
    if (!TCrypto::GetEncryptedString(text, key, encrypted)) std::abort();
    if (!TCrypto::GetDecryptedString(encrypted, key, back) || back != text) std::abort();
    if (!TCrypto::GetEncryptedStringWithCheckData(text, key, encrypted)) std::abort();
    if (!TCrypto::GetDecryptedStringWithCheckData(encrypted, key, back) || back != text) std::abort();
  }
  return 0;
}
