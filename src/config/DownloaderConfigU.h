#pragma once
// The configuration document in memory: settings, the application's files
// and the files of a newer Haulkit. Immutable once constructed.
//
// Use:
//   TDownloaderConfig config(localCopyPath, cmdParams.Replace());
//       // raises platform::EXmlDomError (a missing, unreadable or malformed
//       // document, one larger than kMaxConfigDocumentBytes, or a value
//       // element that holds more than one text)
//   for (const TFileInfo &file : config.FileList()) ...      // document order
//   for (const TFileInfo &file : config.SelfUpdList()) ...
//   config.ZipFileCount();          // FileList entries with UnzipMode
//   config.GetAppFolder();          // absolute folder, or program folder + "."
//   path::Join(config.GetAppFolder(), config.GetAppExePath());
//   config.GetAppSize();            // raises EConvertError when not an integer
//   config.GetRetryCount();         // 2 unless ErrorRetry is an integer
// Entries are borrowed by reference and live as long as the configuration.
// Paths from the document (LocalPath, CheckFile, StartApp and the folders)
// come back in this platform's separators; URLs and other values as written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"
#include "config/ReplaceInfoU.h"

namespace platform {
struct XmlNode;
}

// The largest configuration document read or downloaded: many times what
// the largest application needs (some 200 bytes per file entry), and small
// enough that reading it stays far from the memory of a 32-bit process.
constexpr int64_t kMaxConfigDocumentBytes = 32ll * 1024 * 1024;

struct TConfigKeyValue {
  std::string Key;
  std::string Value;
};

// One version-check rule of an archive.
struct TVerCheck {
  std::string PCVerFile; // INI file recording the installed version (substituted)
  std::string PCVerSection;
  std::string PCVerEntry;
  bool PCVerUpdate = false; // write the archive's version there after expanding
};

// One file of the application or of a newer Haulkit.
class TFileInfo {
public:
  std::string URL;       // absolute, or relative to the base address (substituted)
  std::string LocalPath; // relative to the application or work folder (substituted)
  bool UpdateOnly = false;
  bool UnzipMode = false;
  std::string HashValue; // Base64 SHA-256, empty when not checked
  std::vector<TVerCheck> VerCheckList;
};

class TDownloaderConfig {
public:
  // Loads the document at fileName with the substitution list "from=to;...".
  TDownloaderConfig(const std::string &fileName, const std::string &replace);
  // The same for a document already parsed (its document element).
  TDownloaderConfig(const platform::XmlNode &root, const std::string &replace);
  virtual ~TDownloaderConfig() = default;
  TDownloaderConfig(const TDownloaderConfig &) = delete;
  TDownloaderConfig &operator=(const TDownloaderConfig &) = delete;

  const std::vector<TFileInfo> &FileList() const { return FFileLst; }
  const std::vector<TFileInfo> &SelfUpdList() const { return FSelfUpdList; }
  int32_t ZipFileCount() const { return FZipFileCount; }

  // Every getter looks its setting up anew; substituted ones substitute anew.
  std::string GetAppExePath() const;     // "StartApp", substituted; empty when absent
  std::string GetAppParams() const;      // "StartAppParams", substituted
  int64_t GetAppSize() const;            // "AppSize"; EConvertError unless an integer
  std::string GetAppFolder() const;      // "AppFolder", resolved against the program folder
  std::string GetDownloadFolder() const; // "WorkFolder", resolved the same way
  std::string GetSplashOption() const;   // "ShowSplash", or "Always"
  std::string GetImageUrl() const;       // "ImageURL", raw
  int32_t GetRetryCount() const;         // "ErrorRetry", or 2

private:
  std::string GetInfoValue(std::string_view key) const;
  std::string GetFolder(std::string_view key) const;
  std::string ReplaceText(const std::string &value) const;
  // ReplaceText of a path: the document's text and the substitution list's
  // read with "\" as a separator, before the system's folders and variables
  // are put in (those are taken as the system spells them).
  std::string ReplacePathText(const std::string &value) const;
  std::string ApplyReplaceInfos(const std::string &value) const;
  std::string ExpandPlaceholders(const std::string &text) const;
  void ReadInfoList(const platform::XmlNode &root);
  void ReadFileList(const platform::XmlNode &root);
  void ReadSelfUpdateList(const platform::XmlNode &root);
  TFileInfo ReadFileInfo(const platform::XmlNode &entry) const;

  std::vector<TConfigKeyValue> FInfoLst;
  std::vector<TFileInfo> FFileLst;
  std::vector<TFileInfo> FSelfUpdList;
  std::vector<TReplaceInfo> FReplaceInfos;
  int32_t FZipFileCount = 0;
};
