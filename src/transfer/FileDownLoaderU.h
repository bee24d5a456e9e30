#pragma once
// Bringing one file from a web server to a local path: a GET (conditional on
// the local copy's time when asked) into a ".tmp" work file, a SHA-256 check,
// the server's Last-Modified time, and the move into place, with retries.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
  // cancelled the credential prompt or the proxy refused its answers again
  // and again.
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
  // still open: what was checked is what is put in place. `path` is the
  // file's name, for the errors.
  bool VerifyHash(platform::File &file, const std::string &path, const std::string &expected);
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
  // The last preparation ended because the proxy kept refusing the prompt's answers.
  bool FProxyCredentialsRefused = false;
};
