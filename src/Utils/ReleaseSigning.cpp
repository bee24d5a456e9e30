#include "Utils/ReleaseSigning.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/Base64.h"
#include "base/SecureZero.h"
#include "base/TextUtf.h"
#include "platform/Signature.h"
#include "Utils/Util.SecurityU.h"

namespace signing {

namespace sig = platform::signature;

namespace {

constexpr size_t kKeyIdBytes = 8;

const char *FailureText(Failure kind) {
  switch (kind) {
  case Failure::Malformed: return "the statement is malformed";
  case Failure::NoTrustedKey: return "no key is trusted";
  case Failure::UnknownKey: return "the statement is signed by a key that is not trusted";
  case Failure::BadSignature: return "the signature does not verify: the statement was changed after signing";
  case Failure::OtherDocument: return "the statement is for another document";
  case Failure::ChangedDocument: return "the document does not match the statement's SHA-256: it was changed after signing";
  case Failure::Expired: return "the statement has expired";
  }
  return "the statement is refused";
}

TBytes Sha256(std::string_view bytes) {
  TSHA256 sha;
  sha.Initialize();
  return sha.Hash(TBytes(bytes.begin(), bytes.end()));
}

std::string Hex(const uint8_t *data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Exactly the Base64 text EncodeBase64 writes for `size` bytes: no other
// character, the padding in its place, no bits left over.
std::optional<TBytes> DecodeExactBase64(std::string_view text, size_t size) {
  const size_t length = (size + 2) / 3 * 4;
  if (text.size() != length) return std::nullopt;
  const size_t pad = (3 - size % 3) % 3;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool padding = i >= text.size() - pad;
    if (padding ? text[i] != '=' : !IsBase64Char(text[i])) return std::nullopt;
  }
  TBytes bytes = DecodeBase64(text);
  if (bytes.size() != size || EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The fields of a line, split at single blanks; an empty field (two blanks,
// one at either end) is kept as such.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
}

std::string Shown(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string shown;
  for (const char c : text.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[u >> 4];
      shown += digits[u & 15];
    } else {
      shown += c;
    }
  }
  if (text.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

PublicKey KeyFromPoint(TBytes point) {
  PublicKey key;
  key.Id = KeyIdOf(point);
  key.Point = std::move(point);
  return key;
}

// The point and its id, as both key forms carry them.
PublicKey ParsePointAndId(std::string_view pointText, std::string_view idText) {
  const std::optional<TBytes> point = DecodeExactBase64(pointText, sig::kPublicKeySize);
  if (!point) throw EKeyError("the public key is not the Base64 text of 65 bytes");
  if (!sig::IsPublicKey(*point)) throw EKeyError("the public key is no point of the curve P-256");
  PublicKey key = KeyFromPoint(*point);
  if (idText != key.Id)
    throw EKeyError("the key id " + Shown(idText) + " is not the key's own (" + key.Id + ")");
  return key;
}

uint64_t ParseSerial(std::string_view text, std::string &why) {
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    why = "the serial is not a whole number of 1 to 18 digits";
    return 0;
  }
  if (text[0] == '0') {
    why = text.size() == 1 ? "the serial is 0; serials begin at 1" : "the serial has leading zeros";
    return 0;
  }
  uint64_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value;
}

void Malformed(size_t line, const std::string &why) {
  throw EStatementError(Failure::Malformed, "line " + std::to_string(line) + ": " + why);
}

} // namespace

EStatementError::EStatementError(Failure kind, std::string detail)
    : Exception(std::string(FailureText(kind)) + (detail.empty() ? "" : " (" + detail + ")")), FKind(kind),
      FDetail(std::move(detail)) {}

PrivateKey::PrivateKey(TBytes scalar, PublicKey publicKey) : FScalar(std::move(scalar)), FPublic(std::move(publicKey)) {}

PrivateKey::~PrivateKey() { SecureZero(FScalar); }

PrivateKey::PrivateKey(PrivateKey &&other) noexcept
    : FScalar(std::move(other.FScalar)), FPublic(std::move(other.FPublic)) {
  other.FScalar.clear();
}

PrivateKey &PrivateKey::operator=(PrivateKey &&other) noexcept {
  if (this != &other) {
    SecureZero(FScalar);
    FScalar = std::move(other.FScalar);
    FPublic = std::move(other.FPublic);
    other.FScalar.clear();
  }
  return *this;
}

std::string KeyIdOf(const TBytes &point) {
  const TBytes digest = Sha256(std::string_view(reinterpret_cast<const char *>(point.data()), point.size()));
  return Hex(digest.data(), kKeyIdBytes);
}

std::string PublicKeyLine(const PublicKey &key) {
  return std::string(kKeyType) + " " + EncodeBase64(key.Point) + " " + key.Id;
}

PublicKey ParsePublicKeyLine(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields[0] != kKeyType) {
    if (fields[0] == kPrivateKeyType) throw EKeyError("a private key: only public keys belong here");
    throw EKeyError("the line does not begin with \"" + std::string(kKeyType) + " \"");
  }
  if (fields.size() != 3) throw EKeyError("the line does not have three fields one blank apart: type, key, key id");
  return ParsePointAndId(fields[1], fields[2]);
}

std::vector<PublicKey> ParseTrustedKeys(std::string_view text) {
  if (text.size() > kMaxTrustedKeysSize)
    throw EKeyError("larger than " + std::to_string(kMaxTrustedKeysSize) + " bytes");
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<PublicKey> keys;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    if (line[0] == '#') continue;
    try {
      keys.push_back(ParsePublicKeyLine(line));
    } catch (const EKeyError &e) {
      throw EKeyError("line " + std::to_string(number) + ": " + e.Message());
    }
  }
  return keys;
}

PrivateKey GenerateKey() {
  sig::KeyPair pair = sig::GenerateKeyPair();
  TWipeOnExit wipe(pair.PrivateKey);
  return PrivateKey(pair.PrivateKey, KeyFromPoint(pair.PublicKey));
}

std::string PrivateKeyText(const PrivateKey &key) {
  return std::string(kPrivateKeyType) + " " + EncodeBase64(key.Scalar()) + " " + EncodeBase64(key.Public().Point) +
         " " + key.Public().Id + "\n";
}

PrivateKey ParsePrivateKeyText(std::string_view text) {
  if (text.size() > kMaxPrivateKeySize) throw EKeyError("larger than a private key file");
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.find_first_of("\r\n") != std::string_view::npos) throw EKeyError("more than one line");
  const std::vector<std::string_view> fields = Fields(text);
  if (fields[0] != kPrivateKeyType) {
    if (fields[0] == kKeyType) throw EKeyError("a public key: signing takes the private key (NAME.key)");
    throw EKeyError("the file does not begin with \"" + std::string(kPrivateKeyType) + " \"");
  }
  if (fields.size() != 4)
    throw EKeyError("the line does not have four fields one blank apart: type, private key, public key, key id");
  std::optional<TBytes> scalar = DecodeExactBase64(fields[1], sig::kPrivateKeySize);
  if (!scalar) throw EKeyError("the private key is not the Base64 text of 32 bytes");
  TWipeOnExit wipe(*scalar);
  PublicKey publicKey = ParsePointAndId(fields[2], fields[3]);
  return PrivateKey(*scalar, std::move(publicKey));
}

