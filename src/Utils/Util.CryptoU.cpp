/*
 * Encrypts and decrypts texts and streams under a key text, and makes salted SHA-256 hashes. The
 * text methods convert between strings and bytes and hand over to the two stream cores, which the
 * stream methods call directly. Each core settles the salt first, since DeriveKeyAndIV needs it to
 * rebuild the key and IV; neither of those is stored with the data. The two directions must agree
 * on the checkData flag, the salt length and the derivation, or the data cannot be read back. Key
 * bytes, IVs and hash inputs are wiped after use.
 */
#include "Utils/Util.CryptoU.h"

#include <algorithm>

#include "Utils/Util.SecurityU.h"
#include "base/SysUtils.h"
#include "platform/CodePage.h"

namespace {

constexpr size_t kKeyLength = 32;
constexpr size_t kIvLength = 16;
// Only the first 8 of the 11 stored salt bytes enter the key derivation; the other 3 still count
// in the check data comparison. Changing this number makes existing encrypted data undecryptable.
constexpr size_t kSaltUsed = 8;

TBytes Utf8Bytes(const std::string &text) { return TBytes(text.begin(), text.end()); }

TBytes GenerateSalt() {
  TRandomNumberGenerator rng;
  rng.Initialize();
  TBytes salt(TCrypto::kSaltLength);
  rng.GetBytes(salt);
  return salt;
}

bool EncryptText(const std::string &text, const std::string &key, std::string &encrypted, bool checkData,
                 TBase64FormattingOptions options) {
  // Cleared before the text and the key are read, so the output must not be the same string object
  // as either input.
  encrypted.clear();
  TBytes password = Utf8Bytes(key);
  std::string ansi = platform::Utf8ToAnsi(text);
  TMemoryStream plain(ansi.data(), ansi.size());
  SecureZero(ansi);
  TMemoryStream cipher;
  const bool ok = TCrypto::EncryptStreamCore(plain, cipher, checkData, password);
  SecureZero(password);
  // Runs even when ok is false; the output then encodes whatever reached the cipher stream before
  // the failure, so the result must be tested first. For scale, a 5-byte text without check data
  // gives 11 salt bytes plus one 16-byte block, 27 bytes, which is 36 Base64 characters before any
  // line breaks.
  encrypted = EncodeBase64(cipher.Memory(), static_cast<size_t>(cipher.Size()), options);
  return ok;
}

bool DecryptText(const std::string &encrypted, const std::string &key, std::string &text, bool checkData) {
  // The output is wiped before the input is decoded, so the two must be different string objects.
  SecureZero(text);
  const TBytes data = DecodeBase64(platform::Utf8ToAnsi(encrypted));
  TBytes password = Utf8Bytes(key);
  TMemoryStream cipher(data);
  TMemoryStream plain;
  const bool ok = TCrypto::DecryptStreamCore(cipher, plain, checkData, password);
  SecureZero(password);
  text = platform::AnsiToUtf8(std::string_view(reinterpret_cast<const char *>(plain.Memory()),
                                               static_cast<size_t>(plain.Size())));
  return ok;
}

// Reads up to the buffer's size, stopping early only at the end of the stream.
size_t ReadFully(TStream &source, uint8_t *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A read may deliver fewer bytes than asked, so the next one continues behind them: 4 bytes
    // and then 7 still fill an 11-byte salt.
    const size_t n = source.Read(buffer + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

} // namespace

// Builds key and IV from chained digests. The first round hashes password + salt, and each later
// one hashes the previous digest + password + salt. With 32-byte digests, round 0 fills the whole
// key, and round 1 gives the IV from its first 16 bytes, the rest being dropped.
void TCrypto::DeriveKeyAndIV(const TBytes &password, const TBytes &salt, TBytes &key, TBytes &iv) {
  key.clear();
  iv.clear();
  if (password.empty()) {
    key.assign(kKeyLength, 0);
    iv.assign(kIvLength, 0);
    return;
  }
  // Keeps the insert below within a salt shorter than 8 bytes.
  const size_t saltUsed = std::min(salt.size(), kSaltUsed);
  try {
    TSHA256Repeatable sha;
    sha.Initialize();
    TBytes d;
    // Both lengths are tested because one digest can end the key and begin the IV; the key is
    // always filled first.
    for (int i = 0; key.size() < kKeyLength || iv.size() < kIvLength; ++i) {
      TBytes buffer;
      if (i > 0) buffer = d;
      buffer.insert(buffer.end(), password.begin(), password.end());
      buffer.insert(buffer.end(), salt.begin(), salt.begin() + static_cast<std::ptrdiff_t>(saltUsed));
      SecureZero(d);
      d = sha.RepeatHash(buffer, kDerivationRounds);
      SecureZero(buffer);
      size_t taken = 0;
      while (key.size() < kKeyLength && taken < d.size()) key.push_back(d[taken++]);
      while (iv.size() < kIvLength && taken < d.size()) iv.push_back(d[taken++]);
      // An empty digest adds nothing to either buffer, so without this exit the loop would never
      // end.
      if (d.empty()) break;
    }
    SecureZero(d);
  } catch (const EOSError &) {
    // Left short on purpose: the key import or the first cipher call then fails.
  }
}

bool TCrypto::EncryptStreamCore(TStream &source, TStream &dest, bool checkData, const TBytes &password) {
  // The source is read from its start wherever the caller left it, and the output is written from
  // position 0.
  source.SetPosition(0);
  dest.SetPosition(0);
  const TBytes salt = GenerateSalt();
  // The salt goes out unencrypted and first, because decryption must have it before it can derive
  // the key.
  dest.WriteBytes(salt);
  TBytes key, iv;
  try {
    TAes256Crypt aes;
    DeriveKeyAndIV(password, salt, key, iv);
    aes.Initialize(key);
    if (checkData) {
      // The salt is repeated inside the encrypted part. A 5-byte source makes a 16-byte payload,
      // which the padding extends to 32, so the output is 11 + 32 = 43 bytes.
      TMemoryStream payload;
      payload.WriteBytes(salt);
      payload.CopyFrom(source);
      // Writing left the position at the end; without going back, the cipher would find nothing to
      // read.
      payload.SetPosition(0);
      aes.Encrypt(iv, payload, dest);
    } else {
      aes.Encrypt(iv, source, dest);
    }
  } catch (const EOSError &) {
    SecureZero(key);
    SecureZero(iv);
    return false;
  }
  SecureZero(key);
  SecureZero(iv);
  return true;
}

bool TCrypto::DecryptStreamCore(TStream &source, TStream &dest, bool checkData, const TBytes &password) {
  source.SetPosition(0);
  dest.SetPosition(0);
  // Bytes that a source shorter than 11 leaves unread stay zero; the length test below then
  // rejects such a source.
  TBytes salt(kSaltLength, 0);
  ReadFully(source, salt.data(), salt.size());
  TBytes key, iv;
  DeriveKeyAndIV(password, salt, key, iv);
  // The position now stands right behind the salt, so this catches a source of 11 bytes or fewer,
  // which has no encrypted part. Otherwise the cipher continues reading from here.
  if (source.Position() >= source.Size()) {
    SecureZero(key);
    SecureZero(iv);
    return false;
  }
  bool ok = false;
  try {
    TAes256Crypt aes;
    aes.Initialize(key);
    if (!checkData) {
      // Decrypts straight into dest, so bytes written before an error stay there. True means only
      // that the cipher raised no error.
      aes.Decrypt(iv, source, dest);
      ok = true;
    } else {
      // Decrypted into a buffer first, so dest receives nothing unless the leading 11 bytes equal
      // the salt.
      TMemoryStream plain;
      aes.Decrypt(iv, source, plain);
      const size_t size = static_cast<size_t>(plain.Size());
      // The size test must come first, as the comparison reads 11 bytes. A size of exactly 11 is
      // valid: it is an empty text, and nothing is written.
      if (size >= kSaltLength && std::equal(salt.begin(), salt.end(), plain.Memory())) {
        if (size > kSaltLength) dest.Write(plain.Memory() + kSaltLength, size - kSaltLength);
        ok = true;
      }
    }
  } catch (const EOSError &) {
    ok = false;
  }
  SecureZero(key);
  SecureZero(iv);
  return ok;
}

bool TCrypto::GetEncryptedString(const std::string &AText, const std::string &AKey, std::string &AEncryptedText) {
  return GetEncryptedString(AText, AKey, AEncryptedText, TBase64FormattingOptions::InsertLineBreaks);
}

bool TCrypto::GetEncryptedString(const std::string &AText, const std::string &AKey, std::string &AEncryptedText,
                                 TBase64FormattingOptions options) {
  return EncryptText(AText, AKey, AEncryptedText, false, options);
}

bool TCrypto::GetDecryptedString(const std::string &AEncryptedText, const std::string &AKey, std::string &AText) {
  return DecryptText(AEncryptedText, AKey, AText, false);
}

bool TCrypto::GetEncryptedStringWithCheckData(const std::string &AText, const std::string &AKey,
                                              std::string &AEncryptedText) {
  return GetEncryptedStringWithCheckData(AText, AKey, AEncryptedText, TBase64FormattingOptions::InsertLineBreaks);
}

bool TCrypto::GetEncryptedStringWithCheckData(const std::string &AText, const std::string &AKey,
                                              std::string &AEncryptedText, TBase64FormattingOptions options) {
  return EncryptText(AText, AKey, AEncryptedText, true, options);
}

bool TCrypto::GetDecryptedStringWithCheckData(const std::string &AEncryptedText, const std::string &AKey,
                                              std::string &AText) {
  return DecryptText(AEncryptedText, AKey, AText, true);
}

std::unique_ptr<TMemoryStream> TCrypto::EncryptStream(TStream &ASource, const std::string &AKey) {
  TBytes password = Utf8Bytes(AKey);
  auto result = std::make_unique<TMemoryStream>();
  EncryptStreamCore(ASource, *result, false, password);
  SecureZero(password);
  result->SetPosition(0);
  return result;
}

std::unique_ptr<TMemoryStream> TCrypto::DecryptStream(TStream &ASource, const std::string &AKey) {
  TBytes password = Utf8Bytes(AKey);
  auto result = std::make_unique<TMemoryStream>();
  DecryptStreamCore(ASource, *result, false, password);
  SecureZero(password);
  result->SetPosition(0);
  return result;
}

std::string TCrypto::GetHashSHA256(const std::string &AText, const std::string &ASalt) {
  // The salt goes in front of the text; the other order would give a different digest.
  TBytes input = Utf8Bytes(ASalt);
  input.insert(input.end(), AText.begin(), AText.end());
  TSHA256 sha;
  sha.Initialize();
  const TBytes digest = sha.Hash(input);
  SecureZero(input);
  return EncodeBase64(digest, TBase64FormattingOptions::None);
}

TBytes TCrypto::GetHashSHA256b(const TBytes &ASrc, const TBytes &ASalt) {
  TBytes input = ASalt;
  input.insert(input.end(), ASrc.begin(), ASrc.end());
  TSHA256 sha;
  sha.Initialize();
  TBytes digest = sha.Hash(input);
  SecureZero(input);
  return digest;
}
