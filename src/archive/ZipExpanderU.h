#pragma once
// Expands the ZIP archives of the configuration document where they lie, and
// stages the new program copies that a self-update brought beside Haulkit.
//
// Use:
//   TZipExpander expander(config);
//   expander.OnProgress = [](TZipExpander *, int32_t total, int32_t done) { ... };
//   expander.UnZipFile(fileInfo);   // or UnzipFiles() / UnzipSelfFiles()
// An archive that fails three attempts is deleted and EAppException 6006 is
// raised (6008 when it cannot be deleted either).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/DownloaderConfigU.h"

class TZipExpander;
class TZipReader;

// Progress: the archive's number of entries and the 1-based position of the
// entry just written.
using TUnzipEvent = std::function<void(TZipExpander *Sender, int32_t total, int32_t done)>;

class TZipExpander {
public:
  explicit TZipExpander(const TDownloaderConfig &config);
  TZipExpander(const TZipExpander &) = delete;
  TZipExpander &operator=(const TZipExpander &) = delete;

  // Every archive of the file list, in document order.
  void UnzipFiles();
  // The archive of one file entry (nothing unless its UnzipMode is set).
  void UnZipFile(const TFileInfo &finfo);
  // The downloaded program archives of the self-update list, each staged as
  // the pending copy "<name>__<program suffix>" beside the running program.
  void UnzipSelfFiles();

  // Extracts the entry called `entryName` into `folder` under its own file
  // name, creating no subfolders. Raises EZipError when there is no such
  // entry, and the archive's or the file system's errors.
  static void ExtractEntry(const std::string &archivePath, const std::string &entryName,
                           const std::string &folder);

  TUnzipEvent OnProgress;


private:
  void ExpandArchive(const std::string &archivePath, const std::string &targetFolder, unsigned firstPauseMs);
  bool TryExpand(const std::string &archivePath, const std::string &targetFolder);
  void ExtractAllEntries(TZipReader &archive, const std::string &targetFolder);
  std::string ArchivePath(const std::string &folder, const TFileInfo &finfo) const;
  void EnsureAppFolder() const;

  const TDownloaderConfig &FConfig;
  std::vector<char> FBuffer;
};
