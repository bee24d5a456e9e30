/*
 * Works out what one run of the downloader would do with a release folder and tells it as lines of
 * text. Run reads the document, judges the self-update list, then the file list, then whether
 * StartApp would exist, and closes with a summary. The steps add their lines and counts to one
 * shared result. A failure sets FStopped, which the loops and later steps look at, so nothing
 * after it is planned. What the file list would leave in the application folder is collected on
 * the way for the StartApp step.
 */
#include "publish/DryRun.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/Path.h"
#include "common/aaVer.h"
#include "config/DownloaderConfigU.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/WholeFile.h"
#include "publish/ArchiveReading.h"
#include "publish/DocumentRules.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"
#include "publish/Verifier.h"

namespace publish {

namespace {

// Pads but never cuts: with a width of 7, "fetch" gets two blanks and "expand" one, while a longer
// text stays whole.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string Plural(int64_t n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The server's copy of an entry: its file in the release folder.
struct ServerFile {
  std::string Path;
  Seconds Time{};
  int64_t Size = 0;
};

// Good for one Run only: the result is moved out at its end and FStopped is not reset. The options
// are held by reference and must outlive the planner.
class Planner {
public:
  explicit Planner(const DryRunOptions &options)
      : O(options), FRoot(path::WithoutTrailingSeparators(path::Absolute(O.Folder))) {
    FDocument = O.Document.empty() ? ReleaseDocumentName(O.Folder) : O.Document;
  }

  DryRunResult Run() {
    const std::string docPath = path::Join(FRoot, path::FromDocument(FDocument));
    // Asked before FileExists, so a document reached through a link out of the folder is refused
    // whether or not it exists.
    if (!InsideThroughLinks(FRoot, docPath))
      throw Exception(docPath + ": leads out of the release folder through a link; not read");
    if (!platform::FileExists(docPath)) throw Exception(docPath + ": no such document");
    // Must live until the StartApp step is done, because `archives` and FArchiveCopies hold the
    // addresses of its file entries.
    TDownloaderConfig config(docPath, O.Replace);
    const std::string installed = O.Installed.empty() ? config.GetAppFolder() : O.Installed;
    Say("fetch", FDocument, "the document is fetched whole in every run");

    // SelfUpdate has to run before FStopped is read, since it may set it. It can return true and
    // still have failed on a later entry; the run then does not reach the staging message. The
    // file list is judged in either case unless stopped, as the second run would work through it.
    if (SelfUpdate(config) && !FStopped) {
      Say("", "", "the run stages the new programs and ends with exit code 9; the starter puts them in place and "
                  "runs the downloader again, which then works through the file list below");
    }

    // What the run writes into the application folder.
    std::set<std::string> present;
    // Takes every archive of the list, fetched or kept, because the last step expands them all
    // again.
    std::vector<const TFileInfo *> archives;
    for (const TFileInfo &entry : config.FileList()) {
      if (FStopped) break;
      FileEntry(entry, installed, present);
      if (entry.UnzipMode) archives.push_back(&entry);
    }
    const std::string start = config.GetAppExePath();
    if (!start.empty() && !FStopped) {
      std::string normal, why;
      const bool relative = NormalizeRelativePath(start, normal, why);
      // StartApp counts as there when it is on disk now or when the file list would bring it. The
      // second test works only for a path that normalizes as relative, since `present` holds
      // folded relative names; an absolute one is looked for on disk alone.
      const bool there = platform::FileExists(path::Resolve(installed, path::FromDocument(start))) ||
                         (relative && present.count(FoldCase(normal)) != 0);
      if (!there && !archives.empty()) {
        Say("expand", "(every archive)", "StartApp " + start + " is still missing after the file list, so every "
                                         "archive of the list is expanded again");
        ExpandEveryArchive(archives, installed);
      } else if (!there) {
        Warn(start, "StartApp names a file that is still missing after the run: the starter cannot start it");
      }
    }
    // Put into the lines directly, not through Say, so it has no action column.
    std::string summary = "summary: " + Plural(static_cast<int64_t>(R.Fetched), "file", "files") + " fetched, " +
                          Plural(R.FetchedBytes, "byte", "bytes") + "; " +
                          Plural(static_cast<int64_t>(R.Expanded), "archive expands", "archives expand");
    if (R.Fetched == 0) summary += " (every file is answered \"not modified\")";
    if (R.Warnings > 0) summary += "; " + Plural(static_cast<int64_t>(R.Warnings), "warning", "warnings");
    if (FStopped) summary += "; the run ends with exit code 1 at the failure above";
    R.Lines.push_back(summary);
    // R is a member, so a plain return would copy it; the move hands the lines over.
    return std::move(R);
  }

private:
  // An empty action still takes the seven columns, which sets a remark under the line before it.
  // An empty label drops its two blanks as well.
  void Say(const std::string &action, const std::string &label, const std::string &detail) {
    std::string line = Padded(action, 7);
    if (!label.empty()) line += label + "  ";
    R.Lines.push_back(line + detail);
  }
  void Warn(const std::string &label, const std::string &detail) {
    ++R.Warnings;
    Say("warn", label, detail);
  }

