#include "publish/DryRun.h"

#include <memory>
#include <set>

#include "archive/ZipReader.h"
#include "base/Path.h"
#include "config/DownloaderConfigU.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"
#include "publish/Verifier.h"

namespace publish {

namespace {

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

class Planner {
public:
  explicit Planner(const DryRunOptions &options) : O(options) {
    FDocument = O.Document.empty() ? ReleaseDocumentName(O.Folder) : O.Document;
  }

  DryRunResult Run() {
    const std::string docPath = path::Join(O.Folder, FDocument);
    if (!platform::FileExists(docPath)) throw Exception(docPath + ": no such document");
    TDownloaderConfig config(docPath, O.Replace);
    const std::string installed = O.Installed.empty() ? config.GetAppFolder() : O.Installed;
    Say("fetch", FDocument, "the document is fetched whole in every run");

    if (SelfUpdate(config)) {
      Say("", "", "the run stages the new programs and ends with exit code 9; the starter puts them in place and "
                  "runs the downloader again, which then works through the file list below");
    }

    // What the run writes into the application folder.
    std::set<std::string> present;
    std::vector<const TFileInfo *> archives;
    for (const TFileInfo &entry : config.FileList()) {
      FileEntry(entry, installed, present);
      if (entry.UnzipMode) archives.push_back(&entry);
    }
    const std::string start = config.GetAppExePath();
    if (!start.empty()) {
      std::string normal, why;
      const bool relative = NormalizeRelativePath(start, normal, why);
      const bool there = platform::FileExists(path::Resolve(installed, path::FromDocument(start))) ||
                         (relative && present.count(FoldCase(normal)) != 0);
      if (!there && !archives.empty()) {
        Say("expand", "(every archive)", "StartApp " + start + " is still missing after the file list, so every "
                                         "archive of the list is expanded again");
        R.Expanded += archives.size();
      } else if (!there) {
        Warn(start, "StartApp names a file that is still missing after the run: the starter cannot start it");
      }
    }
    std::string summary = "summary: " + Plural(static_cast<int64_t>(R.Fetched), "file", "files") + " fetched, " +
                          Plural(R.FetchedBytes, "byte", "bytes") + "; " +
                          Plural(static_cast<int64_t>(R.Expanded), "archive expands", "archives expand");
    if (R.Fetched == 0) summary += " (every file is answered \"not modified\")";
    if (R.Warnings > 0) summary += "; " + Plural(static_cast<int64_t>(R.Warnings), "warning", "warnings");
    R.Lines.push_back(summary);
    return std::move(R);
  }

private:
  void Say(const std::string &action, const std::string &label, const std::string &detail) {
    std::string line = Padded(action, 7);
    if (!label.empty()) line += label + "  ";
    R.Lines.push_back(line + detail);
  }
  void Warn(const std::string &label, const std::string &detail) {
    ++R.Warnings;
    Say("warn", label, detail);
  }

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
    file.Path = path::Join(O.Folder, path::FromDocument(relative));
    if (!platform::FileExists(file.Path)) {
      Say("fail", entry.LocalPath, "the server has no " + relative + ": the run stops here (404)");
      ++R.Warnings;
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

  void FileEntry(const TFileInfo &entry, const std::string &installed, std::set<std::string> &present) {
    std::string normal, why;
    const bool relative = NormalizeRelativePath(entry.LocalPath, normal, why);
    const std::string local = path::Resolve(installed, entry.LocalPath);
    const bool exists = platform::FileExists(local);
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
      const bool same = localSize == server.Size && !entry.HashValue.empty() && FileHash(local) == entry.HashValue;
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
      return;
    }
    ++R.Fetched;
    R.FetchedBytes += server.Size;
    if (relative) present.insert(FoldCase(normal));
    Say("fetch", entry.LocalPath, Plural(server.Size, "byte", "bytes") + ", " + reason);
    if (entry.UnzipMode) Expansion(entry, server, normal, present);
  }

