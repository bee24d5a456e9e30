#include "publish/Verifier.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "archive/ZipReader.h"
#include "base/Path.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "publish/DocumentCheck.h"
#include "publish/Release.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"
#include "publish/Signing.h"

namespace publish {

namespace {

struct ArchiveFacts {
  bool Readable = false;
  std::vector<std::string> Names;
};

class Verifier {
public:
  explicit Verifier(const VerifyOptions &options) : O(options) {
    FDocument = O.Document.empty() ? ReleaseDocumentName(O.Folder) : O.Document;
  }

  VerifyResult Run() {
    const std::string docPath = path::Join(O.Folder, FDocument);
    if (!platform::FileExists(docPath)) {
      Problem(FDocument, "no such file in " + O.Folder);
      return std::move(R);
    }
    // What the downloader would take without a word but is a mistake.
    const CheckResult check = CheckDocument(docPath, {O.Replace, O.Variables});
    for (const CheckFinding &finding : check.Findings)
      (finding.Warning ? R.Warnings : R.Problems).push_back(FormatFinding(FDocument, finding));
    if (!check.Readable) return std::move(R);
    std::unique_ptr<TDownloaderConfig> config;
    try {
      config = std::make_unique<TDownloaderConfig>(docPath, O.Replace);
    } catch (const Exception &e) {
      Problem(FDocument, "the downloader cannot read it: " + e.Message());
      return std::move(R);
    }
    FReferenced.insert(FoldCase(FDocument));
    FReferenced.insert(FoldCase(kManifestName));

    int64_t total = 0;
    bool allSized = true;
    for (const TFileInfo &entry : config->FileList()) {
      ++R.Files;
      int64_t size = -1;
      CheckEntry(entry, false, size);
      if (size < 0)
        allSized = false;
      else
        total += size;
    }
    for (const TFileInfo &entry : config->SelfUpdList()) {
      ++R.Files;
      int64_t size = -1;
      CheckEntry(entry, true, size);
    }
    CheckAppSize(*config, total, allSized);
    CheckSplash(config->GetImageUrl());
    FReferenced.insert(FoldCase(FDocument + std::string(signing::kStatementSuffix)));
    CheckStatement(O.Folder, FDocument, O.KeyFile, R.Problems, R.Notes);
    NoteUnnamedFiles();
    return std::move(R);
  }

private:
  void Problem(const std::string &where, const std::string &what) { R.Problems.push_back(where + ": " + what); }

  static std::string Label(const TFileInfo &entry) { return entry.URL.empty() ? "(no URL)" : entry.URL; }

  // The file an address names in the folder, or empty (the problem added).
  std::string FileOf(const std::string &url, const std::string &label) {
    std::string relative, why;
    if (!DecodeUrlPath(url, relative, why)) {
      Problem(label, why);
      return {};
    }
    FReferenced.insert(FoldCase(relative));
    const std::string file = path::Join(O.Folder, path::FromDocument(relative));
    if (!platform::FileExists(file)) {
      Problem(label, "the address names no file of the folder (" + relative + ")");
      return {};
    }
    return file;
  }

  void CheckEntry(const TFileInfo &entry, bool selfUpdate, int64_t &size) {
    try {
      CheckEntryFile(entry, selfUpdate, size);
    } catch (const Exception &e) {
      Problem(Label(entry), e.Message());
    }
  }

  void CheckEntryFile(const TFileInfo &entry, bool selfUpdate, int64_t &size) {
    // The document's own faults (no URL, LocalPath or Hash, a path that
    // leaves its folder) are the strict check's; here the files count.
    const std::string label = Label(entry);
    if (entry.URL.empty()) return;
    if (IsAbsoluteUrl(entry.URL)) {
      R.Notes.push_back(label + ": an absolute address, not in this folder; not checked");
      return;
    }
    const std::string file = FileOf(entry.URL, label);
    if (file.empty()) return;
    size = SizeOfFile(file);
    if (!entry.HashValue.empty()) {
      const std::string actual = FileHash(file);
      if (actual != entry.HashValue)
        Problem(label, "the Hash does not match the file (document " + entry.HashValue + ", file " + actual + ")");
    }
    if (entry.UnzipMode) CheckArchive(entry, file, selfUpdate);
  }