  // False means the entry cannot be judged further, for one of two reasons: a warning, after which
  // the run goes on with the next entry, or a missing file, where Fail has stopped the run. `file`
  // is complete only when the answer is true.
  bool ServerCopy(const TFileInfo &entry, ServerFile &file) {
    if (IsAbsoluteUrl(entry.URL)) {
      Warn(entry.LocalPath, "the address " + entry.URL + " is not in this folder; not judged");
      return false;
    }
    std::string relative, why;
    if (!DecodeUrlPath(entry.URL, relative, why)) {
      Warn(entry.LocalPath, "the address " + entry.URL + ": " + why);
      return false;
    }
    file.Path = path::Join(FRoot, path::FromDocument(relative));
    // Comes before the existence test and before time and size are read, so a copy outside the
    // release folder is not looked at.
    if (!InsideThroughLinks(FRoot, file.Path)) {
      Warn(entry.LocalPath, "the server's copy " + ShownName(relative) +
                                " leads out of the release folder through a link; not read, not judged");
      return false;
    }
    if (!platform::FileExists(file.Path)) {
      Fail(entry.LocalPath, "the server has no " + relative + ": the run stops here (404)");
      return false;
    }
    file.Time = FileTimeOf(file.Path);
    file.Size = SizeOfFile(file.Path);
    return true;
  }

  // Whether a conditional request for a copy of this time is answered with the file.
  bool Sends(Seconds server, Seconds local) const { return O.ExactTimes ? server != local : server > local; }

  std::string Times(Seconds server, Seconds local) const {
    return "server " + TimeText(server) + ", installed " + TimeText(local);
  }

  // Decides between fetch and keep in this order: a missing file is fetched, then one with
  // UpdateOnly off, and only then do the times count. `present` gains the names the entry would
  // leave in the application folder.
  void FileEntry(const TFileInfo &entry, const std::string &installed, std::set<std::string> &present) {
    std::string normal, why;
    const bool relative = NormalizeRelativePath(entry.LocalPath, normal, why);
    const std::string local = path::Resolve(installed, entry.LocalPath);
    const bool exists = platform::FileExists(local);
    // Entered before the server's copy is looked at, because a file already installed stays there
    // even when its entry cannot be judged.
    if (relative && exists) present.insert(FoldCase(normal));
    ServerFile server;
    if (!ServerCopy(entry, server)) return;

    std::string reason;
    bool fetch = true;
    if (!exists) {
      reason = "new";
    } else if (!entry.UpdateOnly) {
      reason = "UpdateOnly is off: fetched in every run";
    } else {
      const Seconds localTime = FileTimeOf(local);
      const int64_t localSize = SizeOfFile(local);
      // The cheap tests stand first: the installed file is hashed only when the sizes agree and
      // the document carries a hash.
      const bool same = localSize == server.Size && !entry.HashValue.empty() && FileHash(local) == entry.HashValue;
      // The times alone decide; `same` only picks the words. With a server time of 12:00 and an
      // installed one of 13:00 nothing is sent, but under ExactTimes the file is, even if its
      // bytes are equal.
      fetch = Sends(server.Time, localTime);
      if (fetch && same)
        reason = "same bytes, but the times differ (" + Times(server.Time, localTime) + ")";
      else if (fetch)
        reason = "changed (" +
                 (localSize != server.Size ? Plural(localSize, "byte", "bytes") + " installed"
                                           : std::string("other bytes of the same size")) +
                 "; " + Times(server.Time, localTime) + ")";
      else if (same)
        reason = "unchanged: answered \"not modified\"";
      else {
        Warn(entry.LocalPath, "differs from the release, but its time says it is current (" +
                                  Times(server.Time, localTime) + "): the downloader keeps it");
        return;
      }
    }
    if (!fetch) {
      Say("keep", entry.LocalPath, reason);
      // A kept archive is not expanded now, but its installed copy is noted in case StartApp turns
      // out to be missing.
      if (entry.UnzipMode) FArchiveCopies[&entry] = local;
      return;
    }
    ++R.Fetched;
    R.FetchedBytes += server.Size;
    if (relative) present.insert(FoldCase(normal));
    Say("fetch", entry.LocalPath, Plural(server.Size, "byte", "bytes") + ", " + reason);
    if (entry.UnzipMode) {
      // After the fetch the application folder would hold the server's bytes, so the server's file
      // stands for the local copy, both here and in a later expansion of every archive.
      FArchiveCopies[&entry] = server.Path;
      Expansion(entry, server.Path, local, normal, present);
    }
  }

