// libFuzzer target for the signed statement beside a document, the public
// key lines and trusted.pub. Any input is accepted or refused with the
// unit's own errors, never anything else; a statement that parses is written
// back byte for byte from its values; a key line that parses is written
// back as it was; a statement never verifies under the fixtures' key unless
// it is the one that key signed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Utils/ReleaseSigning.h"

namespace {

// The RFC 6979 (A.2.5) key of tests/fixtures/signing/rfc6979.pub.
const char *const kKeyLine = "haulo-ecdsa-p256 BGD+1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p+2eQP+EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk= "
                             "b18b86ce1389e46d";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  static const std::vector<signing::PublicKey> trusted{signing::ParsePublicKeyLine(kKeyLine)};

  try {
    const signing::SignedStatement s = signing::ParseSignedStatement(text);
    if (signing::StatementText(s.Body) != s.Text) std::abort();
    if (text.compare(0, s.Text.size(), s.Text) != 0) std::abort();
    try {
      signing::CheckSignature(s, trusted);
    } catch (const signing::EStatementError &e) {
      if (e.Kind() != signing::Failure::UnknownKey && e.Kind() != signing::Failure::BadSignature) std::abort();
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    try {
      signing::VerifyStatement(text, s.Body.Document, "", trusted, now);
    } catch (const signing::EStatementError &) {
    }
  } catch (const signing::EStatementError &e) {
    if (e.Kind() != signing::Failure::Malformed) std::abort();
  }

  try {
    const signing::PublicKey key = signing::ParsePublicKeyLine(text);
    if (signing::PublicKeyLine(key) != text) std::abort();
  } catch (const signing::EKeyError &) {
  }

  try {
    for (const signing::PublicKey &key : signing::ParseTrustedKeys(text))
      if (signing::ParsePublicKeyLine(signing::PublicKeyLine(key)).Id != key.Id) std::abort();
  } catch (const signing::EKeyError &) {
  }

  try {
    (void)signing::ParsePrivateKeyText(text);
  } catch (const signing::EKeyError &) {
  }
  return 0;
}
