#include "loader/AppControllerU.h"

#include <cmath>

#include "archive/ZipExpanderU.h"
#include "base/Path.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "config/FolderU.h"
#include "config/PathU.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/PathRules.h"
#include "loader/CmdParamsU.h"
#include "loader/EAppExceptionU.h"
#include "loader/SplashWindowU.h"
#include "Utils/Util.FileOpsU.h"
#include "Utils/Util.MessageDlgU.h"

namespace {

constexpr int32_t kOtherErrorCode = 6009;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string JoinUrl(std::string_view base, std::string_view relative) {
  if (StartsWith(relative, "http://") || StartsWith(relative, "https://")) return std::string(relative);
  const bool baseSlash = !base.empty() && base.back() == '/';
  const bool relSlash = !relative.empty() && relative.front() == '/';
  if (baseSlash && relSlash) return std::string(base) + std::string(relative.substr(1));
  if (baseSlash != relSlash) return std::string(base) + std::string(relative);
  return std::string(base) + "/" + std::string(relative);
}

std::string SplashLocalName(std::string_view image) {
  if (!StartsWith(image, "http://") && !StartsWith(image, "https://")) return std::string(image);
  // An absolute address keeps only the last segment of its path: the scheme
  // and host are no file name.
  const std::string_view path = image.substr(0, image.find_first_of("?#"));
  const size_t slash = path.find_last_of('/');
  return std::string(path.substr(slash + 1));
}

void EnsureFolderOf(const std::string &path) {
  const std::string folder = DirectoryOfPath(path);
  if (folder.empty() || platform::DirectoryExists(folder)) return;
  if (const uint32_t code = platform::CreateFolderTree(folder))
    throw EOSError(folder + ": " + platform::SysErrorMessage(code), code);
}

int64_t GetLocalFileSize(const std::string &path) {
  int64_t size = 0;
  return platform::FileSize(path, size) == 0 ? size : -1;
}

int64_t RoundProgress(double rate) {
  // nearbyint follows the default rounding mode: to nearest, halves to even.
  return static_cast<int64_t>(std::nearbyint(rate));
}

TAppController::TAppController()
    : FCmdParams(std::make_unique<TCmdParams>()), FDownLoader(std::make_unique<TFileDownLoader>()) {}

TAppController::TAppController(const std::vector<std::string> &args)
    : FCmdParams(std::make_unique<TCmdParams>(args)), FDownLoader(std::make_unique<TFileDownLoader>()) {}

TAppController::~TAppController() {
  FCmdParams.reset();
  FDownLoader.reset();
  FConfig.reset();
  FWindow.reset();
}

bool TAppController::Main() {
  try {
    FetchConfig();
    const std::string splashPath = FetchSplashImage();
    FWindow = std::make_unique<TSplashWindow>();
    if (!splashPath.empty()) FWindow->SetSplash(splashPath);
    if (AsciiLower(FConfig->GetSplashOption()) == "always") FWindow->Show();
    FOnStart = [this](void *sender, const std::string &value) {
      FWindow->DownloadStart(sender, value);
      if (StartObserver) StartObserver(sender, value);
    };
    FOnProgress = [this](void *sender, int64_t value) {
      FWindow->DownloadProgress(sender, value);
      if (ProgressObserver) ProgressObserver(sender, value);
    };
    if (RunSelfUpdate()) {
      FSelfUpdate = true;
      return true;
    }
    RunUpdate();
    return true;
  } catch (const EAppException &e) {
    TMessageDlg::ShowError_Ok(e.Message(), e.ErrorCode());
  } catch (const Exception &e) {
    TMessageDlg::ShowError_Ok(e.Message(), kOtherErrorCode);
  }
  return false;
}

void TAppController::FetchConfig() {
  const std::string url = JoinUrl(FCmdParams->Url(), FCmdParams->ConfigFile());
  // The name comes from the starter's link, read there as a document's path.
  const std::string localPath = PathJoin(GetUserTempFolder(), path::FromDocument(FCmdParams->ConfigFile()));
  FDownLoader->DownloadFile(url, localPath, nullptr, false);
  FConfig = std::make_unique<TDownloaderConfig>(localPath, FCmdParams->Replace());
}

std::string TAppController::FetchSplashImage() {
  const std::string image = FConfig->GetImageUrl();
  // A document without a picture gets the window without one, rather than a
  // download of the base address itself.
  if (image.empty()) return {};
  const std::string url = JoinUrl(FCmdParams->Url(), image);
  const std::string localPath = PathJoin(GetUserTempFolder(), path::FromDocument(SplashLocalName(image)));
  TDownloadOption option;
  option.FUpdateOnly = true;
  FDownLoader->DownloadFile(url, localPath, &option, false);
  return localPath;
}

bool TAppController::RunSelfUpdate() {
  FTotalAppLength = FConfig->GetAppSize();
  FProgressRate = 0;
  FDownLoader->SetOnProgress([this](void *sender, int64_t value) { HandleDownloadProgress(sender, value); });
  bool any = false;
  for (const auto &entry : FConfig->SelfUpdList())
    if (FetchFile(entry, true)) any = true;
  if (any) ExpandSelfUpdateArchives();
  return any;
}

void TAppController::RunUpdate() {
  if (FOnProgress) FOnProgress(this, 0);
  FTotalAppLength = FConfig->GetAppSize();
  FProgressRate = 0;
  FDownLoader->SetOnProgress([this](void *sender, int64_t value) { HandleDownloadProgress(sender, value); });
  for (const auto &entry : FConfig->FileList()) {
    if (FetchFile(entry, false)) {
      if (entry.UnzipMode) ExpandWithVersionCheck(entry);
    } else if (FOnProgress) {
      // A 304 for a file that is not there (a server ignoring the request's
      // terms) counts nothing rather than taking the bar back by the -1.
      const int64_t size = GetLocalFileSize(ResolvePath(FConfig->GetAppFolder(), entry.LocalPath));
      AddDownloadShare(size > 0 ? size : 0);
      Report();
      if (entry.UnzipMode) {
        AddArchiveShare(1.0);
        Report();
      }
    }
  }
  if (FOnProgress) FOnProgress(this, 100);
  if (!platform::FileExists(PathJoin(FConfig->GetAppFolder(), FConfig->GetAppExePath()))) {
    FProgressRate = 65;
    ExpandAllArchives();
  }
}

bool TAppController::FetchFile(const TFileInfo &entry, bool selfUpdate) {
  FCurrentFile = entry.LocalPath;
  if (FOnStart) FOnStart(this, FCurrentFile);
  const std::string url = JoinUrl(FCmdParams->Url(), entry.URL);
  const std::string fileName = FileNameOf(FCurrentFile);
  const std::string workPath = PathJoin(FConfig->GetDownloadFolder(), fileName);
  EnsureFolderOf(workPath);
  const std::string target =
      ResolvePath(selfUpdate ? FConfig->GetDownloadFolder() : FConfig->GetAppFolder(), FCurrentFile);
  EnsureFolderOf(target);
  TDownloadOption option;
  option.FUpdateOnly = entry.UpdateOnly;
  option.FUnzipMode = entry.UnzipMode;
  option.FRetryCount = FConfig->GetRetryCount();
  option.FHash = entry.HashValue;
  option.FWorkDownloadPath = workPath;
  if (selfUpdate) {
    const std::string program = platform::InstalledProgramStem(FCmdParams->MyFolder(), StemOf(fileName));
    option.FTrueAppPath = PathJoin(FCmdParams->MyFolder(), program + platform::ProgramFileSuffix());
  }
  return FDownLoader->DownloadFile(url, target, &option, selfUpdate);
}

void TAppController::HandleDownloadProgress(void *, int64_t value) {
  if (AsciiLower(FConfig->GetSplashOption()) == "onupdate" && FWindow && !FWindow->Visible()) {
    FWindow->Show();
    if (FOnStart) FOnStart(this, FCurrentFile);
  }
  if (FOnProgress) {
    AddDownloadShare(value);
    Report();
  }
}

void TAppController::HandleUnzipProgress(void *, int32_t total, int32_t) {
  if (!FOnProgress) return;
  if (total > 0) AddArchiveShare(1.0 / static_cast<double>(total));
  Report();
}

// A share without a base (AppSize 0, or no archive in the file list) adds
// nothing: the bar then stands still for that part and the run still ends at 100.
void TAppController::AddDownloadShare(int64_t bytes) {
  if (FTotalAppLength > 0)
    FProgressRate += static_cast<double>(bytes) / static_cast<double>(FTotalAppLength) * 65.0;
}

void TAppController::AddArchiveShare(double fraction) {
  const int count = FConfig->ZipFileCount();
  if (count > 0) FProgressRate += 35.0 / count * fraction;
}

void TAppController::Report() {
  if (FOnProgress) FOnProgress(this, RoundProgress(FProgressRate));
}

void TAppController::WithExpander(const std::function<void(TZipExpander &)> &action) {
  TZipExpander expander(*FConfig);
  expander.OnProgress = [this](TZipExpander *sender, int32_t total, int32_t done) {
    HandleUnzipProgress(sender, total, done);
  };
  action(expander);
}

void TAppController::ExpandSelfUpdateArchives() {
  WithExpander([](TZipExpander &expander) { expander.UnzipSelfFiles(); });
}

void TAppController::ExpandAllArchives() {
  WithExpander([](TZipExpander &expander) { expander.UnzipFiles(); });
}

void TAppController::ExpandWithVersionCheck(const TFileInfo &entry) {
  if (!entry.VerCheckList.empty())
    throw Exception("版数チェック付きのZIPファイルは展開できません。\r\n" + entry.LocalPath);
  WithExpander([&entry](TZipExpander &expander) { expander.UnZipFile(entry); });
}