  void Expansion(const TFileInfo &entry, const ServerFile &server, const std::string &localPath,
                 std::set<std::string> &present) {
    std::vector<std::string> names;
    std::string version;
    const std::string stamp = StampNameOf(path::FileName(entry.LocalPath));
    try {
      TFileZipSource source(server.Path);
      TZipReader zip(source);
      for (size_t i = 0; i < zip.Count(); ++i) names.push_back(zip.Entry(i).Name);
      if (!entry.VerCheckList.empty()) {
        if (const auto index = zip.IndexOf(stamp)) {
          std::string bytes;
          auto stream = zip.OpenEntry(*index);
          char buffer[4096];
          for (size_t n; (n = stream->Read(buffer, sizeof buffer)) != 0;) bytes.append(buffer, n);
          version = IniValue(bytes, "INFO", "Version").value_or("");
        }
      }
    } catch (const Exception &e) {
      Say("fail", entry.LocalPath, "the archive cannot be read (" + e.Message() + "): the run stops here (6006)");
      ++R.Warnings;
      return;
    }
    if (!entry.VerCheckList.empty()) {
      if (version.empty()) {
        Say("fail", entry.LocalPath, "the archive has no version in " + stamp + ": the run stops here (6007)");
        ++R.Warnings;
        return;
      }
      std::string notNewer, writes;
      for (const TVerCheck &check : entry.VerCheckList) {
        std::string installed = kDefaultInstalledVersion;
        if (platform::FileExists(check.PCVerFile))
          installed = IniValue(ReadWholeFile(check.PCVerFile), check.PCVerSection,
                               check.PCVerEntry)
                          .value_or(kDefaultInstalledVersion);
        if (CompareReleaseVersions(version, installed) <= 0)
          notNewer += (notNewer.empty() ? "" : ", ") + installed + " in " + check.PCVerFile;
        if (check.PCVerUpdate) writes += (writes.empty() ? "" : ", ") + check.PCVerFile;
      }
      if (!notNewer.empty()) {
        Say("keep", entry.LocalPath, "not expanded: version " + version + " is not newer than " + notNewer);
        return;
      }
      Say("expand", entry.LocalPath,
          "version " + version + " is newer than every installed one" +
              (writes.empty() ? std::string() : "; then written into " + writes));
    } else {
      Say("expand", entry.LocalPath, Plural(static_cast<int64_t>(names.size()), "entry", "entries"));
    }
    ++R.Expanded;
    const std::string folder = FolderOf(localPath);
    for (std::string name : names) {
      for (char &c : name)
        if (c == '\\') c = '/';
      std::string normal, why;
      if (NormalizeRelativePath(name, normal, why))
        present.insert(FoldCase(folder.empty() ? normal : folder + "/" + normal));
    }
  }

  // True when the self-update list would stage new programs.
  bool SelfUpdate(const TDownloaderConfig &config) {
    if (config.SelfUpdList().empty()) return false;
    if (O.Programs.empty()) {
      Say("note", "(self-update)", "not judged: give --programs <the folder of the installed programs>");
      return false;
    }
    bool any = false;
    for (const TFileInfo &entry : config.SelfUpdList()) {
      ServerFile server;
      if (!ServerCopy(entry, server)) continue;
      const std::string program =
          path::Join(O.Programs, path::Stem(path::FileName(entry.LocalPath)) + platform::ProgramFileSuffix());
      if (!platform::FileExists(program)) {
        Say("fail", entry.LocalPath, "no installed program " + program +
                                          ": the downloader conditions the request on its time and stops here");
        ++R.Warnings;
        continue;
      }
      const Seconds installed = FileTimeOf(program);
      if (!Sends(server.Time, installed)) {
        Say("keep", entry.LocalPath, "self-update: " + path::FileName(program) + " is current");
        continue;
      }
      any = true;
      ++R.Fetched;
      R.FetchedBytes += server.Size;
      Say("fetch", entry.LocalPath,
          Plural(server.Size, "byte", "bytes") + ", self-update of " + path::FileName(program) + " (" +
              Times(server.Time, installed) + ")");
    }
    return any;
  }

  const DryRunOptions &O;
  std::string FDocument;
  DryRunResult R;
};

} // namespace

DryRunResult PlanClientRun(const DryRunOptions &options) { return Planner(options).Run(); }

} // namespace publish
