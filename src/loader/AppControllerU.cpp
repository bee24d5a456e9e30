#include "loader/AppControllerU.h"

#include <cmath>
#include <new>

#include "archive/ZipExpanderU.h"
#include "base/Path.h"
#include "base/TextUtf.h"
#include "common/aaVer.h"
#include "common/ssIniFil.h"
#include "config/DownloaderConfigU.h"
#include "config/FolderU.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/PathRules.h"
#include "loader/CmdParamsU.h"
#include "loader/EAppExceptionU.h"
#include "loader/ExpansionJournal.h"
#include "loader/SignedDocument.h"
#include "loader/SplashWindowU.h"
#include "transfer/TrustedKeys.h"
#include "Utils/Util.FileOpsU.h"
#include "Utils/Util.MessageDlgU.h"

namespace {

constexpr int32_t kOtherErrorCode = 6009;
const char *const kOutOfMemoryText = "メモリが不足しているため、処理を続けられません。";

const char *const kDefaultInstalledVersion = "2000年01月版";
const char *const kStampSection = "INFO";
const char *const kStampKey = "Version";
const char *const kText6007 = "ZIPファイルの版数情報の取得に失敗しました。";
const char *const kText6011 = "版数情報の文字をシステムの文字コード (";
const char *const kText6011Tail = ") で読み取れません。";
// Written to standard error when the programs' own folder takes no new
// files: their update is left out, the application's goes on.
const char *const kSelfUpdateSkippedText =
    "[Haulo] プログラムのフォルダーに書き込めないため、プログラム自身の更新を行わずに続けます。";
constexpr int32_t kStampDeleteRetries = 3;


// A version text whose bytes are no text in the system's code page: read
// anyway it would count as no version, and the archive would be passed over
// without a word.
[[noreturn]] void RaiseUndecodableVersion(const std::string &where) {
  throw EAppException(std::string(kText6011) + platform::AnsiCodePageName() + kText6011Tail + "\r\n\r\n" + where,
                      6011);
}

} // namespace

std::string JoinUrl(std::string_view base, std::string_view relative) {
  if (relative.starts_with("http://") || relative.starts_with("https://")) return std::string(relative);
  const bool baseSlash = !base.empty() && base.back() == '/';
  const bool relSlash = !relative.empty() && relative.front() == '/';
  if (baseSlash && relSlash) return std::string(base) + std::string(relative.substr(1));
  if (baseSlash != relSlash) return std::string(base) + std::string(relative);
  return std::string(base) + "/" + std::string(relative);
}

std::string SplashLocalName(std::string_view image) {
  if (!image.starts_with("http://") && !image.starts_with("https://")) return std::string(image);
  // An absolute address keeps only the last segment of its path: the scheme
  // and host are no file name.
  const std::string_view path = image.substr(0, image.find_first_of("?#"));
  const size_t slash = path.find_last_of('/');
  return std::string(path.substr(slash + 1));
}

void EnsureFolderOf(const std::string &path) {
  const std::string folder = path::DirectoryOf(path);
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
  } catch (const std::bad_alloc &) {
    // What held the memory is gone with the unwinding: the box can be shown.
    TMessageDlg::ShowError_Ok(kOutOfMemoryText, kOtherErrorCode);
  }
  return false;
}

void TAppController::FetchConfig() {
  const std::string url = JoinUrl(FCmdParams->Url(), FCmdParams->ConfigFile());
  // The name comes from the starter's link, read there as a document's path.
  const std::string localPath = path::Join(GetUserTempFolder(), path::FromDocument(FCmdParams->ConfigFile()));
  // The defaults, with the document's limit: an endless answer ends there.
  TDownloadOption option;
  option.FMaxSize = kMaxConfigDocumentBytes;
  // With keys trusted, only a document whose signature passed is put there.
  const auto keys = LoadTrustedKeys();
  if (keys)
    FetchSignedDocument(*FDownLoader, url, localPath, path::FileName(localPath), *keys, option);
  else
    FDownLoader->DownloadFile(url, localPath, &option, false);
  FConfig = std::make_unique<TDownloaderConfig>(localPath, FCmdParams->Replace());
  if (keys) RequirePinnedFiles(*FConfig, url);
}

