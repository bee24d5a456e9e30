#include "transfer/FileDownLoaderU.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "base/Base64.h"
#include "Utils/Util.DSHTTPProxyU.h"
#include "Utils/Util.FileOpsU.h"
#include "Utils/Util.SecurityU.h"
#include "base/Path.h"
#include "base/SecureZero.h"
#include "base/ServerAddress.h"
#include "base/Stream.h"
#include "base/Path.h"
#include "config/FolderU.h"
#include "loader/EAppExceptionU.h"
#include "platform/DiskSpace.h"
#include "platform/FileSystem.h"
#include "platform/File.h"
#include "platform/OsError.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"
#include "platform/Waits.h"
#include "platform/WholeFile.h"
#include "transfer/CredentialFile.h"
#include "transfer/HttpDate.h"
#include "transfer/ProxyOverrideFile.h"
#include "transfer/TrustedKeys.h"

namespace {

constexpr unsigned kAttemptPauseMs = 500;
constexpr int32_t kFileRetries = 3;

using platform::CheckOS;

// In a run for a link, a redirect is followed only to a server the link's
// registration allows, for the document and the files alike.
platform::HttpClient::RedirectEvent RedirectCheck() {
  const std::optional<std::string> list = platform::EnvironmentValue(address::kRedirectAllowVariable);
  if (!list) return nullptr;
  std::vector<std::string> servers;
  size_t start = 0;
  while (start <= list->size()) {
    size_t end = list->find('\n', start);
    if (end == std::string::npos) end = list->size();
    std::string line = list->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) servers.push_back(line);
    start = end + 1;
  }
  return [servers](const std::string &target) {
    for (const std::string &server : servers)
      if (address::IsUnderServer(target, server)) return;
    throw ERedirectRefusedError("サーバーが別のアドレスへ転送 (リダイレクト) しましたが、転送先はリンクで許された"
                                "サーバーではないため、たどりません: " + target);
  };
}

// How many bytes may be written between two looks at the free space.
constexpr uint64_t kSpaceCheckStep = 1024 * 1024;

// The body goes to the work file, which is created only when the body
// begins: an answer without one (a 304) leaves nothing to remove. The file
// stays open until it is put in place or given up, and nothing more is
// written than the disk can take and keep its reserve, or than the caller
// accepts.
class TWorkFileSink : public platform::HttpBodySink {
public:
  TWorkFileSink(std::string path, const int64_t &declaredLength, int64_t maxSize, std::string url)
      : FPath(std::move(path)), FFolder(path::DirectoryOf(FPath)), FDeclaredLength(declaredLength),
        FMaxSize(maxSize), FUrl(std::move(url)) {}
  ~TWorkFileSink() override { FFile.Close(); }
  void Write(const void *data, size_t size) override {
    if (!FOpened) {
      // A length the disk or the caller cannot take is refused before
      // anything is written.
      if (FDeclaredLength > 0) {
        CheckLimit(static_cast<uint64_t>(FDeclaredLength));
        platform::EnsureDiskSpace(FFolder, static_cast<uint64_t>(FDeclaredLength));
      }
      Open();
    }
    CheckLimit(FWritten + size);
    if (FWritten + size > FCheckedUpTo) {
      platform::EnsureDiskSpace(FFolder, std::max<uint64_t>(size, kSpaceCheckStep));
      FCheckedUpTo = FWritten + std::max<uint64_t>(size, kSpaceCheckStep);
    }
    CheckOS(FFile.Write(data, size), FPath);
    FWritten += size;
  }
  void Open() {
    if (!FOpened) {
      CheckOS(FFile.Open(FPath, platform::File::Mode::CreatePrivate, platform::File::Share::Read), FPath);
      FOpened = true;
    }
  }
  void Close() { CheckOS(FFile.Close(), FPath); }
  // After a failed transfer: the partial work file goes.
  void Discard() {
    FFile.Close();
    if (FOpened) platform::RemoveFile(FPath);
  }
  platform::File &File() { return FFile; }

private:
  void CheckLimit(uint64_t total) const {
    if (FMaxSize > 0 && total > static_cast<uint64_t>(FMaxSize))
      throw EDownloadSizeError("ダウンロードするファイルが大きすぎます。上限は " + std::to_string(FMaxSize) +
                               " バイトです。\r\n\r\n" + FUrl);
  }

