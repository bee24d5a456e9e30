/*
 * Builds a complete release in a fresh folder beside the target, has the verifier read it back,
 * and then exchanges the two folders. PublishRelease parses the description, lets ResolveRelease
 * turn it into entries, and passes these to Writer, which writes the served files and yields a
 * Written with size, hash and status for each. Those records feed the document, the folder's
 * record and the report, so the three agree. Writer compares with the old release while that still
 * stands in the target's place, so it has to run before the swap. A FolderGuard removes the fresh
 * folder when an exception ends the run.
 */
#include "publish/Publisher.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/Path.h"
#include "base/TextUtf.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/TimeZone.h"
#include "platform/WholeFile.h"
#include "publish/Description.h"
#include "publish/DocumentRules.h"
#include "publish/DocumentWriter.h"
#include "publish/Release.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"
#include "publish/Verifier.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

using platform::CheckOS;

// ZIP entries carry local time without a zone, so the UTC time is converted first. On a machine
// with another time zone the same sources give other archive bytes, and WriteEntry then counts the
// archive as changed.
void DosTimeOf(Seconds time, uint16_t &date, uint16_t &dosTime) {
  const platform::LocalDateTime local = platform::UtcToLocal(platform::UtcDateTime(time));
  DosDateTimeOf(std::chrono::floor<std::chrono::seconds>(local), date, dosTime);
}

// Compares the paths as text, so both should come from RealPath. /srv/app/out relative to /srv/app
// is "out", inside; /srv/app2 gives "../app2", outside. Equal paths give "." and count as inside;
// paths with different roots give an empty result and do not.
bool Inside(const fs::path &inner, const fs::path &outer) {
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

// Resolves links in the part of the path that exists and keeps the rest, since the release folder
// may not have been created yet. When the lookup fails, the path is only tidied as text.
fs::path RealPath(const std::string &path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(Utf8Path(path), ec);
  return ec ? Utf8Path(path).lexically_normal() : p;
}

// The release folder's place: refused when it would swallow or be swallowed
// by the application folder, or when something else than a release stands there.
void CheckOutFolder(const std::string &out, const std::string &app) {
  // Both directions matter: a release folder inside the application folder would be listed among
  // the application's files, and an application folder inside the release folder would go when the
  // old release is removed.
  const fs::path realOut = RealPath(out), realApp = RealPath(app);
  if (realOut == realApp || Inside(realOut, realApp) || Inside(realApp, realOut))
    throw EPublishError({out + ": the release folder and the application folder " + app +
                         " may not lie in one another"});
  std::error_code ec;
  // symlink_status looks at the link itself; a plain status would describe the folder behind it
  // and the link test below could not hit.
  const fs::file_status status = fs::symlink_status(Utf8Path(out), ec);
  if (!fs::exists(status)) return;
  if (fs::is_symlink(status))
    throw EPublishError({out + ": a link; give the release folder itself, which is replaced as a whole"});
  if (!fs::is_directory(status)) throw EPublishError({out + ": not a folder"});
  if (fs::is_empty(Utf8Path(out), ec)) return;
  if (!platform::FileExists(path::Join(out, kManifestName)))
    throw EPublishError({out + ": the folder holds files but no " + std::string(kManifestName) +
                         " record, so it is no release folder written by haulpub. It would be replaced as a "
                         "whole: give an empty or a new folder"});
}

// Creating the folder is itself the test for a free name: create_directory returns false without
// an error when the folder exists, and the loop draws another suffix. A real error ends the loop
// at once. The suffix is eight hex digits, 0000002a for 42. PublishRelease searches for the same
// ".haulpub-new-" prefix, so the two must change together.
std::string FreshSibling(const std::string &out) {
  std::random_device random;
  const std::string parent = path::DirectoryOf(out);
  const std::string name = path::FileName(out);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    const std::string candidate = path::Join(parent, name + ".haulpub-new-" + suffix);
    std::error_code ec;
    if (fs::create_directory(Utf8Path(candidate), ec)) return candidate;
    if (ec) throw EOSError(candidate + ": " + ec.message(), static_cast<uint32_t>(ec.value()));
  }
  throw Exception(out + ": no free name for the new release folder beside it");
}

