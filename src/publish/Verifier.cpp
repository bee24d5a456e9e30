/*
 * Walks a release folder from its document to the files the document names and collects problems,
 * warnings and notes. Run settles the document first and returns early when it cannot be read;
 * then come the file and self-update lists, AppSize, the splash picture and the signed statement.
 * Relative addresses go through FileOf, which decodes them, records the name and refuses a path
 * that leads out through a link. The recorded names are shared state that NoteUnnamedFiles reads,
 * so that step has to come last. An Exception raised by one entry becomes a problem line, and the
 * entries after it are still checked.
 */
#include "publish/Verifier.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "base/Path.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/WholeFile.h"
#include "publish/ArchiveReading.h"
#include "publish/DocumentCheck.h"
#include "publish/DocumentRules.h"
#include "publish/Release.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"
#include "publish/Signing.h"

namespace publish {

namespace {

// Serves a single Run, because Run moves the result out of the object. The options are held by
// reference and have to outlive it, as they do in VerifyRelease, where the object is a temporary
// within the call.
class Verifier {
public:
  explicit Verifier(const VerifyOptions &options)
      : O(options), FRoot(path::WithoutTrailingSeparators(path::Absolute(O.Folder))) {
    FDocument = O.Document.empty() ? ReleaseDocumentName(O.Folder) : O.Document;
  }

  VerifyResult Run() {
    // A web server follows links; what lies outside the folder is no file
    // of the release, and verify reads nothing through them.
    for (const LinkOut &link : LinksLeadingOut(FRoot))
      Problem(ShownName(link.Relative), "a link that leads out of the release folder (to " + ShownName(link.Target) +
                                           "): a web server would serve what it names; not read");
    const std::string docPath = path::Join(FRoot, path::FromDocument(FDocument));
    // Stands before the first access to the document, so that nothing outside the folder is read
    // through a link.
    if (!InsideThroughLinks(FRoot, docPath)) {
      Problem(FDocument, "leads out of the release folder through a link; not read");
      // R is a member, so a plain return would copy it; the move is written out at each exit.
      return std::move(R);
    }
    if (!platform::FileExists(docPath)) {
      Problem(FDocument, "no such file in " + O.Folder);
      return std::move(R);
    }
    // What the downloader would take without a word but is a mistake.
    const CheckResult check = CheckDocument(docPath, {O.Replace, O.Variables});
    for (const CheckFinding &finding : check.Findings)
      (finding.Warning ? R.Warnings : R.Problems).push_back(FormatFinding(FDocument, finding));
    // The findings are already in the lists at this point, so the early return loses none of them.
    if (!check.Readable) return std::move(R);
    std::unique_ptr<TDownloaderConfig> config;
    try {
      // Held by pointer so that the construction can stand inside the try while the object lives
      // on after it. It gets the same substitution list as the strict check above.
      config = std::make_unique<TDownloaderConfig>(docPath, O.Replace);
    } catch (const Exception &e) {
      Problem(FDocument, "the downloader cannot read it: " + e.Message());
      return std::move(R);
    }
    // The document and the folder's record are no entries of the lists. Without these two lines
    // NoteUnnamedFiles would report them as files that nothing names.
    FReferenced.insert(FoldCase(FDocument));
    FReferenced.insert(FoldCase(kManifestName));

    int64_t total = 0;
    // One entry without a known size, such as an absolute address or a missing file, makes the
    // total too small to compare, so AppSize is then left unchecked. With files of 100 and 250
    // bytes the total is 350 and AppSize has to be 350.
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
      // The size is dropped here: AppSize is compared with the file list alone, without the
      // self-update archives.
      CheckEntry(entry, true, size);
    }
    CheckAppSize(*config, total, allSized);
    CheckSplash(config->GetImageUrl());
    // Recorded whether or not a statement is there, and before NoteUnnamedFiles, so that the
    // statement is not noted as a file without an entry.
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
    // Recorded before the file is looked for, so a name that is refused below is not reported a
    // second time as unnamed. The folding has to be the same as in NoteUnnamedFiles, or the lookup
    // there would miss.
    FReferenced.insert(FoldCase(relative));
    const std::string file = path::Join(FRoot, path::FromDocument(relative));
    if (!InsideThroughLinks(FRoot, file)) {
      Problem(label, "the address names " + ShownName(relative) +
                         ", which leads out of the release folder through a link; not read");
      return {};
    }
    if (!platform::FileExists(file)) {
      Problem(label, "the address names no file of the folder (" + relative + ")");
      return {};
    }
    return file;
  }