  // A failure that ends the run: nothing after it happens.
  void Fail(const std::string &label, const std::string &detail) {
    // A failure counts as a warning too, so the summary of a stopped run always mentions at least
    // one.
    ++R.Warnings;
    FStopped = true;
    Say("fail", label, detail);
  }

  // Whether the expander writes every entry of the archive into the folder
  // the local copy lies in: the number of its entries, or nothing, the
  // failure told.
  std::optional<size_t> Expands(const std::string &label, const std::string &archive, const std::string &local,
                                const std::string &localPath, std::set<std::string> &present) {
    const ArchiveReading reading = ReadAsExpanderDoes(archive, path::DirectoryOf(local));
    if (!reading.Expands) {
      Fail(label, (reading.NameRefused ? "the downloader cannot expand the archive: " : "the archive cannot be read: ") +
                      reading.Failure + "; the run stops here (6006, the archive deleted)");
      return std::nullopt;
    }
    // Entry names are put under the archive's own folder: "a.txt" from "data/pack.zip" becomes
    // "data/a.txt". At the root the folder is empty and no slash is added.
    const std::string folder = FolderOf(localPath);
    for (const ExpandedEntry &e : reading.Entries)
      if (!e.Folder && !e.Relative.empty()) present.insert(FoldCase(folder.empty() ? e.Relative : folder + "/" + e.Relative));
    // Counts folder entries as well, though only files went into `present`.
    return reading.Entries.size();
  }

  // The version a check file records, read as the downloader reads it; false,
  // with the failure told, when the downloader could not.
  bool InstalledVersion(const std::string &label, const TVerCheck &check, std::string &version) {
    // Stays in force when the check file is missing or lacks the entry. Both are ordinary cases
    // and return true; only a file that cannot be read or decoded is a failure.
    version = kDefaultInstalledVersion;
    if (!platform::FileExists(check.PCVerFile)) return true;
    std::optional<std::string> raw;
    try {
      raw = IniRawValue(platform::ReadWholeFile(check.PCVerFile), check.PCVerSection, check.PCVerEntry);
    } catch (const Exception &e) {
      Fail(label, "the installed version cannot be read from " + check.PCVerFile + " (" + e.Message() +
                      "): the run stops here (6009)");
      return false;
    }
    if (!raw) return true;
    // Tested on the raw bytes before the conversion, so that no version is compared from text the
    // code page cannot represent.
    if (!DecodesInCodePage(*raw)) {
      Fail(label, "the installed version in " + check.PCVerFile + " cannot be decoded in this system's code page " +
                      platform::AnsiCodePageName() + ": the downloader cannot tell it; the run stops here");
      return false;
    }
    version = platform::AnsiToUtf8(*raw);
    return true;
  }