std::string StatementText(const Statement &s) {
  std::string why;
  if (!IsDocumentName(s.Document, why)) Malformed(2, why);
  if (!DecodeExactBase64(s.Sha256, 32)) Malformed(3, "the SHA-256 is not the Base64 text of 32 bytes");
  if (s.Serial < 1 || s.Serial > kMaxSerial) Malformed(4, "the serial is not 1 to " + std::to_string(kMaxSerial));
  if (!ParseUtc(FormatUtc(s.Signed))) Malformed(5, "the signing time is not a time of the years 1970 to 9999");
  if (s.Expires && !ParseUtc(FormatUtc(*s.Expires))) Malformed(6, "the expiry is not a time of the years 1970 to 9999");
  if (s.KeyId.size() != 2 * kKeyIdBytes || !IsLowerHex(s.KeyId)) Malformed(s.Expires ? 7 : 6, "the key id is not 16 hexadecimal digits");
  std::string text(kStatementHeader);
  text += "\n";
  text += "document " + s.Document + "\n";
  text += "sha256 " + s.Sha256 + "\n";
  text += "serial " + std::to_string(s.Serial) + "\n";
  text += "signed " + FormatUtc(s.Signed) + "\n";
  if (s.Expires) text += "expires " + FormatUtc(*s.Expires) + "\n";
  text += "key " + s.KeyId + "\n";
  return text;
}

