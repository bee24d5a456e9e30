#pragma once
// One update run of the downloader: fetch the document and the splash
// picture, then either the self-update list or the file list, with the
// progress accounting for the splash window and one error box on failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/FileDownLoaderU.h"

class TCmdParams;
class TDownloaderConfig;
class TExpansionJournal;
class TFileInfo;
class TSplashWindow;
class TZipExpander;
struct TVerCheck;

class TAppController {
public:
  // With the process's command line as main has it: args[0] is the program
  // file, the arguments follow.
  explicit TAppController(const std::vector<std::string> &args);
  virtual ~TAppController();
  TAppController(const TAppController &) = delete;
  TAppController &operator=(const TAppController &) = delete;

  // The whole run; true when it completed, false when an error was shown.
  bool Main();

  bool SelfUpdate() const { return FSelfUpdate; }
  const TDownloadEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TDownloadEvent handler) { FOnProgress = std::move(handler); }
  const TStartEvent &OnStart() const { return FOnStart; }
  void SetOnStart(TStartEvent handler) { FOnStart = std::move(handler); }

  // The splash window once Main has created it.
  TSplashWindow *Window() const { return FWindow.get(); }
  // Sees every value reported to the window, and every file announced
  // (tests and tools watch the run through these).
  TDownloadEvent ProgressObserver;
  TStartEvent StartObserver;

private:
  void FetchConfig();
  std::string FetchSplashImage();
  bool RunSelfUpdate();
  // False, with a note on standard error, when the programs' folder refuses
  // the new builds.
  bool ProgramFolderTakesNewBuilds();
  void RunUpdate();
  bool FetchFile(const TFileInfo &entry, bool selfUpdate);
  void HandleDownloadProgress(void *sender, int64_t value);
  void HandleUnzipProgress(void *sender, int32_t total, int32_t done);
  void ExpandSelfUpdateArchives();
  void ExpandAllArchives();
  // A changed archive with version checks is expanded only when its stamp
  // is newer than every installed version; the installed stamp beside it is
  // kept through the expansion, and the version is recorded where asked.
  void ExpandWithVersionCheck(const TFileInfo &entry);
  std::string ExtractArchiveStamp(const std::string &localPath);
  std::string ReadArchiveVersion(const std::string &stampPath);
  std::string ReadInstalledVersion(const TVerCheck &check);
  bool IsArchiveNotNewer(const std::string &archiveVersion, const std::string &installedVersion);
  void BackupStampFile(const TFileInfo &entry);
  void RestoreStampFile(const TFileInfo &entry);
  std::string GetStampFilePath(const TFileInfo &entry);
  void WriteInstalledVersion(const TVerCheck &check, const std::string &version);
  // The archive's expansion journal (loader/ExpansionJournal.h): the marker
  // beside it from its placement until its expansion has ended.
  TExpansionJournal Journal(const TFileInfo &entry) const;
  // Finishes, with the stamp operations above, what a killed run left of the
  // archive's expansion. True when the archive still waits for its expansion.
  bool SettlePendingExpansion(const TFileInfo &entry);
  std::string GetStampBackupPath(const TFileInfo &entry);
  // Runs the action on a fresh expander whose progress feeds the bar.
  void WithExpander(const std::function<void(TZipExpander &)> &action);
  void AddDownloadShare(int64_t bytes);
  void AddArchiveShare(double fraction);
  void Report();

  std::unique_ptr<TSplashWindow> FWindow;
  std::unique_ptr<TCmdParams> FCmdParams;
  std::unique_ptr<TDownloaderConfig> FConfig;
  std::unique_ptr<TFileDownLoader> FDownLoader;
  std::string FCurrentFile;
  int64_t FTotalAppLength = 0;
  double FProgressRate = 0;
  bool FSelfUpdate = false;
  TDownloadEvent FOnProgress;
  TStartEvent FOnStart;
};

// Joins the base address and a relative one with exactly one "/" at the seam;
// an address that begins with "http://" or "https://" stands alone.
std::string JoinUrl(std::string_view base, std::string_view relative);
// The splash picture's file name in the temporary folder: the document's
// relative address as it stands, or the last path segment of an absolute one.
std::string SplashLocalName(std::string_view image);
// Creates the folder that holds the path, with every missing parent.
void EnsureFolderOf(const std::string &path);
// The file's size from its directory entry, whatever its attributes; -1 when absent.
int64_t GetLocalFileSize(const std::string &path);
// The percentage as reported: rounded to the nearest integer, halves to even.
int64_t RoundProgress(double rate);