  // Called only for a fetched archive. Without version checks it is expanded at once. Otherwise
  // its stamped version must be newer than the one every check file records, and a single check
  // that is not older keeps the archive unexpanded.
  void Expansion(const TFileInfo &entry, const std::string &archive, const std::string &local,
                 const std::string &localPath, std::set<std::string> &present) {
    if (entry.VerCheckList.empty()) {
      const std::optional<size_t> entries = Expands(entry.LocalPath, archive, local, localPath, present);
      if (!entries) return;
      ++R.Expanded;
      Say("expand", entry.LocalPath, Plural(static_cast<int64_t>(*entries), "entry", "entries"));
      return;
    }
    // The stamp first, as the downloader takes it out of the archive.
    const std::string stamp = StampNameOf(path::FileName(entry.LocalPath));
    const std::optional<std::string> bytes = ExtractAsDownloaderDoes(archive, stamp);
    std::optional<std::string> raw;
    try {
      if (bytes) raw = IniRawValue(*bytes, "INFO", "Version");
    } catch (const Exception &e) {
      Fail(entry.LocalPath, "the version stamp " + stamp + " does not read (" + e.Message() + "): the run stops here (6009)");
      return;
    }
    // A missing stamp file leaves `raw` empty too, so it ends in the same failure as a stamp
    // without a version.
    if (!raw || raw->empty()) {
      Fail(entry.LocalPath, "the archive has no version in " + stamp + ": the run stops here (6007)");
      return;
    }
    if (!DecodesInCodePage(*raw)) {
      Fail(entry.LocalPath, "the version stamp " + stamp + " cannot be decoded in this system's code page " +
                                platform::AnsiCodePageName() + ": the downloader cannot tell the archive's version; "
                                                               "the run stops here");
      return;
    }
    const std::string version = platform::AnsiToUtf8(*raw);
    std::string notNewer, writes;
    // Goes through all checks even after one has decided against expanding, so the line can name
    // every file that is not older. A check that fails ends the planning at once.
    for (const TVerCheck &check : entry.VerCheckList) {
      std::string installed;
      if (!InstalledVersion(entry.LocalPath, check, installed)) return;
      int order = 0;
      try {
        // The downloader's own reading and order of the two texts.
        order = TaaVersion::CreateFromVersionString(version).Compare(TaaVersion::CreateFromVersionString(installed));
      } catch (const Exception &e) {
        Fail(entry.LocalPath, "the versions " + version + " and " + installed + " (in " + check.PCVerFile +
                                  ") cannot be compared: " + e.Message() + "; the run stops here (6009)");
        return;
      }
      // Equal versions count as not newer. With archive version 2.0 and check files recording 1.0
      // and 2.0, the second alone keeps the archive from being expanded.
      if (order <= 0) notNewer += (notNewer.empty() ? "" : ", ") + installed + " in " + check.PCVerFile;
      if (check.PCVerUpdate) writes += (writes.empty() ? "" : ", ") + check.PCVerFile;
    }
    if (!notNewer.empty()) {
      Say("keep", entry.LocalPath, "not expanded: version " + version + " is not newer than " + notNewer);
      return;
    }
    // Tests whether a count came back, not its value, so an archive with no entries still counts
    // as expanded.
    if (!Expands(entry.LocalPath, archive, local, localPath, present)) return;
    ++R.Expanded;
    Say("expand", entry.LocalPath,
        "version " + version + " is newer than every installed one" +
            (writes.empty() ? std::string() : "; then written into " + writes));
  }

  // The run's last step when StartApp is missing: every archive of the list
  // expanded again from the copy the application folder then holds.
  void ExpandEveryArchive(const std::vector<const TFileInfo *> &archives, const std::string &installed) {
    // Expands needs a set to fill, but these names are not used afterwards.
    std::set<std::string> ignored;
    for (const TFileInfo *entry : archives) {
      const std::string local = path::Resolve(installed, entry->LocalPath);
      // Found by the entry's address, so the pointers must be the ones FileEntry was given.
      const auto copy = FArchiveCopies.find(entry);
      if (copy == FArchiveCopies.end() || !platform::FileExists(copy->second)) {
        Fail(entry->LocalPath, "no copy of the archive to expand: the run stops here (6006)");
        return;
      }
      std::string normal, why;
      NormalizeRelativePath(entry->LocalPath, normal, why);
      if (!Expands(entry->LocalPath, copy->second, local, normal, ignored)) return;
      ++R.Expanded;
    }
  }