  void CheckArchive(const TFileInfo &entry, const std::string &file, bool selfUpdate) {
    ++R.Archives;
    const std::string label = Label(entry);
    try {
      TFileZipSource source(file);
      TZipReader zip(source);
      std::vector<char> buffer(64 * 1024);
      for (size_t i = 0; i < zip.Count(); ++i) {
        const std::string &name = zip.Entry(i).Name;
        std::string normal, why;
        std::string slashed = name;
        for (char &c : slashed)
          if (c == '\\') c = '/';
        const bool folder = !slashed.empty() && slashed.back() == '/';
        if (!NormalizeRelativePath(slashed, normal, why)) {
          Problem(label, "the archive's entry " + name + ": " + why);
          continue;
        }
        if (!IsPortablePath(normal, why)) Problem(label, "the archive's entry " + name + ": " + why);
        if (folder) continue;
        auto stream = zip.OpenEntry(i);
        while (stream->Read(buffer.data(), buffer.size()) != 0) {
        }
      }
      const std::string archiveName = path::FileName(entry.LocalPath);
      if (selfUpdate) {
        const std::string stem = path::Stem(archiveName);
        if (!zip.IndexOf(stem + ".exe") && !zip.IndexOf(stem))
          Problem(label, "the self-update archive holds no program " + stem + ".exe or " + stem +
                             " at its root, so nothing would be staged");
      }
      if (!entry.VerCheckList.empty()) {
        const std::string stamp = StampNameOf(archiveName);
        const auto index = zip.IndexOf(stamp);
        if (!index) {
          Problem(label, "the archive has version checks but no version stamp " + stamp +
                             " at its root: the downloader refuses it (error 6007)");
          return;
        }
        std::string bytes;
        auto stream = zip.OpenEntry(*index);
        for (size_t n; (n = stream->Read(buffer.data(), buffer.size())) != 0;) bytes.append(buffer.data(), n);
        const std::optional<std::string> version = IniValue(bytes, "INFO", "Version");
        std::string why;
        if (!version || version->empty())
          Problem(label, "the version stamp " + stamp + " has no [INFO] Version: the downloader refuses it (error 6007)");
        else if (!IsReleaseVersion(*version, why))
          Problem(label, "the version stamp " + stamp + " holds \"" + *version + "\", no release version (" + why +
                             "); read in this system's code page " + platform::AnsiCodePageName());
      }
    } catch (const Exception &e) {
      Problem(label, "the archive cannot be read: " + e.Message());
    }
  }

  void CheckAppSize(const TDownloaderConfig &config, int64_t total, bool allSized) {
    int64_t appSize = 0;
    try {
      appSize = config.GetAppSize();
    } catch (const Exception &) {
      return; // the strict check says so
    }
    if (allSized && appSize != total)
      Problem(FDocument, "AppSize is " + std::to_string(appSize) + " but the files of the list hold " +
                             std::to_string(total) + " bytes");
  }

  void CheckSplash(const std::string &image) {
    if (image.empty()) return;
    if (IsAbsoluteUrl(image)) {
      R.Notes.push_back(image + ": the splash picture has an absolute address, not in this folder; not checked");
      return;
    }
    std::string relative, why;
    // A name with folders is the strict check's.
    if (DecodeUrlPath(image, relative, why) && relative.find('/') != std::string::npos) return;
    FileOf(image, image);
  }

  void NoteUnnamedFiles() {
    Problems ignored;
    for (const std::string &file : ListFolderFiles(O.Folder, ignored))
      if (!FReferenced.count(FoldCase(file))) R.Notes.push_back(file + ": in the folder but named by no entry");
  }

  const VerifyOptions &O;
  std::string FDocument;
  std::set<std::string> FReferenced;
  VerifyResult R;
};

} // namespace

std::string ReleaseDocumentName(const std::string &folder) {
  const std::string record = path::Join(folder, kManifestName);
  if (platform::FileExists(record)) {
    std::istringstream in(ReadWholeFile(record));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("document ", 0) != 0) continue;
      // Only a file name of the folder itself counts.
      std::string name, why;
      if (NormalizeRelativePath(line.substr(9), name, why) && name.find('/') == std::string::npos &&
          IsPortablePath(name, why))
        return name;
    }
  }
  return kDefaultDocumentName;
}

VerifyResult VerifyRelease(const VerifyOptions &options) { return Verifier(options).Run(); }

} // namespace publish
