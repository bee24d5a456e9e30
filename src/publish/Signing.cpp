/*
 * Makes and reads the publisher's key files, signs the statement that goes with a document and
 * checks the one found in a release folder. The signing library does the parsing, signing and
 * checking; the code here adds the files, the serial and messages that name the path concerned.
 * WriteStatement takes a key and an expiry such as ReadPrivateKeyFile and ExpiryOption return, and
 * CheckStatement gets its keys from ReadPublicKeyFile. Nothing is held in memory between calls:
 * one signing is tied to the next by the serial in the previous statement file.
 */
#include "publish/Signing.h"

#include <chrono>

#include "base/Path.h"
#include "base/SecureZero.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/PrivateFile.h"
#include "platform/WholeFile.h"
#include "publish/Description.h"
#include "publish/ReleaseFiles.h"

namespace publish {

namespace {

using platform::CheckOS;

std::string StatementPathOf(const std::string &document) { return document + std::string(signing::kStatementSuffix); }

std::string Described(const signing::Statement &s) {
  std::string text = "serial " + std::to_string(s.Serial) + ", signed " + signing::FormatUtc(s.Signed) + " by key " +
                     s.KeyId;
  text += s.Expires ? ", expires " + signing::FormatUtc(*s.Expires) : ", no expiry";
  return text;
}

// Bytes put in the place of the target in one step, readable as any file
// of the release (the web server reads it).
void ReplaceWith(const std::string &target, const std::string &bytes) { platform::WriteWholeFile(target, bytes); }

} // namespace

// Both paths are looked at before anything is written, so a refusal leaves the disk as it was and
// names both files when both are there.
std::vector<std::string> GenerateKeyFiles(const std::string &name) {
  if (name.empty()) throw EPublishError({"keygen needs a NAME: it writes NAME.key and NAME.pub"});
  const std::string privatePath = name + ".key", publicPath = name + ".pub";
  std::vector<std::string> there;
  for (const std::string &path : {privatePath, publicPath})
    if (platform::FileExists(path) || platform::DirectoryExists(path))
      there.push_back(path + ": exists; keygen never replaces a key (a key in use would be lost)");
  if (!there.empty()) throw EPublishError(there);

  const signing::PrivateKey key = signing::GenerateKey();
  std::string secret = signing::PrivateKeyText(key);
  // The result is checked after the wipe and not at once, so that the secret text is cleared from
  // memory when the creation failed as well.
  const uint32_t rc = platform::CreatePrivateFile(privatePath, secret);
  SecureZero(secret);
  CheckOS(rc, privatePath);
  try {
    platform::WriteWholeFile(publicPath, signing::PublicKeyLine(key.Public()) + "\n", platform::WholeFileTarget::New);
  } catch (...) {
    // A private key left without its public half would make the next run with the same NAME
    // refuse, since NAME.key would exist.
    platform::RemoveFile(privatePath);
    throw;
  }
  return {"wrote " + privatePath + ": the private key; keep it secret and never publish it",
          "wrote " + publicPath + ": the public key, key id " + key.Public().Id +
              "; its line goes into trusted.pub beside Haulkit"};
}

signing::PrivateKey ReadPrivateKeyFile(const std::string &path) {
  if (!platform::FileExists(path)) throw EPublishError({path + ": no such key file"});
  std::string text = platform::ReadWholeFile(path);
  std::optional<signing::PrivateKey> key;
  try {
    key = signing::ParsePrivateKeyText(text);
  } catch (const signing::EKeyError &e) {
    // The throw below skips the wipe that follows a good parse, so the text has to be cleared here
    // too.
    SecureZero(text);
    throw EPublishError({path + ": " + e.Message()});
  }
  SecureZero(text);
  // The rights are looked at after the parse, so a file that is no private key is reported as
  // that, whatever its rights are.
  bool open = false;
  CheckOS(platform::FileOthersCanRead(path, open), path);
  if (open)
    throw EPublishError({path + ": other users have rights to this private key; make it the owner's alone (chmod 600 " +
                         path + ")"});
  return std::move(*key);
}

std::vector<signing::PublicKey> ReadPublicKeyFile(const std::string &path) {
  if (!platform::FileExists(path)) throw EPublishError({path + ": no such key file"});
  const std::string text = platform::ReadWholeFile(path);
  // Tested before the parse so that a mix-up of the two key files gets its own message. The type
  // has to stand at the very start of the text.
  if (text.find(signing::kPrivateKeyType) == 0)
    throw EPublishError({path + ": a private key; verify takes the public key (NAME.pub)"});
  try {
    std::vector<signing::PublicKey> keys = signing::ParseTrustedKeys(text);
    // A text can parse and still hold no key. Refusing it here means that a caller who gets a list
    // back has at least one key to check with.
    if (keys.empty()) throw EPublishError({path + ": holds no key"});
    return keys;
  } catch (const signing::EKeyError &e) {
    throw EPublishError({path + ": " + e.Message()});
  }
}

std::optional<signing::Seconds> ExpiryOption(const std::string &date, signing::Seconds now) {
  if (date.empty()) return std::nullopt;
  const std::optional<signing::Seconds> end = signing::EndOfDay(date);
  if (!end) throw EPublishError({"--expires " + date + ": not a date of the form YYYY-MM-DD"});
  // The comparison is with the end of the day, so today's date is still accepted: given at noon,
  // its end lies ahead of `now`.
  if (*end < now)
    throw EPublishError({"--expires " + date + ": that day has passed (UTC); every workstation would refuse the release"});
  return end;
}

// Every refusal comes before the target is written, so a failed call leaves the old statement in
// place. The previous statement is read before that as well, which lets `previousStatement` and
// `target` be the same file.
std::string WriteStatement(const std::string &document, const std::string &previousStatement,
                           const std::string &target, const signing::PrivateKey &key,
                           std::optional<signing::Seconds> expires, signing::Seconds now) {
  // Stays 0 when no statement is there, which makes the first serial 1; a previous serial of 7
  // gives 8.
  uint64_t previous = 0;
  if (platform::FileExists(previousStatement)) {
    try {
      previous = signing::ParseSignedStatement(platform::ReadWholeFile(previousStatement)).Body.Serial;
    } catch (const signing::EStatementError &e) {
      throw EPublishError({previousStatement + ": the statement there cannot be read (" + e.Detail() +
                           "), so its serial is unknown. Workstations keep the highest serial they accepted and "
                           "refuse a lower one: put the last statement back, or remove this file only when no "
                           "workstation ever accepted a signed release of this document"});
    }
    // Keeps the addition below within kMaxSerial, so the new serial cannot wrap round to a low
    // one.
    if (previous >= signing::kMaxSerial)
      throw EPublishError({previousStatement + ": the serial " + std::to_string(previous) + " is the highest there is"});
  }
  signing::Statement s;
  s.Document = path::FileName(document);
  std::string why;
  if (!signing::IsDocumentName(s.Document, why)) throw EPublishError({document + ": " + why});
  // The hash is taken from the bytes on disk at this moment; any later change to the document
  // needs a new statement.
  s.Sha256 = signing::Sha256Base64(platform::ReadWholeFile(document));
  s.Serial = previous + 1;
  s.Signed = now;
  s.Expires = expires;
  const std::string text = signing::SignStatement(s, key);
  ReplaceWith(target, text);
  // Set after signing, for the returned line alone: Described prints the key id, and SignStatement
  // was given the key itself.
  s.KeyId = key.Public().Id;
  return "signed    " + s.Document + " in " + path::FileName(target) + ": " + Described(s);
}

// The key file is read first, so a bad one throws to the caller even when no statement is there. A
// missing statement is a problem just when a key file is given. The checks stop at the first
// EStatementError, so a statement adds either one problem or one note.
void CheckStatement(const std::string &folder, const std::string &documentName, const std::string &keyFile,
                    std::vector<std::string> &problems, std::vector<std::string> &notes) {
  const std::string document = path::Join(folder, documentName);
  const std::string statementPath = StatementPathOf(document);
  const std::string label = documentName + std::string(signing::kStatementSuffix);
  std::vector<signing::PublicKey> keys;
  if (!keyFile.empty()) keys = ReadPublicKeyFile(keyFile);
  if (!platform::FileExists(statementPath)) {
    if (!keyFile.empty())
      problems.push_back(label + ": no statement beside the document; workstations that trust keys refuse it "
                                 "(error 6010)");
    return;
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  try {
    const signing::SignedStatement s = signing::ParseSignedStatement(platform::ReadWholeFile(statementPath));
    if (!keyFile.empty()) signing::CheckSignature(s, keys);
    // Without the document there are no bytes to compare; the other checks still run.
    if (platform::FileExists(document)) signing::CheckDocument(s, documentName, platform::ReadWholeFile(document));
    signing::CheckExpiry(s, now);
    notes.push_back(label + ": " + Described(s.Body) +
                    (keyFile.empty() ? "; the signature is not checked without --key NAME.pub"
                                     : "; the signature verifies under " + keyFile));
  } catch (const signing::EStatementError &e) {
    problems.push_back(label + ": " + e.Message() + "; workstations that trust keys refuse it (error 6010)");
  }
}

} // namespace publish
