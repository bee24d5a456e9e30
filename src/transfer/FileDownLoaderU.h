#pragma once
// Bringing one file from a web server to a local path: a GET (conditional on
// the local copy's time when asked) into a ".tmp" work file, a SHA-256 check,
// the server's Last-Modified time, and the move into place, with retries.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Layer.h"
#include "base/SysUtils.h"
#include "platform/File.h"
#include "platform/HttpClient.h"
#include "platform/TimeZone.h"

// A progress value: for the downloader, the bytes received since its previous report.
using TDownloadEvent = std::function<void(void *Sender, int64_t value)>;
// The name of the file being fetched.
using TStartEvent = std::function<void(void *Sender, const std::string &value)>;

class TDownloadOption {
public:
  // Condition the request on the last-write time of the file at the download path, if any.
  bool FUpdateOnly = false;
  // For the caller: the file is an archive to expand. Not read by the downloader.
  bool FUnzipMode = false;
  // Expected SHA-256 in standard Base64; empty: no check.
  std::string FHash;
  // Total number of attempts; below 1 counts as 1.
  int32_t FRetryCount = 2;
  // The work file is this path plus ".tmp"; empty: the download path plus ".tmp".
  std::string FWorkDownloadPath;
  // Self-update only: the installed program whose last-write time conditions the request.
  std::string FTrueAppPath;
  // Runs once a new copy has passed its check, right before it is put in
  // place; an error it raises ends the download and leaves the old file.
  std::function<void()> FBeforePlace;
  // The largest body accepted, in bytes; 0: no limit but the disk's.
  int64_t FMaxSize = 0;
};

// A body larger than the caller accepts (TDownloadOption::FMaxSize). Not retried.
class EDownloadSizeError : public Exception {
public:
  using Exception::Exception;
};

// A redirect of a link's run to a server the link's registration does not
// allow (the starter names the allowed ones in HAULO_REDIRECT_ALLOW). Not
// retried.
class ERedirectRefusedError : public Exception {
public:
  using Exception::Exception;
};

// The stored proxy credentials' file as an installable layer: reading it
// whole, writing it whole in one step (private to the user), deleting it.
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

class TFileDownLoader {
public:
  TFileDownLoader();
  // With a client of the caller's (a fake, or one with other time-outs).
  explicit TFileDownLoader(std::unique_ptr<platform::HttpClient> http);
  virtual ~TFileDownLoader();
  TFileDownLoader(const TFileDownLoader &) = delete;
  TFileDownLoader &operator=(const TFileDownLoader &) = delete;

  const TDownloadEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TDownloadEvent handler) { FOnProgress = std::move(handler); }

  // True: a new copy (status 200) now stands at downloadPath. False: the server
  // answered 304 and nothing changed. Anything else raises. `option` may be
  // null: the defaults of TDownloadOption apply.
  bool DownloadFile(const std::string &url, const std::string &downloadPath, const TDownloadOption *option = nullptr,
                    bool selfUpdate = false);

  platform::HttpClient &Http() { return *FHttp; }

protected:
  std::unique_ptr<platform::HttpClient> FHttp;
  TDownloadEvent FOnProgress;
  int64_t FPrevReadCount = 0;
  bool FHashError = false;
  bool FIsFirstCall = true;

private:
  // Runs before every attempt; does its work while FIsFirstCall is set: finds
  // the proxy, takes the stored credentials or has the proxy probed (and the
  // user asked), and gives the client the proxy. False only when the user
  // cancelled the credential prompt.
  bool PrepareProxy(const std::string &url);
  // The override file "proxyserver.txt" beside the program: true with its host and port.
  bool ReadProxyOverride(std::string &host, int32_t &port);
  // The credential file's path; the folders leading to it are created.
  std::string GetCredentialFilePath();
  // Both empty when there is no usable file; nothing is reported.
  void LoadCredentials(std::string &user, std::string &password);
  // Failures are swallowed: the next run asks again.
  void SaveCredentials(const std::string &user, const std::string &password);
  // After the proxy refused the stored credentials; a failure is raised.
  void DeleteCredentials();

  bool DoDownload(const std::string &url, const std::string &downloadPath, bool selfUpdate,
                  const TDownloadOption &option);
  // The hash and the placement work on the work file as it was written,
  // still open: what was checked is what is put in place.
  bool VerifyHash(platform::File &file, const std::string &expected);
  void PlaceDownloadedFile(platform::File &file, const std::string &tempPath, const std::string &target,
                           platform::LocalDateTime time);
  void HandleReceiveData(int64_t contentLength, int64_t readCount, bool &abort);
  // Refuses a work folder in which others could change a file between its
  // check and its placement.
  static void CheckWorkFolder(const std::string &tempPath);

  // The bytes counted for the attempt whose copy failed its hash check.
  int64_t FRejectedCount = 0;
  // The length the current response declares, -1 when none.
  int64_t FContentLength = -1;
};

// The proxy of an override file's bytes: exactly two lines (CR, LF or CR LF;
// a break after the second allowed), the host as written and a decimal port,
// in the encoding of a byte-order mark or else the ANSI code page. False, with
// an empty host and port 0, for anything else.
bool ParseProxyOverride(const std::string &bytes, std::string &host, int32_t &port);

// RFC 1123 date in GMT ("Sun, 06 Nov 1994 08:49:37 GMT") of a local date-time.
std::string FormatHttpDate(platform::LocalDateTime localTime);
// The local date-time of an RFC 1123 date; the current local time for an
// empty text or one that is not understood.
platform::LocalDateTime ParseHttpDate(const std::string &text);