  // `size` is filled in through the reference as soon as it is known, so an entry whose hash or
  // archive check throws afterwards still counts in the total. It stays -1 when no file was
  // reached.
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
      // Compared as exact text, so the document's value and FileHash have to use the same
      // notation.
      if (actual != entry.HashValue)
        Problem(label, "the Hash does not match the file (document " + entry.HashValue + ", file " + actual + ")");
    }
    if (entry.UnzipMode) CheckArchive(entry, file, selfUpdate);
  }

  // Goes by the entries as the expander reports them: first their names, then the program of a
  // self-update, then the version stamp. An archive that does not expand ends the check at once,
  // as there are no entries to judge.
  void CheckArchive(const TFileInfo &entry, const std::string &file, bool selfUpdate) {
    ++R.Archives;
    const std::string label = Label(entry);
    const ArchiveReading reading = ReadAsExpanderDoes(file);
    if (!reading.Expands) {
      Problem(label, (reading.NameRefused ? "the downloader cannot expand the archive (error 6006): "
                                          : "the archive cannot be read: ") +
                         reading.Failure);
      return;
    }
    std::vector<std::string> rootNames;
    for (const ExpandedEntry &e : reading.Entries) {
      if (e.Raw != e.Central)
        Problem(label, "the archive's entry " + ShownName(e.Central) + " is named " + ShownName(e.Raw) +
                           " in its local header, which the downloader goes by: other tools show another file "
                           "than the one installed");
      if (!IsUtf8Text(e.Raw))
        Problem(label, "the archive's entry " + ShownName(e.Raw) + " is not UTF-8: the downloader installs it as " +
                           ShownName(e.Relative));
      // Keeps the files that lie directly at the root; "bin/Tool.exe" has a folder in its name and
      // cannot count as the program below.
      if (!e.Folder && e.Relative.find('/') == std::string::npos) rootNames.push_back(e.Relative);
    }
    // The name comes from LocalPath and not from the URL, so an archive may have another name on
    // the server. A LocalPath of "Tool.zip" asks for the program "Tool" or "Tool.exe", in any
    // ASCII case, and for the stamp "Tool.VER".
    const std::string archiveName = path::FileName(path::FromDocument(entry.LocalPath));
    if (selfUpdate) {
      const std::string stem = path::Stem(archiveName);
      bool found = false;
      for (const std::string &name : rootNames)
        found = found || SameTextAscii(name, stem) || SameTextAscii(name, stem + std::string(document::kWindowsProgramSuffix));
      if (!found)
        Problem(label, "the self-update archive holds no program " + stem + ".exe or " + stem +
                           " at its root, so nothing would be staged");
    }
    if (!entry.VerCheckList.empty()) {
      const std::string stamp = StampNameOf(archiveName);
      const std::optional<std::string> bytes = ExtractAsDownloaderDoes(file, stamp);
      if (!bytes) {
        Problem(label, "the archive has version checks but no version stamp " + stamp +
                           " at its root: the downloader refuses it (error 6007)");
        return;
      }
      // The raw bytes are kept beside the UTF-8 text because DecodesInCodePage has to judge what
      // the file holds, which the converted text no longer shows.
      const std::optional<std::string> raw = IniRawValue(*bytes, "INFO", "Version");
      const std::string version = raw ? platform::AnsiToUtf8(*raw) : std::string();
      std::string why;
      // The order matters, since just the first match is reported: a missing version, then bytes
      // that do not decode, then a text that is no version. Undecodable bytes would otherwise be
      // blamed on the form of the version.
      if (version.empty())
        Problem(label, "the version stamp " + stamp + " has no [INFO] Version: the downloader refuses it (error 6007)");
      else if (!DecodesInCodePage(*raw))
        Problem(label, "the version stamp " + stamp + " cannot be read in this system's code page " +
                           platform::AnsiCodePageName() + ", so the downloader cannot tell its version");
      else if (!IsReleaseVersion(version, why))
        Problem(label, "the version stamp " + stamp + " holds \"" + version + "\", no release version (" + why +
                           "); read in this system's code page " + platform::AnsiCodePageName());
    }
  }

  void CheckAppSize(const TDownloaderConfig &config, int64_t total, bool allSized) {
    int64_t appSize = 0;
    try {
      appSize = config.GetAppSize();
    } catch (const Exception &) {
      return; // the strict check says so
    }
    // A total with gaps proves nothing about AppSize, so a mismatch counts only when the size of
    // every listed file is known.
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
    // An address that does not decode comes here as well, so that FileOf reports the reason. The
    // returned path is not needed: the call is made for the recorded name and the problem lines.
    FileOf(image, image);
  }

  void NoteUnnamedFiles() {
    // Trouble in listing the folder is dropped here; this step adds notes and no problems.
    Problems ignored;
    for (const std::string &file : ListFolderFiles(O.Folder, ignored))
      if (!FReferenced.count(FoldCase(file))) R.Notes.push_back(ShownName(file) + ": in the folder but named by no entry");
  }

  // Has to stay declared before FRoot: members are initialised in the order of declaration, and
  // FRoot is built from O.Folder.
  const VerifyOptions &O;
  const std::string FRoot;
  std::string FDocument;
  std::set<std::string> FReferenced;
  VerifyResult R;
};

} // namespace

// Takes the first usable "document " line of the record, so "document app.xml" gives "app.xml". A
// name with a folder in it or one that is not portable is passed over and the search goes on;
// without any usable line the default name is returned.
std::string ReleaseDocumentName(const std::string &folder) {
  const std::string root = path::WithoutTrailingSeparators(path::Absolute(folder));
  const std::string record = path::Join(root, kManifestName);
  if (InsideThroughLinks(root, record) && platform::FileExists(record)) {
    std::istringstream in(platform::ReadWholeFile(record));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("document ", 0) != 0) continue;
      // Only a file name of the folder itself counts.
      std::string name, why;
      // The 9 is the length of "document " with its blank. NormalizeRelativePath fills `name`,
      // which the two tests after it read, so it has to come first.
      if (NormalizeRelativePath(line.substr(9), name, why) && name.find('/') == std::string::npos &&
          IsPortablePath(name, why))
        return name;
    }
  }
  return kDefaultDocumentName;
}

VerifyResult VerifyRelease(const VerifyOptions &options) { return Verifier(options).Run(); }

} // namespace publish