  std::string FPath;
  std::string FFolder;
  const int64_t &FDeclaredLength;
  int64_t FMaxSize;
  std::string FUrl;
  platform::File FFile;
  bool FOpened = false;
  uint64_t FWritten = 0;
  uint64_t FCheckedUpTo = 0;
};

// The open work file at `path`, read from its start, for the hash.
class TOpenFileReader : public TStream {
public:
  TOpenFileReader(platform::File &file, const std::string &path) : FFile(file), FPath(path) {
    CheckOS(FFile.Seek(0), FPath);
  }
  size_t Read(void *buffer, size_t count) override {
    size_t done = 0;
    CheckOS(FFile.Read(buffer, count, done), FPath);
    return done;
  }
  void Write(const void *, size_t) override { throw Exception("the work file is read here, not written"); }
  int64_t Position() const override {
    int64_t p = 0;
    CheckOS(FFile.Position(p), FPath);
    return p;
  }
  void SetPosition(int64_t position) override { CheckOS(FFile.Seek(position), FPath); }
  int64_t Size() const override {
    int64_t size = 0;
    CheckOS(FFile.Size(size), FPath);
    return size;
  }

private:
  platform::File &FFile;
  const std::string &FPath;
};

} // namespace

TFileDownLoader::TFileDownLoader() : TFileDownLoader(platform::CreateHttpClient()) {}

TFileDownLoader::TFileDownLoader(std::unique_ptr<platform::HttpClient> http) : FHttp(std::move(http)) {}

TFileDownLoader::~TFileDownLoader() = default;

bool TFileDownLoader::ReadProxyOverride(std::string &host, int32_t &port) {
  host.clear();
  port = 0;
  try {
    const std::string path = path::Join(GetProgramFolder(), kProxyOverrideFileName);
    if (!platform::FileExists(path)) return false;
    return ParseProxyOverride(platform::ReadWholeFile(path, 0, platform::File::Share::Read), host, port);
  } catch (const Exception &) {
    host.clear();
    port = 0;
    return false;
  }
}

std::string TFileDownLoader::GetCredentialFilePath() {
  const std::string path = path::Join(GetSpecialFolder(csidl::LocalAppData), path::FromDocument(kCredentialFileName));
  const std::string folder = path::DirectoryOf(path);
  CheckOS(platform::CreatePrivateFolderTree(folder), folder);
  return path;
}

void TFileDownLoader::LoadCredentials(std::string &user, std::string &password) {
  user.clear();
  SecureZero(password);
  try {
    TCredentialFileLayer &files = TLayer<TCredentialFileLayer>::Current();
    const std::string path = GetCredentialFilePath();
    if (!files.Exists(path)) return;
    std::string bytes;
    CheckOS(files.Read(path, bytes), path);
    ParseCredentialText(DecodeText(bytes), user, password);
  } catch (const Exception &) {
    user.clear();
    SecureZero(password);
  }
}

void TFileDownLoader::SaveCredentials(const std::string &user, const std::string &password) {
  try {
    const std::string text = BuildCredentialText(user, password);
    const std::string path = GetCredentialFilePath();
    CheckOS(TLayer<TCredentialFileLayer>::Current().Write(path, text), path);
  } catch (const Exception &) {
    // The next run asks again.
  }
}

void TFileDownLoader::DeleteCredentials() { TLayer<TCredentialFileLayer>::Current().Delete(GetCredentialFilePath()); }