std::string TAppController::FetchSplashImage() {
  const std::string image = FConfig->GetImageUrl();
  // A document without a picture gets the window without one, rather than a
  // download of the base address itself.
  if (image.empty()) return {};
  const std::string url = JoinUrl(FCmdParams->Url(), image);
  const std::string localPath = path::Join(GetUserTempFolder(), path::FromDocument(SplashLocalName(image)));
  TDownloadOption option;
  option.FUpdateOnly = true;
  FDownLoader->DownloadFile(url, localPath, &option, false);
  return localPath;
}

bool TAppController::RunSelfUpdate() {
  FTotalAppLength = FConfig->GetAppSize();
  FProgressRate = 0;
  FDownLoader->SetOnProgress([this](void *sender, int64_t value) { HandleDownloadProgress(sender, value); });
  if (!FConfig->SelfUpdList().empty() && !ProgramFolderTakesNewBuilds()) return false;
  bool any = false;
  for (const auto &entry : FConfig->SelfUpdList())
    if (FetchFile(entry, true)) any = true;
  if (any) ExpandSelfUpdateArchives();
  return any;
}

bool TAppController::ProgramFolderTakesNewBuilds() {
  // The new builds are staged beside the running program. Programs kept
  // where the user cannot write (so that they are not updated) still update
  // and start the application.
  const std::string folder = GetProgramFolder();
  const uint32_t code = platform::CheckFolderTakesFiles(folder);
  if (code == 0) return true;
  if (!platform::IsWriteRefusal(code)) platform::CheckOS(code, folder);
  platform::WriteConsoleText(platform::ConsoleStream::Err, std::string(kSelfUpdateSkippedText) + "\n" + folder +
                                                                ": " + platform::SysErrorMessage(code) + "\n");
  return false;
}

void TAppController::RunUpdate() {
  if (FOnProgress) FOnProgress(this, 0);
  FTotalAppLength = FConfig->GetAppSize();
  FProgressRate = 0;
  FDownLoader->SetOnProgress([this](void *sender, int64_t value) { HandleDownloadProgress(sender, value); });
  for (const auto &entry : FConfig->FileList()) {
    // An archive whose expansion a killed run left unfinished is expanded
    // again even when the server reports it unchanged.
    const bool pending = entry.UnzipMode && SettlePendingExpansion(entry);
    if (FetchFile(entry, false)) {
      if (entry.UnzipMode) ExpandWithVersionCheck(entry);
      continue;
    }
    if (FOnProgress) {
      // A 304 for a file that is not there (a server ignoring the request's
      // terms) counts nothing rather than taking the bar back by the -1.
      const int64_t size = GetLocalFileSize(ResolvePath(FConfig->GetAppFolder(), entry.LocalPath));
      AddDownloadShare(size > 0 ? size : 0);
      Report();
    }
    if (pending) {
      ExpandWithVersionCheck(entry);
    } else if (entry.UnzipMode && FOnProgress) {
      AddArchiveShare(1.0);
      Report();
    }
  }
  if (FOnProgress) FOnProgress(this, 100);
  if (!platform::FileExists(path::Join(FConfig->GetAppFolder(), FConfig->GetAppExePath()))) {
    FProgressRate = 65;
    ExpandAllArchives();
  }
}