// Removes the folder it holds unless told to let go.
class FolderGuard {
public:
  explicit FolderGuard(std::string path) : FPath(std::move(path)) {}
  // Errors are swallowed because the destructor may run while an exception is already under way.
  ~FolderGuard() {
    if (FPath.empty()) return;
    std::error_code ec;
    fs::remove_all(Utf8Path(FPath), ec);
  }
  void Release() { FPath.clear(); }

private:
  std::string FPath;
};

void CopyToNewFile(const std::string &source, const std::string &target) {
  const std::unique_ptr<TStream> in = OpenToRead(source);
  platform::File out;
  CheckOS(out.Open(target, platform::File::Mode::CreateNew), target);
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const size_t n = in->Read(buffer.data(), buffer.size());
    if (n == 0) break;
    CheckOS(out.Write(buffer.data(), n), target);
  }
  // Closing is checked like the writes, since a write error may surface only here.
  CheckOS(out.Close(), target);
}

// Entry points into Release::Entries, so a Written may not outlive the Release, and that vector
// may not change meanwhile. PublishRelease holds both as locals, the Release const.
struct Written {
  const ReleaseEntry *Entry = nullptr;
  int64_t Size = 0;
  std::string Hash;
  std::string Status;
};

// Writes below FFresh and only reads below FOut, where the previous copies give their size, hash
// and time.
class Writer {
public:
  Writer(const Release &release, std::string fresh, std::string out)
      : FRelease(release), FFresh(std::move(fresh)), FOut(std::move(out)) {}

  std::vector<Written> WriteEntries() {
    std::vector<Written> written;
    for (const ReleaseEntry &e : FRelease.Entries) written.push_back(WriteEntry(e));
    return written;
  }

private:
  Written WriteEntry(const ReleaseEntry &e) {
    const std::string target = path::Join(FFresh, path::FromDocument(e.ServerPath));
    CheckOS(platform::CreateFolderTree(path::DirectoryOf(target)), path::DirectoryOf(target));
    Seconds content;
    if (e.Kind == EntryKind::Plain || e.Kind == EntryKind::Splash) {
      CopyToNewFile(e.Source, target);
      content = FileTimeOf(e.Source);
    } else {
      content = WriteArchive(e, target);
    }
    Written w;
    w.Entry = &e;
    // Size and hash are taken from the finished target, so for an archive they describe the ZIP as
    // it is served, not its members.
    w.Size = SizeOfFile(target);
    w.Hash = FileHash(target);
    Seconds time = content;
    const std::string previous = path::Join(FOut, path::FromDocument(e.ServerPath));
    if (platform::FileExists(previous)) {
      const Seconds before = FileTimeOf(previous);
      // The size test comes first and spares hashing the old copy when the lengths differ.
      if (SizeOfFile(previous) == w.Size && FileHash(previous) == w.Hash) {
        time = before;
        w.Status = "unchanged";
      } else {
        // Example: the old copy is from 12:00:00. A changed source from 11:30:00, say an older
        // build put back, is served as 12:00:01; one from 13:00:00 keeps its own time.
        time = std::max(content, before + std::chrono::seconds(1));
        w.Status = "changed";
      }
    } else {
      w.Status = "new";
    }
    // Set after the target is closed, as a later write would move the time on.
    SetFileTime(target, time);
    return w;
  }