bool TFileDownLoader::PrepareProxy(const std::string &url) {
  if (!FIsFirstCall) return true;
  bool probing = false;
  FProxyCredentialsRefused = false;
  try {
    std::string host;
    int32_t port = 0;
    if (!ReadProxyOverride(host, port)) {
      host.clear();
      port = 0;
      TDSHTTPProxyUtil::GetProxy(url, host, port);
    }
    if (!host.empty()) {
      std::string user, password;
      TWipeOnExit wipe(password);
      LoadCredentials(user, password);
      platform::HttpProxySettings proxy;
      proxy.Host = host;
      proxy.Port = port;
      proxy.Scheme = "http";
      if (!user.empty() && !password.empty()) {
        proxy.UserName = user;
        proxy.Password = password;
        FHttp->SetProxy(proxy);
        SecureZero(proxy.Password);
      } else {
        probing = true;
        TDSHTTPProxyAuth &auth = TDSHTTPProxyAuth::GetInstance();
        auth.SetProxyInfo(url, host, port, user, password);
        proxy.UserName = auth.ProxyUser();
        proxy.Password = auth.ProxyPassword();
        FHttp->SetProxy(proxy);
        SecureZero(proxy.Password);
        SaveCredentials(auth.ProxyUser(), auth.ProxyPassword());
      }
    }
    FIsFirstCall = false;
    return true;
  } catch (...) {
    if (probing) {
      TDSHTTPProxyAuth &auth = TDSHTTPProxyAuth::GetInstance();
      FProxyCredentialsRefused = auth.CredentialsRefused();
      if (auth.UserCancelled() || auth.CredentialsRefused()) return false;
    }
    throw;
  }
}

bool TFileDownLoader::DownloadFile(const std::string &url, const std::string &downloadPath,
                                   const TDownloadOption *option, bool selfUpdate) {
  const TDownloadOption defaults;
  const TDownloadOption &opt = option != nullptr ? *option : defaults;
  // No download, of a document or of a release's file, lands on the trusted keys.
  RefuseTrustedKeysTarget(downloadPath);
  if (!opt.FWorkDownloadPath.empty()) RefuseTrustedKeysTarget(opt.FWorkDownloadPath);
  CheckWorkFolder((opt.FWorkDownloadPath.empty() ? downloadPath : opt.FWorkDownloadPath) + ".tmp");
  FHashError = false;
  int32_t failures = 0;
  for (;;) {
    FPrevReadCount = 0;
    bool prepared = false;
    bool result = false;
    try {
      prepared = PrepareProxy(url);
      if (prepared) result = DoDownload(url, downloadPath, selfUpdate, opt);
    } catch (const platform::EHttpRequestError &) {
      throw;
    } catch (const platform::EDiskSpaceError &) {
      // Another attempt would find no more room, nor a smaller file.
      throw;
    } catch (const EDownloadSizeError &) {
      throw;
    } catch (const ERedirectRefusedError &) {
      throw;
    } catch (const Exception &e) {
      if (e.Message().find("Proxy Authentication") != std::string::npos)
        throw EAppException("通信中にエラーが発生しました。\r\n" + e.Message(), 6001);
      ++failures;
      if (failures >= opt.FRetryCount) throw;
      platform::Pause(kAttemptPauseMs);
      continue;
    }
    if (!prepared) {
      // The user cancelled the prompt, or the proxy kept refusing what it gave.
      if (FProxyCredentialsRefused)
        throw EAppException("プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。", 6002);
      throw EAppException("プロキシ認証に失敗しました。", 6002);
    }
    return result;
  }
}

bool TFileDownLoader::DoDownload(const std::string &url, const std::string &downloadPath, bool selfUpdate,
                                 const TDownloadOption &option) {
  const std::string workPath = option.FWorkDownloadPath.empty() ? downloadPath : option.FWorkDownloadPath;

  const std::string conditionPath = selfUpdate ? option.FTrueAppPath : downloadPath;
  if (selfUpdate || (option.FUpdateOnly && platform::FileExists(downloadPath))) {
    platform::FileTime written;
    CheckOS(platform::GetFileLastWriteTime(conditionPath, written), conditionPath);
    const auto utc = std::chrono::floor<std::chrono::milliseconds>(written);
    FHttp->SetCustomHeader("If-Modified-Since", FormatHttpDate(platform::UtcToLocal(utc)));
  } else {
    FHttp->SetCustomHeader("If-Modified-Since", "");
  }

  const std::string tempPath = workPath + ".tmp";
  FHttp->SetHandleRedirects(true);
  FHttp->SetOnRedirect(RedirectCheck());
  FHttp->SetOnReceiveData(
      [this](int64_t contentLength, int64_t readCount, bool &abort) { HandleReceiveData(contentLength, readCount, abort); });

  FContentLength = -1;
  TWorkFileSink sink(tempPath, FContentLength, option.FMaxSize, url);
  platform::HttpResponse response;
  try {
    response = FHttp->Get(url, sink);
    // A 200 without a body still makes an (empty) new copy.
    if (response.StatusCode == 200) sink.Open();
  } catch (...) {
    sink.Discard();
    throw;
  }

  switch (response.StatusCode) {
  case 200: {
    if (!VerifyHash(sink.File(), tempPath, option.FHash)) {
      sink.Close();
      FHashError = true;
      FRejectedCount = FPrevReadCount;
      // The download path is the work path when none is given; the copy that
      // stands there is kept, the rejected one stays in the ".tmp" file.
      if (workPath != downloadPath) DeleteFileWithRetry(workPath, kFileRetries);
      throw EAppException("プログラムのダウンロードに失敗しました。ファイルが壊れています\r\n\r\n" + tempPath, 6003);
    }
    const platform::LocalDateTime time = ParseHttpDate(response.HeaderValue("Last-Modified"));
    if (option.FBeforePlace) option.FBeforePlace();
    PlaceDownloadedFile(sink.File(), tempPath, downloadPath, time);
    return true;
  }
  case 304:
    sink.Close();
    DeleteFileWithRetry(tempPath, kFileRetries);
    return false;
  case 407:
    sink.Close();
    DeleteCredentials();
    FIsFirstCall = true;
    throw EAppException("プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。\r\n\r\n" + url, 407);
  default:
    sink.Close();
    DeleteFileWithRetry(tempPath, kFileRetries);
    throw EAppException("通信中にエラーが発生しました。\r\n\r\n" + url, response.StatusCode);
  }
}