std::string SignStatement(Statement statement, const PrivateKey &key) {
  statement.KeyId = key.Public().Id;
  const std::string text = StatementText(statement);
  const TBytes signature = sig::Sign(key.Scalar(), key.Public().Point, text);
  if (sig::Verify(key.Public().Point, text, signature) != sig::Verdict::Valid)
    throw EKeyError("the private key does not belong to the public key it carries");
  return text + "signature " + EncodeBase64(signature) + "\n";
}

SignedStatement ParseSignedStatement(std::string_view bytes) {
  if (bytes.size() > kMaxStatementSize)
    Malformed(1, "the statement is larger than " + std::to_string(kMaxStatementSize) + " bytes");
  if (bytes.empty()) Malformed(1, "the statement is empty");
  if (!IsValidUtf8(bytes)) Malformed(1, "the statement is no UTF-8 text");
  if (bytes.back() != '\n') {
    const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    Malformed(lines, "the last line does not end in a line break");
  }
  std::vector<std::string_view> lines;
  for (std::string_view rest = bytes; !rest.empty();) {
    const size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') Malformed(i + 1, "the line ends in CR LF; a statement's lines end in LF");
    for (const char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) Malformed(i + 1, "a control character in " + Shown(line));
  }
  if (lines[0] != kStatementHeader)
    Malformed(1, "expected \"" + std::string(kStatementHeader) + "\", found " + Shown(lines[0]));

  SignedStatement result;
  Statement &s = result.Body;
  size_t next = 1;
  // The value of the next line, which must be `name` followed by one blank.
  const auto take = [&](std::string_view name, bool optional) -> std::optional<std::string_view> {
    if (next >= lines.size()) {
      if (optional) return std::nullopt;
      Malformed(next + 1, "the line \"" + std::string(name) + " ...\" is missing");
    }
    const std::string_view line = lines[next];
    const std::string prefix = std::string(name) + " ";
    if (line.substr(0, prefix.size()) != prefix) {
      if (optional) return std::nullopt;
      Malformed(next + 1, "expected \"" + std::string(name) + " ...\", found " + Shown(line));
    }
    const std::string_view value = line.substr(prefix.size());
    if (value.empty() || value.front() == ' ' || value.back() == ' ')
      Malformed(next + 1, "the value of \"" + std::string(name) + "\" is empty or has blanks around it");
    ++next;
    return value;
  };

  std::string why;
  const std::string_view document = *take("document", false);
  if (!IsDocumentName(document, why)) Malformed(next, why);
  s.Document = std::string(document);

  const std::string_view sha = *take("sha256", false);
  if (!DecodeExactBase64(sha, 32)) Malformed(next, "the SHA-256 is not the Base64 text of 32 bytes");
  s.Sha256 = std::string(sha);

  const std::string_view serial = *take("serial", false);
  s.Serial = ParseSerial(serial, why);
  if (s.Serial == 0) Malformed(next, why);

  const std::string_view signedAt = *take("signed", false);
  const std::optional<Seconds> signedTime = ParseUtc(signedAt);
  if (!signedTime) Malformed(next, "the signing time is not of the form YYYY-MM-DDTHH:MM:SSZ");
  s.Signed = *signedTime;

  if (const std::optional<std::string_view> expires = take("expires", true)) {
    s.Expires = ParseUtc(*expires);
    if (!s.Expires) Malformed(next, "the expiry is not of the form YYYY-MM-DDTHH:MM:SSZ");
  }

  const std::string_view keyId = *take("key", false);
  if (keyId.size() != 2 * kKeyIdBytes || !IsLowerHex(keyId)) Malformed(next, "the key id is not 16 hexadecimal digits");
  s.KeyId = std::string(keyId);

  const size_t signatureLine = next;
  const std::string_view signature = *take("signature", false);
  const std::optional<TBytes> signatureBytes = DecodeExactBase64(signature, sig::kSignatureSize);
  if (!signatureBytes) Malformed(next, "the signature is not the Base64 text of 64 bytes");
  result.Signature = *signatureBytes;
  if (next < lines.size()) Malformed(next + 1, "nothing may follow the signature, found " + Shown(lines[next]));

  size_t offset = 0;
  for (size_t i = 0; i < signatureLine; ++i) offset += lines[i].size() + 1;
  result.Text = std::string(bytes.substr(0, offset));
  return result;
}