  // True when the self-update list would stage new programs.
  bool SelfUpdate(const TDownloaderConfig &config) {
    if (config.SelfUpdList().empty()) return false;
    // Without the programs' folder there is no installed time to compare with. This gives a note,
    // not a warning, and the file list is judged as if nothing were staged.
    if (O.Programs.empty()) {
      Say("note", "(self-update)", "not judged: give --programs <the folder of the installed programs>");
      return false;
    }
    bool any = false;
    for (const TFileInfo &entry : config.SelfUpdList()) {
      // Ends the loop after a failure: the `continue` after each Fail leads back here, while an
      // entry that only got a warning lets the next one be judged.
      if (FStopped) break;
      // The archive's file name tells which program it carries: "Haulkit.zip" gives "Haulkit".
      const std::string stem = path::Stem(path::FileName(entry.LocalPath));
      if (!document::IsProgramStem(stem)) {
        Fail(entry.LocalPath, "names neither program a self-update may carry (" + document::ProgramFileNamesText() +
                                  "): the downloader asks for the installed " + stem + " and stops here");
        continue;
      }
      ServerFile server;
      if (!ServerCopy(entry, server)) continue;
      const std::string program =
          path::Join(O.Programs, platform::InstalledProgramStem(O.Programs, stem) + platform::ProgramFileSuffix());
      if (!platform::FileExists(program)) {
        Fail(entry.LocalPath, "no installed program " + program +
                                  ": the downloader conditions the request on its time and stops here");
        continue;
      }
      const Seconds installed = FileTimeOf(program);
      // The same time rule as for the file list; neither hash nor version is asked.
      if (!Sends(server.Time, installed)) {
        Say("keep", entry.LocalPath, "self-update: " + path::FileName(program) + " is current");
        continue;
      }
      // Counted before the archive is read, because the download has happened even if expanding it
      // then fails.
      ++R.Fetched;
      R.FetchedBytes += server.Size;
      Say("fetch", entry.LocalPath,
          Plural(server.Size, "byte", "bytes") + ", self-update of " + path::FileName(program) + " (" +
              Times(server.Time, installed) + ")");
      // Expanded in the work folder; the program of the archive's name is staged.
      const ArchiveReading reading = ReadAsExpanderDoes(server.Path);
      if (!reading.Expands) {
        Fail(entry.LocalPath, (reading.NameRefused ? "the downloader cannot expand the archive: "
                                                : "the archive cannot be read: ") +
                                  reading.Failure + "; the run stops here (6006)");
        continue;
      }
      // Only files at the root can be staged: "Haulkit.exe" is collected, "bin/Haulkit.exe" is
      // not.
      std::vector<std::string> rootNames;
      for (const ExpandedEntry &e : reading.Entries)
        if (!e.Folder && e.Relative.find('/') == std::string::npos) rootNames.push_back(e.Relative);
      if (platform::ProgramEntryName(rootNames, stem).empty()) {
        Fail(entry.LocalPath, "the archive holds no program " + stem + " at its root to stage: the run stops here");
        continue;
      }
      // Set only when the entry has passed every test; a later failure does not take it back.
      any = true;
    }
    return any;
  }

  // Must stay declared before FRoot, whose initializer reads it: members are initialized in the
  // order of their declaration.
  const DryRunOptions &O;
  const std::string FRoot;
  std::string FDocument;
  // Of every archive of the file list, the copy the application folder holds after the list.
  std::map<const TFileInfo *, std::string> FArchiveCopies;
  bool FStopped = false;
  DryRunResult R;
};

} // namespace

// The planner lives only for this call, so its reference to the options cannot outlast them.
DryRunResult PlanClientRun(const DryRunOptions &options) { return Planner(options).Run(); }

} // namespace publish