  // Writes the archive; returns the newest time of its files.
  Seconds WriteArchive(const ReleaseEntry &e, const std::string &target) {
    // The times are gathered in a pass of their own because the stamp is added first and already
    // needs the newest. They come from the sources and not from the clock, so that unchanged
    // sources can give the same bytes again.
    std::vector<Seconds> times;
    Seconds newest{};
    for (const ArchiveMember &m : e.Members) {
      times.push_back(FileTimeOf(m.Source));
      newest = std::max(newest, times.back());
    }
    TFileZipSink sink(target);
    TZipWriter zip(sink);
    if (!e.Version.empty()) {
      TZipNewEntry stamp;
      stamp.Name = StampNameOf(LastSegment(e.LocalPath));
      DosTimeOf(newest, stamp.DosDate, stamp.DosTime);
      zip.Add(stamp, StampBytes(e.Version));
    }
    for (size_t i = 0; i < e.Members.size(); ++i) {
      const ArchiveMember &m = e.Members[i];
      TZipNewEntry entry;
      entry.Name = m.EntryName;
      entry.Method = e.Method;
      entry.UnixPermissions = IsExecutableFile(m.Source) ? 0755 : 0644;
      DosTimeOf(times[i], entry.DosDate, entry.DosTime);
      const std::unique_ptr<TStream> in = OpenToRead(m.Source);
      zip.Add(entry, *in);
    }
    // The archive is completed before its file is closed, and both before returning, because
    // WriteEntry measures and hashes the target next.
    zip.Finish();
    sink.Close();
    return newest;
  }

  const Release &FRelease;
  std::string FFresh, FOut;
};

std::string Describe(const Written &w) {
  const ReleaseEntry &e = *w.Entry;
  std::string line = w.Status;
  // Pads the status to ten columns: "new" gets seven spaces, "unchanged" one. The document's line
  // in PublishRelease keeps the same width.
  line.resize(std::max<size_t>(line.size(), 10), ' ');
  line += e.ServerPath + "  " + std::to_string(w.Size) + " bytes";
  switch (e.Kind) {
  case EntryKind::Archive:
    line += ", archive of " + std::to_string(e.Members.size()) + (e.Members.size() == 1 ? " file" : " files");
    if (!e.Version.empty()) line += ", version " + e.Version;
    if (!e.Checks.empty())
      line += ", " + std::to_string(e.Checks.size()) + (e.Checks.size() == 1 ? " version check" : " version checks");
    break;
  case EntryKind::SelfUpdate:
    // front() needs a member; ResolvePrograms gives a self-update entry exactly one.
    line += ", self-update of " + e.Members.front().EntryName;
    break;
  case EntryKind::Splash:
    line += ", splash picture";
    break;
  case EntryKind::Plain:
    if (e.LocalPath != e.ServerPath) line += ", installed as " + e.LocalPath;
    break;
  }
  return line;
}

} // namespace