bool TAppController::FetchFile(const TFileInfo &entry, bool selfUpdate) {
  FCurrentFile = entry.LocalPath;
  if (FOnStart) FOnStart(this, FCurrentFile);
  const std::string url = JoinUrl(FCmdParams->Url(), entry.URL);
  const std::string fileName = path::FileName(FCurrentFile);
  const std::string workPath = path::Join(FConfig->GetDownloadFolder(), fileName);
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
    const std::string program = platform::InstalledProgramStem(FCmdParams->MyFolder(), path::Stem(fileName));
    option.FTrueAppPath = path::Join(FCmdParams->MyFolder(), program + platform::ProgramFileSuffix());
  } else if (entry.UnzipMode) {
    option.FBeforePlace = [this, &entry] { Journal(entry).MarkPlaced(); };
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
  const TExpansionJournal journal = Journal(entry);
  if (entry.VerCheckList.empty()) {
    WithExpander([&entry](TZipExpander &expander) { expander.UnZipFile(entry); });
    journal.Complete();
    return;
  }
  std::string archiveVersion;
  try {
    archiveVersion = ReadArchiveVersion(ExtractArchiveStamp(entry.LocalPath));
  } catch (const EssIniTextError &) {
    // The archive stays marked as waiting for its expansion: the next run
    // reads its stamp again, whatever the server says of the archive.
    RaiseUndecodableVersion(ResolvePath(FConfig->GetAppFolder(), entry.LocalPath) + ": " +
                            path::ChangeExtension(path::FileName(entry.LocalPath), ".VER"));
  }
  if (archiveVersion.empty()) {
    // The archive stays as it is, unexpanded; a new copy on the server is
    // what mends it.
    journal.Complete();
    throw EAppException(kText6007, 6007);
  }
  bool notNewer = false;
  for (const TVerCheck &check : entry.VerCheckList)
    if (IsArchiveNotNewer(archiveVersion, ReadInstalledVersion(check))) notNewer = true;
  if (notNewer) {
    journal.Complete();
    return;
  }
  const bool stampKept = platform::FileExists(GetStampFilePath(entry));
  journal.WriteStage(TExpansionStage::Backup, stampKept);
  BackupStampFile(entry);
  journal.WriteStage(TExpansionStage::Expanding, stampKept);
  try {
    WithExpander([&entry](TZipExpander &expander) { expander.UnZipFile(entry); });
    // The expansion wrote the archive's own stamp beside it.
    const std::string stamp = GetStampFilePath(entry);
    if (platform::FileExists(stamp)) DeleteFileWithRetry(stamp, kStampDeleteRetries);
  } catch (...) {
    RestoreStampFile(entry);
    throw;
  }
  RestoreStampFile(entry);
  journal.WriteStage(TExpansionStage::Expanded, stampKept, archiveVersion);
  for (const TVerCheck &check : entry.VerCheckList)
    if (check.PCVerUpdate) WriteInstalledVersion(check, archiveVersion);
  journal.Complete();
}

std::string TAppController::ExtractArchiveStamp(const std::string &localPath) {
  std::string result;
  const std::string workFolder = FConfig->GetDownloadFolder();
  const std::string stampPath = path::ChangeExtension(path::Join(workFolder, path::FileName(localPath)), ".VER");
  for (const TFileInfo &file : FConfig->FileList()) {
    if (!file.UnzipMode || !SameTextAscii(file.LocalPath, localPath)) continue;
    if (platform::FileExists(stampPath)) {
      platform::SetFileReadOnly(stampPath, false);
      DeleteFileWithRetry(stampPath, kStampDeleteRetries);
    }
    if (!platform::DirectoryExists(workFolder)) platform::CheckOS(platform::CreateFolderTree(workFolder), workFolder);
    try {
      TZipExpander::ExtractEntry(ResolvePath(FConfig->GetAppFolder(), localPath), path::FileName(stampPath), workFolder);
      if (platform::FileExists(stampPath)) result = stampPath;
    } catch (const std::exception &) {
      // No stamp to read: the caller reports the archive as without one.
    }
  }
  return result;
}

