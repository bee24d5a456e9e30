#pragma once
// haulpub's side of signed releases: the publisher's key files (keygen),
// the statement beside a document (sign, publish --sign) and its check
// (verify). The forms themselves are Utils/ReleaseSigning.h, which the
// downloader reads with; docs/SIGNING.md says how they are used.
#include <optional>
#include <string>
#include <vector>

#include "Utils/ReleaseSigning.h"

namespace publish {

// Writes NAME.key (the private key: created new, on Linux readable by the
// user alone) and NAME.pub (the public key's line). Refuses, writing
// nothing, when either file exists. Returns the lines to report.
std::vector<std::string> GenerateKeyFiles(const std::string &name);

// The private key of a key file. Refuses a public key, a file that is no
// key, and (Linux) one the group or others have rights to.
signing::PrivateKey ReadPrivateKeyFile(const std::string &path);
// Every key of a public key file (one key a line, as trusted.pub).
std::vector<signing::PublicKey> ReadPublicKeyFile(const std::string &path);

// The end of the day YYYY-MM-DD (UTC); refused when it is no such date or
// has passed by `now`. Empty: no expiry.
std::optional<signing::Seconds> ExpiryOption(const std::string &date, signing::Seconds now);

// Signs the document: the statement with the document's file name and
// SHA-256, the serial one more than that of `previousStatement` (1 when
// no file stands there), the time `now` and the expiry, written to
// `target` in one step. Returns the line to report.
std::string WriteStatement(const std::string &document, const std::string &previousStatement,
                           const std::string &target, const signing::PrivateKey &key,
                           std::optional<signing::Seconds> expires, signing::Seconds now);

// The statement beside a release folder's document, for `haulpub verify`:
// a malformed one, one for another document or other bytes, one that has
// expired; with keys given, also a missing one and one whose signature is
// not a given key's. Adds what it finds to the lists.
void CheckStatement(const std::string &folder, const std::string &documentName, const std::string &keyFile,
                    std::vector<std::string> &problems, std::vector<std::string> &notes);

} // namespace publish
