#pragma once
// The stored proxy credentials: the file's place, its content (the user name
// and password reversed inside a fixed text, encrypted under a key) and the
// file operations as an installable layer.
#include <cstdint>
#include <string>

#include "base/Layer.h"

// The credential file under the user's local application data, with "\"
// between its parts as the document paths have them.
extern const char *const kCredentialFileName;

// The stored proxy credentials' file as an installable layer: reading it
// whole (only the user's own file: Linux refuses a link or a file of another
// owner, which then reads as no credentials and is replaced by the next
// write, and takes group and other access away), writing it whole in one
// step (private to the user), deleting it.
class TCredentialFileLayer {
public:
  virtual ~TCredentialFileLayer() = default;
  virtual bool Exists(const std::string &path);
  // 0 or the error code.
  virtual uint32_t Read(const std::string &path, std::string &bytes);
  virtual uint32_t Write(const std::string &path, const std::string &bytes);
  // DeleteFileWithRetry with 3 retries; raises what it raises.
  virtual void Delete(const std::string &path);
};

// The key the credential file is encrypted under: the environment variable
// HAULO_CREDENTIAL_KEY when it is set and not empty, else the default
// kDefaultCredentialKey. A file reads back only under the key it was
// written with.
extern const char *const kDefaultCredentialKey;
std::string CredentialKey();

// The credential file's content for a user name and password: the text
// <UserName>=Za"<name reversed>q";<PassWord>=Ws"<password reversed>x",
// encrypted under CredentialKey().
std::string BuildCredentialText(const std::string &user, const std::string &password);
// The user name and password back from a file's content; both empty when it
// cannot be decrypted or does not hold both.
void ParseCredentialText(const std::string &text, std::string &user, std::string &password);

