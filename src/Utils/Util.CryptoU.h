#pragma once
// Texts and streams encrypted under a key text in a salted, self-describing
// format: 11 random salt bytes, then AES-256-CBC (PKCS #7) of the payload.
// Key and IV come from the key text's UTF-8 bytes and the salt (SHA-256
// applied 2048 times, the construction of OpenSSL's EVP_BytesToKey). The
// "with check data" variants put the salt in front of the plaintext too, so
// a wrong key is detected. Text plaintexts use the system's ANSI code page.
//
// Expected failures (wrong key, damaged, truncated or empty data) give a
// false result, never an exception.
#include <memory>
#include <string>

#include "base/Base64.h"
#include "base/Stream.h"

class TCrypto {
public:
  TCrypto() = delete;

  static constexpr size_t kSaltLength = 11;
  static constexpr int32_t kDerivationRounds = 2048;

  // Line breaks as InsertLineBreaks.
  static bool GetEncryptedString(const std::string &AText, const std::string &AKey, std::string &AEncryptedText);
  static bool GetEncryptedString(const std::string &AText, const std::string &AKey, std::string &AEncryptedText,
                                 TBase64FormattingOptions options);
  // AText is set even on failure, to whatever was decrypted.
  static bool GetDecryptedString(const std::string &AEncryptedText, const std::string &AKey, std::string &AText);

  static bool GetEncryptedStringWithCheckData(const std::string &AText, const std::string &AKey,
                                              std::string &AEncryptedText);
  static bool GetEncryptedStringWithCheckData(const std::string &AText, const std::string &AKey,
                                              std::string &AEncryptedText, TBase64FormattingOptions options);
  static bool GetDecryptedStringWithCheckData(const std::string &AEncryptedText, const std::string &AKey,
                                              std::string &AText);

  // Read from position 0 of the source; the result is positioned at 0.
  static std::unique_ptr<TMemoryStream> EncryptStream(TStream &ASource, const std::string &AKey);
  static std::unique_ptr<TMemoryStream> DecryptStream(TStream &ASource, const std::string &AKey);

  // Base64 (one line, 44 characters) of SHA-256 of UTF-8(ASalt) + UTF-8(AText).
  static std::string GetHashSHA256(const std::string &AText, const std::string &ASalt);
  // SHA-256 of ASalt + ASrc.
  static TBytes GetHashSHA256b(const TBytes &ASrc, const TBytes &ASalt);

  // The derivation of key (32 bytes) and IV (16 bytes); an empty key text
  // gives zeros. An OS error stops it early and leaves them short.
  static void DeriveKeyAndIV(const TBytes &password, const TBytes &salt, TBytes &key, TBytes &iv);

  static bool EncryptStreamCore(TStream &source, TStream &dest, bool checkData, const TBytes &password);
  static bool DecryptStreamCore(TStream &source, TStream &dest, bool checkData, const TBytes &password);
};