void TFileDownLoader::CheckWorkFolder(const std::string &tempPath) {
  const std::string folder = path::DirectoryOf(tempPath);
  bool shared = false;
  std::string which;
  if (platform::FolderOthersCanWrite(folder.empty() ? std::string(".") : folder, shared, which) != 0 || !shared)
    return;
  throw Exception("作業フォルダーにはほかのユーザーも書き込めるため、ダウンロードしたファイルを安全に置けません。"
                  "\r\nこのユーザーだけが書き込めるフォルダーを指定してください。\r\n\r\n" +
                  which);
}

bool TFileDownLoader::VerifyHash(platform::File &file, const std::string &path, const std::string &expected) {
  if (expected.empty()) return true;
  // The file the body was written to, still open and held against writers:
  // no other open is needed, and nothing can change it before its placement.
  TOpenFileReader stream(file, path);
  TSHA256 sha;
  sha.Initialize();
  const TBytes digest = sha.Hash(stream);
  return EncodeBase64(digest) == expected;
}

void TFileDownLoader::PlaceDownloadedFile(platform::File &file, const std::string &tempPath,
                                          const std::string &target, platform::LocalDateTime time) {
  try {
    CheckOS(file.SetLastWriteTime(platform::LocalToUtc(time)), tempPath);
    if (tempPath != target) {
      if (platform::FileExists(target)) {
        bool readOnly = false;
        CheckOS(platform::GetFileReadOnly(target, readOnly), target);
        if (readOnly) CheckOS(platform::SetFileReadOnly(target, false), target);
      }
      CheckOS(file.SetPlacedPermissions(target), tempPath);
      // In one step: the target is the old file or the new one at any moment.
      PlaceFileWithRetry(file, target);
    } else {
      CheckOS(file.SetPlacedPermissions(target), target);
    }
    // Once placed, the file is the target.
    CheckOS(file.Close(), target);
  } catch (...) {
    file.Close();
    try {
      bool readOnly = false;
      if (platform::FileExists(tempPath) && platform::GetFileReadOnly(tempPath, readOnly) == 0 && readOnly)
        platform::SetFileReadOnly(tempPath, false);
      DeleteFileWithRetry(tempPath, kFileRetries);
    } catch (const Exception &) {
      // The failure of the placement is the one to report.
    }
    throw;
  }
}

void TFileDownLoader::HandleReceiveData(int64_t contentLength, int64_t readCount, bool &abort) {
  // Before the first body byte: what the response declares, for the sink.
  if (readCount == 0) FContentLength = contentLength;
  if (FOnProgress) {
    // Takes back what was counted for the copy that failed its hash check.
    if (FHashError) FPrevReadCount = FRejectedCount;
    FOnProgress(this, readCount - FPrevReadCount);
    FHashError = false;
  }
  FPrevReadCount = readCount;
  abort = false;
}
