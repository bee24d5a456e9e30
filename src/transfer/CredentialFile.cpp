/*
 * Turns a user name and password into the encrypted content of the credential file and back, and
 * does the file's reading, writing and deleting through a layer that can be replaced. Building and
 * parsing mirror each other: both go through the same reversal, fixed text and key, so a change to
 * one must be made to the other. The text functions touch no file; the caller moves the bytes
 * between them and the layer.
 */
#include "transfer/CredentialFile.h"

#include <string_view>
#include <vector>

#include "Utils/Util.CryptoU.h"
#include "Utils/Util.FileOpsU.h"
#include "base/SecureZero.h"
#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFile.h"
#include "platform/Regex.h"

namespace {

constexpr int32_t kFileRetries = 3;

// The characters in reverse order; a character outside the basic plane
// (two UTF-16 units) stays whole.
std::string Reversed(const std::string &text) {
  // Works on UTF-16 units, filling the result from its end: for "a" and one emoji (3 units), "a"
  // goes to index 2 and the pair to 0 and 1, still high before low.
  std::u16string units = Utf8ToUtf16(text);
  std::u16string reversed(units.size(), u'\0');
  size_t out = units.size();
  for (size_t i = 0; i < units.size();) {
    // A surrogate without its partner counts as a single unit.
    const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] <= 0xDFFF;
    const size_t n = pair ? 2 : 1;
    out -= n;
    for (size_t k = 0; k < n; ++k) reversed[out + k] = units[i + k];
    i += n;
  }
  std::string result = Utf16ToUtf8(reversed);
  // Both buffers may hold a password; wiping the returned string is left to the caller.
  SecureZero(units.data(), units.size() * sizeof(char16_t));
  SecureZero(reversed.data(), reversed.size() * sizeof(char16_t));
  return result;
}

// Each group needs at least one character, so content with an empty name or password does not
// match.
const char *const kCredentialPattern = "<UserName>=Za\"(.+)q\";<PassWord>=Ws\"(.+)x\"";

} // namespace

const char *const kCredentialFileName = "ZOV\\Hauler\\Credential.dat";
const char *const kDefaultCredentialKey = "Wexr2718HtqZ";

std::string CredentialKey() {
  const std::string name = "%HAULO_CREDENTIAL_KEY%";
  const std::string value = ExpandEnvironmentText(name);
  // An undefined variable stays as written.
  if (value.empty() || value == name) return kDefaultCredentialKey;
  return value;
}

std::string BuildCredentialText(const std::string &user, const std::string &password) {
  std::string reversedUser = Reversed(user);
  std::string reversedPassword = Reversed(password);
  // Built in one buffer, so that no copy of the password is left behind.
  const std::string_view segments[] = {"<UserName>=Za\"", reversedUser, "q\";<PassWord>=Ws\"", reversedPassword, "x\""};
  std::string plain;
  size_t length = 0;
  for (const auto &segment : segments) length += segment.size();
  plain.reserve(length);
  for (const auto &segment : segments) plain += segment;
  // Only now, since the segments are views into these two strings.
  SecureZero(reversedUser);
  SecureZero(reversedPassword);
  std::string encrypted;
  TCrypto::GetEncryptedString(plain, CredentialKey(), encrypted);
  SecureZero(plain);
  return encrypted;
}

void ParseCredentialText(const std::string &text, std::string &user, std::string &password) {
  // Cleared first, so that a failure below leaves no old values.
  user.clear();
  SecureZero(password);
  std::string plain;
  TWipeOnExit wipePlain(plain);
  TCrypto::GetDecryptedString(text, CredentialKey(), plain);
  std::vector<std::string> groups;
  const bool matched = platform::TRegex(kCredentialPattern).Search(plain, groups);
  // Group 0 is the whole match: for "ab" and "cd", groups 1 and 2 are "ba" and "dc".
  if (matched && groups.size() >= 3) {
    user = Reversed(groups[1]);
    password = Reversed(groups[2]);
  }
  for (std::string &g : groups) SecureZero(g);
}

bool TCredentialFileLayer::Exists(const std::string &path) { return platform::FileExists(path); }

uint32_t TCredentialFileLayer::Read(const std::string &path, std::string &bytes) {
  // Only the user's own file (Linux: never a link, and kept from other users).
  return platform::ReadPrivateFile(path, bytes);
}

uint32_t TCredentialFileLayer::Write(const std::string &path, const std::string &bytes) {
  return platform::WritePrivateFile(path, bytes);
}

void TCredentialFileLayer::Delete(const std::string &path) { DeleteFileWithRetry(path, kFileRetries); }
