#pragma once
// Signed releases: the publisher's keys and the statement beside a
// document, in the one form that haulpub writes and the downloader reads.
// Bytes in, bytes out, no I/O; the cryptography is the platform's
// (platform/Signature.h: ECDSA P-256 with SHA-256).
//
// The public key, one line:   haulo-ecdsa-p256 <Base64 of the point> <key id>
// The private key file:       haulo-ecdsa-p256-private <Base64 of d> <Base64 of the point> <key id>
// The statement (<document>.sig), every line ending in LF:
//   haulo-release-statement 1
//   document app.xml
//   sha256 <Base64 of the document's SHA-256>
//   serial 3
//   signed 2025-03-01T09:30:00Z
//   expires 2025-06-30T23:59:59Z          (only when the release expires)
//   key 4f0c3a9d81b27e65
//   signature <Base64 of r || s over every byte above this line>
// docs/FORMAT.md describes it with a sample; docs/SIGNING.md says why.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "base/SysUtils.h"

namespace signing {

using Seconds = std::chrono::sys_seconds;

inline constexpr std::string_view kKeyType = "haulo-ecdsa-p256";
inline constexpr std::string_view kPrivateKeyType = "haulo-ecdsa-p256-private";
inline constexpr std::string_view kStatementHeader = "haulo-release-statement 1";
// What follows the document's address and file name for its statement.
inline constexpr std::string_view kStatementSuffix = ".sig";
// The keys the downloader trusts, beside its program file.
inline constexpr std::string_view kTrustedKeysName = "trusted.pub";

inline constexpr size_t kMaxStatementSize = 4096;
inline constexpr size_t kMaxTrustedKeysSize = 65536;
inline constexpr size_t kMaxPrivateKeySize = 1024;
inline constexpr size_t kMaxDocumentNameSize = 255;
// Serials have at most 18 digits.
inline constexpr uint64_t kMaxSerial = 999999999999999999ULL;

// A key, a key line or a key file that cannot be read: the reason.
class EKeyError : public Exception {
public:
  using Exception::Exception;
};

// Why a statement is refused.
enum class Failure {
  Malformed,       // not a statement of this form; Detail says where and what
  NoTrustedKey,    // the list of trusted keys is empty
  UnknownKey,      // signed by a key not among the trusted ones; Detail: its id
  BadSignature,    // the signature is not the named key's over the statement
  OtherDocument,   // the statement names another document; Detail: that name
  ChangedDocument, // the document's bytes do not have the statement's SHA-256
  Expired,         // the expiry has passed; Detail: the expiry as written
};

// The English message for haulpub; the downloader words its own from Kind
// and Detail.
class EStatementError : public Exception {
public:
  EStatementError(Failure kind, std::string detail);
  Failure Kind() const { return FKind; }
  const std::string &Detail() const { return FDetail; }

private:
  Failure FKind;
  std::string FDetail;
};

struct PublicKey {
  TBytes Point;   // 65 bytes: 0x04, X, Y
  std::string Id; // KeyIdOf(Point)
};

// Move-only; the scalar is wiped when the key goes.
class PrivateKey {
public:
  PrivateKey() = default;
  PrivateKey(TBytes scalar, PublicKey publicKey);
  ~PrivateKey();
  PrivateKey(PrivateKey &&other) noexcept;
  PrivateKey &operator=(PrivateKey &&other) noexcept;
  PrivateKey(const PrivateKey &) = delete;
  PrivateKey &operator=(const PrivateKey &) = delete;

  const TBytes &Scalar() const { return FScalar; }
  const PublicKey &Public() const { return FPublic; }

private:
  TBytes FScalar;
  PublicKey FPublic;
};

// 16 lower-case hexadecimal digits: the first 8 bytes of the point's SHA-256.
std::string KeyIdOf(const TBytes &point);

// The public key's line, without a line break.
std::string PublicKeyLine(const PublicKey &key);
// Exactly the three fields of PublicKeyLine, one blank apart; the point on
// the curve and the key id its own. Raises EKeyError with the reason.
PublicKey ParsePublicKeyLine(std::string_view line);
// trusted.pub: one key a line; blank lines and lines whose first character
// other than a blank is "#" are skipped; CR LF or LF; a UTF-8 byte-order
// mark at the start is skipped. Any other line that is no key raises
// EKeyError "line N: <reason>". An empty list is no error here.
std::vector<PublicKey> ParseTrustedKeys(std::string_view text);

PrivateKey GenerateKey();
// The private key file's text: one line, ending in LF.
std::string PrivateKeyText(const PrivateKey &key);
// Raises EKeyError with the reason.
PrivateKey ParsePrivateKeyText(std::string_view text);

struct Statement {
  std::string Document; // the document's file name
  std::string Sha256;   // Base64 of the SHA-256 of its bytes
  uint64_t Serial = 0;
  Seconds Signed{};
  std::optional<Seconds> Expires;
  std::string KeyId;
};

struct SignedStatement {
  Statement Body;
  std::string Text; // the bytes the signature covers
  TBytes Signature; // r || s
};

// The bytes the signature covers. Raises EStatementError (Malformed) for a
// statement that ParseSignedStatement would refuse.
std::string StatementText(const Statement &statement);
// The whole file: the statement, signed by the key (whose id it takes),
// and its signature line. Raises EKeyError when the key's scalar does not
// belong to its point (the signature does not verify under it).
std::string SignStatement(Statement statement, const PrivateKey &key);

// Strict: the lines in the order above, each once, nothing after the
// signature. Raises EStatementError (Malformed, "line N: <reason>").
SignedStatement ParseSignedStatement(std::string_view bytes);

// The signature against the trusted key the statement names.
void CheckSignature(const SignedStatement &statement, const std::vector<PublicKey> &trusted);
// The document: its file name (letter case aside) and its bytes' SHA-256.
void CheckDocument(const SignedStatement &statement, std::string_view documentName, std::string_view documentBytes);
// An expiry that has passed by `now`; a statement without one never expires.
void CheckExpiry(const SignedStatement &statement, Seconds now);
// Everything above in that order: the signature before any value is taken.
SignedStatement VerifyStatement(std::string_view statementBytes, std::string_view documentName,
                                std::string_view documentBytes, const std::vector<PublicKey> &trusted, Seconds now);

// Base64 of the bytes' SHA-256.
std::string Sha256Base64(std::string_view bytes);
// "2025-03-01T09:30:00Z".
std::string FormatUtc(Seconds time);
// The strict form of FormatUtc, years 1970 to 9999; nullopt for anything else.
std::optional<Seconds> ParseUtc(std::string_view text);
// The end of a day given as YYYY-MM-DD (its last second, UTC); nullopt
// for anything else.
std::optional<Seconds> EndOfDay(std::string_view date);
// A file name a statement may carry: 1 to 255 bytes of UTF-8 without
// control characters, "/", "\" or blanks at either end, neither "." nor "..".
bool IsDocumentName(std::string_view name, std::string &why);
// Document names compare without regard to ASCII letter case, as a Windows
// server serves them.
bool SameDocumentName(std::string_view a, std::string_view b);

} // namespace signing