void CheckSignature(const SignedStatement &statement, const std::vector<PublicKey> &trusted) {
  if (trusted.empty()) throw EStatementError(Failure::NoTrustedKey, "");
  const auto key = std::find_if(trusted.begin(), trusted.end(),
                                [&](const PublicKey &k) { return k.Id == statement.Body.KeyId; });
  if (key == trusted.end()) throw EStatementError(Failure::UnknownKey, statement.Body.KeyId);
  if (sig::Verify(key->Point, statement.Text, statement.Signature) != sig::Verdict::Valid)
    throw EStatementError(Failure::BadSignature, statement.Body.KeyId);
}

void CheckDocument(const SignedStatement &statement, std::string_view documentName, std::string_view documentBytes) {
  if (!SameDocumentName(statement.Body.Document, documentName))
    throw EStatementError(Failure::OtherDocument, statement.Body.Document);
  if (Sha256Base64(documentBytes) != statement.Body.Sha256) throw EStatementError(Failure::ChangedDocument, "");
}

void CheckExpiry(const SignedStatement &statement, Seconds now) {
  if (statement.Body.Expires && now > *statement.Body.Expires)
    throw EStatementError(Failure::Expired, FormatUtc(*statement.Body.Expires));
}

SignedStatement VerifyStatement(std::string_view statementBytes, std::string_view documentName,
                                std::string_view documentBytes, const std::vector<PublicKey> &trusted, Seconds now) {
  SignedStatement statement = ParseSignedStatement(statementBytes);
  CheckSignature(statement, trusted);
  CheckDocument(statement, documentName, documentBytes);
  CheckExpiry(statement, now);
  return statement;
}

std::string Sha256Base64(std::string_view bytes) { return EncodeBase64(Sha256(bytes)); }

std::string FormatUtc(Seconds time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(time - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

namespace {

bool Digits(std::string_view text, size_t at, size_t count, int &value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::optional<std::chrono::sys_days> ParseDate(std::string_view text) {
  using namespace std::chrono;
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) ||
      !Digits(text, 8, 2, d))
    return std::nullopt;
  if (y < 1970) return std::nullopt;
  const year_month_day date{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

} // namespace

std::optional<Seconds> ParseUtc(std::string_view text) {
  using namespace std::chrono;
  if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  const std::optional<sys_days> day = ParseDate(text.substr(0, 10));
  int h = 0, m = 0, s = 0;
  if (!day || !Digits(text, 11, 2, h) || !Digits(text, 14, 2, m) || !Digits(text, 17, 2, s) || h > 23 || m > 59 ||
      s > 59)
    return std::nullopt;
  return Seconds(*day) + hours(h) + minutes(m) + seconds(s);
}

std::optional<Seconds> EndOfDay(std::string_view date) {
  const std::optional<std::chrono::sys_days> day = ParseDate(date);
  if (!day) return std::nullopt;
  return Seconds(*day) + std::chrono::hours(23) + std::chrono::minutes(59) + std::chrono::seconds(59);
}

bool IsDocumentName(std::string_view name, std::string &why) {
  if (name.empty() || name.size() > kMaxDocumentNameSize) {
    why = "the document's name is empty or longer than " + std::to_string(kMaxDocumentNameSize) + " bytes";
    return false;
  }
  if (!IsValidUtf8(name)) {
    why = "the document's name is no UTF-8 text";
    return false;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '\\') {
      why = "the document's name " + Shown(name) + " holds a control character, \"/\" or \"\\\"";
      return false;
    }
  }
  if (name.front() == ' ' || name.back() == ' ' || name == "." || name == "..") {
    why = "the document's name " + Shown(name) + " is no file name";
    return false;
  }
  return true;
}

bool SameDocumentName(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

} // namespace signing