std::string TAppController::ReadArchiveVersion(const std::string &stampPath) {
  std::string result;
  if (stampPath.empty() || !platform::FileExists(stampPath)) return result;
  auto removeStamp = [&stampPath] {
    try {
      platform::SetFileReadOnly(stampPath, false);
      DeleteFileWithRetry(stampPath, kStampDeleteRetries);
    } catch (const std::exception &) {
      // A copy left in the work folder is replaced by the next check.
    }
  };
  try {
    TssIniFile ini(stampPath, false);
    result = ini.ReadString(kStampSection, kStampKey, "");
  } catch (...) {
    removeStamp();
    throw;
  }
  removeStamp();
  return result;
}

std::string TAppController::ReadInstalledVersion(const TVerCheck &check) {
  std::string result = kDefaultInstalledVersion;
  if (platform::FileExists(check.PCVerFile)) {
    TssIniFile ini(check.PCVerFile, false);
    try {
      result = ini.ReadString(check.PCVerSection, check.PCVerEntry, kDefaultInstalledVersion);
    } catch (const EssIniTextError &) {
      RaiseUndecodableVersion(check.PCVerFile);
    }
  }
  return result;
}

bool TAppController::IsArchiveNotNewer(const std::string &archiveVersion, const std::string &installedVersion) {
  const TaaVersion archive = TaaVersion::CreateFromVersionString(archiveVersion);
  const TaaVersion installed = TaaVersion::CreateFromVersionString(installedVersion);
  return archive.Compare(installed) <= 0;
}

std::string TAppController::GetStampFilePath(const TFileInfo &entry) {
  return path::ChangeExtension(ResolvePath(FConfig->GetAppFolder(), entry.LocalPath), ".VER");
}

std::string TAppController::GetStampBackupPath(const TFileInfo &entry) {
  return path::ChangeExtension(GetStampFilePath(entry), "._bak_");
}

void TAppController::BackupStampFile(const TFileInfo &entry) {
  try {
    const std::string stamp = GetStampFilePath(entry);
    if (platform::FileExists(stamp)) CopyFileWithRetry(stamp, GetStampBackupPath(entry));
  } catch (const std::exception &) {
    // The expansion goes on without the copy.
  }
}

void TAppController::RestoreStampFile(const TFileInfo &entry) {
  try {
    const std::string backup = GetStampBackupPath(entry);
    if (!platform::FileExists(backup)) return;
    CopyFileWithRetry(backup, GetStampFilePath(entry));
    DeleteFileWithRetry(backup, kStampDeleteRetries);
  } catch (const std::exception &) {
    // The backup stays for the next expansion of the archive.
  }
}

void TAppController::WriteInstalledVersion(const TVerCheck &check, const std::string &version) {
  RefuseTrustedKeysTarget(check.PCVerFile);
  TssIniFile ini(check.PCVerFile, false);
  ini.WriteString(check.PCVerSection, check.PCVerEntry, version);
  ini.UpdateFile();
}

TExpansionJournal TAppController::Journal(const TFileInfo &entry) const {
  return TExpansionJournal(ResolvePath(FConfig->GetAppFolder(), entry.LocalPath));
}

bool TAppController::SettlePendingExpansion(const TFileInfo &entry) {
  TExpansionRecovery recovery;
  recovery.RecordVersion = [this, &entry](const std::string &version) {
    for (const TVerCheck &check : entry.VerCheckList)
      if (check.PCVerUpdate) WriteInstalledVersion(check, version);
  };
  recovery.DropStampBackup = [this, &entry] { DeleteFileWithRetry(GetStampBackupPath(entry), kStampDeleteRetries); };
  recovery.RestoreStamp = [this, &entry] { RestoreStampFile(entry); };
  recovery.RemoveStamp = [this, &entry] {
    const std::string stamp = GetStampFilePath(entry);
    if (platform::FileExists(stamp)) DeleteFileWithRetry(stamp, kStampDeleteRetries);
  };
  return Journal(entry).SettlePending(recovery);
}