PublishReport PublishRelease(const PublishOptions &o) {
  const std::string descriptionFile = path::Absolute(o.DescriptionFile);
  // Trailing separators go because FreshSibling and the search for leftovers split the path into
  // its parent and its own name.
  const std::string app = path::WithoutTrailingSeparators(path::Absolute(o.AppFolder));
  const std::string out = path::WithoutTrailingSeparators(path::Absolute(o.OutFolder));
  if (!platform::FileExists(descriptionFile))
    throw EPublishError({o.DescriptionFile + ": no such description file"});
  const Description description = ParseDescription(platform::ReadWholeFile(descriptionFile), o.DescriptionFile);
  const Release release = ResolveRelease(description, app, path::DirectoryOf(descriptionFile));
  CheckOutFolder(out, app);
  // Fails before anything is written when a stamp cannot be written.
  for (const ReleaseEntry &e : release.Entries)
    if (!e.Version.empty()) StampBytes(e.Version);

  // The parent may be missing on a first publish, and create_directory in FreshSibling makes one
  // level only.
  CheckOS(platform::CreateFolderTree(path::DirectoryOf(out)), path::DirectoryOf(out));
  const std::string fresh = FreshSibling(out);
  FolderGuard guard(fresh);

  Writer writer(release, fresh, out);
  const std::vector<Written> written = writer.WriteEntries();

  int64_t appSize = 0;
  std::vector<DocumentEntry> entries;
  for (const Written &w : written) {
    const ReleaseEntry &e = *w.Entry;
    // The document names the picture through the ImageURL setting that the resolver wrote, not
    // through an entry.
    if (e.Kind == EntryKind::Splash) continue;
    DocumentEntry d;
    d.SelfUpdate = e.Kind == EntryKind::SelfUpdate;
    d.URL = EncodeUrlPath(e.ServerPath);
    d.LocalPath = DocumentPath(e.LocalPath);
    d.UpdateOnly = e.UpdateOnly;
    d.UnzipMode = e.Kind != EntryKind::Plain;
    d.Hash = w.Hash;
    d.Checks = e.Checks;
    // Adds sizes as served, an archive with its packed size. A file of 1000 bytes, an archive of
    // 400 and a self-update of 300 give 1400.
    if (!d.SelfUpdate) appSize += w.Size;
    entries.push_back(std::move(d));
  }
  auto settings = release.Settings;
  // The search always hits, because Resolver::Settings writes WorkFolder unconditionally;
  // otherwise work + 1 would lie past the end. AppSize can be added only now that the files are
  // written and measured.
  const auto work = std::find_if(settings.begin(), settings.end(), [](const auto &s) { return s.first == document::kWorkFolder; });
  settings.insert(work + 1, {std::string(document::kAppSize), std::to_string(appSize)});
  const std::string comment = "Written by haulpub " + o.ToolVersion + " from " + path::FileName(descriptionFile) +
                              ". Publish again rather than edit: every Hash and AppSize follows the files.";
  platform::WriteWholeFile(path::Join(fresh, release.DocumentName), DocumentXml(settings, entries, comment),
                           platform::WholeFileTarget::New);

  std::string record = "haulpub release folder, written by haulpub " + o.ToolVersion +
                       "; the next publish replaces the folder as a whole\n";
  record += "document " + release.DocumentName + "\n";
  for (const Written &w : written)
    record += "file " + std::to_string(w.Size) + " " + w.Hash + " " + w.Entry->ServerPath + "\n";
  platform::WriteWholeFile(path::Join(fresh, kManifestName), record, platform::WholeFileTarget::New);

  // The document and the record exist by now and the check follows, so whatever the callback adds
  // to the new folder is there when VerifyRelease reads it.
  const std::vector<std::string> signedLines =
      o.BeforeCheck ? o.BeforeCheck(fresh, out, release.DocumentName) : std::vector<std::string>();

  // The release must read back as the downloader will read it.
  const VerifyResult check = VerifyRelease({fresh, release.DocumentName, "", {}});
  // Only problems stop the publish; warnings become notes further down.
  if (!check.Problems.empty()) {
    std::vector<std::string> lines{"the written release does not verify; the previous release stays in place:"};
    for (const std::string &p : check.Problems) lines.push_back("  " + p);
    throw EPublishError(lines);
  }

  // Up to this line the target has only been read.
  CheckOS(platform::SwapFolders(fresh, out), out);
  // `fresh` now holds the previous release, if there was one.
  PublishReport report;
  std::error_code ec;
  // The new release is already in place, so a failed removal of the old one becomes a note rather
  // than an error. That note must be made before the directory search below uses ec again.
  fs::remove_all(Utf8Path(fresh), ec);
  guard.Release();
  if (ec) report.Notes.push_back(fresh + ": the previous release could not be removed (" + ec.message() + ")");

  for (const Written &w : written) report.Lines.push_back(Describe(w));
  report.Lines.push_back("document  " + release.DocumentName + ", AppSize " + std::to_string(appSize) + " bytes");
  report.Lines.insert(report.Lines.end(), signedLines.begin(), signedLines.end());
  report.Lines.push_back("published " + std::to_string(written.size()) + " files to " + out);
  for (const std::string &file : release.LeftOut) report.Notes.push_back(ShownName(file) + ": in the application folder, not published");
  // References the workstations expand, which cannot be judged here.
  for (const std::string &warning : check.Warnings) report.Notes.push_back(warning);
  // Folders of runs that died while they wrote; another run may still be
  // writing one of them, so they are named, not removed.
  const std::string prefix = path::FileName(out) + ".haulpub-new-";
  // With a target named web, a sibling web.haulpub-new-1f00ab12 is reported. The folder of this
  // run is passed over, since a failed removal has its note already.
  for (const auto &entry : fs::directory_iterator(Utf8Path(path::DirectoryOf(out)), ec)) {
    const std::string name = PathUtf8(entry.path().filename());
    if (name.starts_with(prefix) && PathUtf8(entry.path()) != fresh)
      report.Notes.push_back(PathUtf8(entry.path()) + ": left by a publish that did not finish; remove it");
  }
  return report;
}

} // namespace publish
