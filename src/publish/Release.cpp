/*
 * Turns a parsed description and an application folder into a Release: the entries to write, the
 * document's settings and the files left out. ResolveRelease runs one Resolver, which lists the
 * folder once, lets archives and single files take what they name, gives the groups the rest, and
 * then adds programs, splash picture and settings. Two PathClaims, one for paths on the
 * workstation and one for paths on the server, refuse clashes as the entries arise. Problems are
 * collected and raised together at the end, so most steps carry on after a bad item.
 */
#include "publish/Release.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "base/Path.h"
#include "base/TextUtf.h"
#include "publish/DocumentRules.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Windows compares file names without regard to case, and so do the patterns there.
bool CaseBlindFiles() { return path::NativeStyle() == path::Style::Windows; }

// Decides whether two names mean the same file on the publishing machine: ASCII letters are folded
// on Windows, elsewhere the match is exact.
bool SameName(std::string_view a, std::string_view b) { return CaseBlindFiles() ? SameTextAscii(a, b) : a == b; }

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

// Matches a single path segment, so "*" does not cross a folder. After a mismatch the last "*"
// takes one character more and matching resumes behind it. With a*c on abcc the star first takes
// nothing, then "b"; the first "c" matches but a character is left over, so the star takes "bc"
// and the last "c" ends the match. Going back to the last star is enough, since an earlier one
// could gain nothing by taking more.
bool SegmentMatches(std::string_view pattern, std::string_view name) {
  // Iterative glob with one point to return to after the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  const bool fold = CaseBlindFiles();
  auto same = [fold](char a, char b) {
    if (!fold) return a == b;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Tries the star with nothing first and notes the way back: star is its place in the
      // pattern, mark the first character it has not taken.
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up and trailing stars are skipped; a pattern with more left, such as ab? on
  // ab, fails.
  return p == pattern.size();
}

bool SegmentsMatch(const std::vector<std::string> &pattern, size_t i, const std::vector<std::string> &path, size_t j) {
  if (i == pattern.size()) return j == path.size();
  if (pattern[i] == "**") {
    for (size_t k = j; k <= path.size(); ++k)
      if (SegmentsMatch(pattern, i + 1, path, k)) return true;
    return false;
  }
  return j < path.size() && SegmentMatches(pattern[i], path[j]) && SegmentsMatch(pattern, i + 1, path, j + 1);
}

// Folds case on every platform, unlike SameName: a release made on Linux may be installed on
// Windows, where Readme.txt and readme.txt are one file.
std::string Key(std::string_view path) { return FoldCase(path); }

// Which installed or served path came from where, to tell both places of a clash.
class PathClaims {
public:
  explicit PathClaims(const char *what) : FWhat(what) {}
  // False (and the problem added) when the path, a folder of it, or a path
  // below it is claimed already.
  bool Claim(const std::string &path, const std::string &origin, Problems &problems) {
    // Three clashes are looked for in turn. Once a/b.txt is claimed, A/B.txt is refused as the
    // same file, a/b.txt/c because it needs a folder where a file is, and a file named a because a
    // folder is there. A refused path leaves both maps as they were.
    const std::string key = Key(path);
    if (const auto found = FFiles.find(key); found != FFiles.end()) {
      problems.Add(origin + ": " + path + " would be " + FWhat + " twice: here and by " + found->second.second);
      return false;
    }
    for (std::string folder = FolderOf(key); !folder.empty(); folder = FolderOf(folder)) {
      if (const auto found = FFiles.find(folder); found != FFiles.end()) {
        problems.Add(origin + ": " + path + " would be " + FWhat + " below " + found->second.first +
                     ", which is a file of " + found->second.second);
        return false;
      }
    }
    if (const auto found = FFolders.find(key); found != FFolders.end()) {
      problems.Add(origin + ": " + path + " would be " + FWhat + " where a folder holds " + found->second);
      return false;
    }
    FFiles.emplace(key, std::make_pair(path, origin));
    // Records the folders above the path, so that a later file with a folder's name is found by
    // one lookup. emplace keeps the first path that needed the folder, and the message names that
    // one.
    for (std::string folder = FolderOf(key); !folder.empty(); folder = FolderOf(folder))
      FFolders.emplace(folder, path + " (" + origin + ")");
    return true;
  }
  bool Has(const std::string &path) const { return FFiles.count(Key(path)) != 0; }

private:
  const char *FWhat;
  std::map<std::string, std::pair<std::string, std::string>> FFiles; // key: path, origin
  std::map<std::string, std::string> FFolders;
};

// Good for one Run, which moves the result out. D is a reference and must outlive the object.
// FFiles stays as listed; FTaken holds the keys of files already given to an entry.
class Resolver {
public:
  Resolver(const Description &d, const std::string &appFolder, const std::string &descriptionFolder)
      : D(d), FAppFolder(appFolder), FDescriptionFolder(descriptionFolder), FInstalled("installed"),
        FServed("published") {}

  Release Run() {
    // Raised at once, since without the folder each pattern would fail as well and bury the cause.
    if (!fs::is_directory(Utf8Path(FAppFolder))) {
      FProblems.Add(FAppFolder + ": the application folder does not exist");
      FProblems.RaiseIfAny();
    }
    FFiles = ListFolderFiles(FAppFolder, FProblems, &FLinksOut);
    FRelease.DocumentName = D.Document.Value;
    // The document and the record claim their names before the items do, so a file that would land
    // on either is reported at the item that asks for it.
    FServed.Claim(D.Document.Value, Where(D.Document.Line) + " (the configuration document)", FProblems);
    FServed.Claim(kManifestName, "the release folder's record", FProblems);

    // Archives and single files first: a [Files] group takes what they leave.
    std::vector<std::vector<ReleaseEntry>> perItem(D.Items.size());
    // Entries go into the slot of their item, so the release keeps the description's order
    // although the groups are resolved in a second pass.
    for (size_t i = 0; i < D.Items.size(); ++i) {
      const ItemSpec &item = D.Items[i];
      if (item.Kind == ItemKind::Archive) perItem[i].push_back(ResolveArchive(item));
      if (item.Kind == ItemKind::File) ResolveFile(item, perItem[i]);
    }
    for (size_t i = 0; i < D.Items.size(); ++i)
      if (D.Items[i].Kind == ItemKind::Files) ResolveGroup(D.Items[i], perItem[i]);
    for (auto &entries : perItem)
      for (auto &e : entries) FRelease.Entries.push_back(std::move(e));

    // Settings runs last of the three: it needs the splash name from ResolveSplash and the
    // installed paths of all items to look for StartApp.
    ResolvePrograms();
    ResolveSplash();
    Settings();
    // Lists files that no pattern named as well as those an exclude dropped.
    for (const std::string &file : FFiles)
      if (!FTaken.count(Key(file))) FRelease.LeftOut.push_back(file);
    // Has to stand before the return: after a problem FRelease may lack entries or hold some that
    // clash.
    FProblems.RaiseIfAny();
    return std::move(FRelease);
  }

private:
  std::string Where(int line) const { return D.FileName + ":" + std::to_string(line); }

  std::string SourceOf(const std::string &relative) const { return path::Join(FAppFolder, path::FromDocument(relative)); }

  // The files a list of patterns takes, in the order of the folder listing.
  std::vector<std::string> Matches(const std::vector<PatternLine> &include, const std::vector<PatternLine> &exclude,
                                   bool reportEmpty) {
    // One flag per listed file, so a file matched by several patterns is returned once and the
    // sorted order is kept.
    std::vector<bool> in(FFiles.size(), false);
    for (const PatternLine &p : include) {
      // Counted before the excludes run, so a pattern whose files are all excluded later is not
      // reported as empty.
      bool any = false;
      for (size_t k = 0; k < FFiles.size(); ++k)
        if (PatternMatches(p.Pattern, FFiles[k])) in[k] = any = true;
      // A link that leads outside is a problem only when an include pattern matches it; the
      // excludes are not consulted.
      for (const std::string &link : FLinksOut)
        if (PatternMatches(p.Pattern, link))
          FProblems.Add(Where(p.Line) + ": " + ShownName(link) + " is a link that leads out of the application folder; "
                                                       "only files inside it are published");
      if (!any && reportEmpty)
        FProblems.Add(Where(p.Line) + ": " + p.Pattern + " matches no file of the application folder " + FAppFolder);
    }
    for (const PatternLine &p : exclude)
      for (size_t k = 0; k < FFiles.size(); ++k)
        if (in[k] && PatternMatches(p.Pattern, FFiles[k])) in[k] = false;
    std::vector<std::string> out;
    for (size_t k = 0; k < FFiles.size(); ++k)
      if (in[k]) out.push_back(FFiles[k]);
    return out;
  }

  // Application files enter the release through here. FTaken gets the file only after the name
  // check and the claim have both passed; on false the problem is already recorded and the caller
  // just skips the file.
  bool Take(const std::string &relative, const std::string &origin) {
    std::string why;
    if (!IsPublishablePath(relative, why)) {
      FProblems.Add(origin + ": " + ShownName(relative) + ": " + why);
      return false;
    }
    if (!FInstalled.Claim(relative, origin, FProblems)) return false;
    FTaken.insert(Key(relative));
    return true;
  }

  std::string ServerPathOf(const ItemSpec &item) const { return item.Url.empty() ? item.LocalPath : item.Url; }

  ReleaseEntry ResolveArchive(const ItemSpec &item) {
    ReleaseEntry e;
    e.Kind = EntryKind::Archive;
    e.Origin = Where(item.Line);
    e.LocalPath = item.LocalPath;
    e.ServerPath = ServerPathOf(item);
    e.UpdateOnly = item.UpdateOnly;
    e.Version = item.Version.Value;
    e.Checks = item.Checks;
    e.Method = item.Method;
    // The archive's own path, and below it the stamp's, share one set of claims with the members,
    // so a member with either name is refused. The results may be ignored, because a clash is kept
    // in FProblems and stops the run at its end.
    FInstalled.Claim(item.LocalPath, e.Origin + " (the archive)", FProblems);
    FServed.Claim(e.ServerPath, e.Origin, FProblems);
    const std::string folder = FolderOf(item.LocalPath);
    const std::string stamp = StampNameOf(LastSegment(item.LocalPath));
    if (!e.Version.empty())
      FInstalled.Claim(folder.empty() ? stamp : folder + "/" + stamp,
                       e.Origin + " (the version stamp the downloader keeps beside the archive)", FProblems);
    for (const std::string &file : Matches(item.Include, item.Exclude, true)) {
      // For the folder lib, lib/x.dll passes: it is longer than lib, begins with it and has "/" at
      // index 3. That last test keeps out lib2/x.dll. An archive in the root accepts files from
      // everywhere.
      const bool below = folder.empty() || (file.size() > folder.size() && SameName(file.substr(0, folder.size()), folder) &&
                                            file[folder.size()] == '/');
      if (!below) {
        FProblems.Add(e.Origin + ": " + ShownName(file) + " is not below " + folder +
                      "/, the folder of the archive: an archive expands where it lies");
        continue;
      }
      if (!Take(file, e.Origin)) continue;
      // Entry names are relative to the archive's folder: for lib the first 3 + 1 characters are
      // cut, and lib/sub/x.dll becomes sub/x.dll.
      const std::string entryName = folder.empty() ? file : file.substr(folder.size() + 1);
      e.Members.push_back({SourceOf(file), entryName});
    }
    // Also reached when files matched but each was refused above.
    if (e.Members.empty() && !item.Include.empty())
      FProblems.Add(e.Origin + ": the archive would hold no file");
    return e;
  }

  void ResolveFile(const ItemSpec &item, std::vector<ReleaseEntry> &out) {
    const std::string origin = Where(item.Line);
    const auto found = std::find_if(FFiles.begin(), FFiles.end(),
                                    [&](const std::string &f) { return SameName(f, item.LocalPath); });
    if (found == FFiles.end()) {
      // Tells a link that leads outside from a missing file, only to choose the message.
      const bool link = std::any_of(FLinksOut.begin(), FLinksOut.end(),
                                    [&](const std::string &f) { return SameName(f, item.LocalPath); });
      FProblems.Add(origin + ": " + item.LocalPath +
                    (link ? " is a link that leads out of the application folder; only files inside it are published"
                          : ": no such file in the application folder " + FAppFolder));
      return;
    }
    if (!Take(*found, origin)) return;
    ReleaseEntry e;
    e.Kind = EntryKind::Plain;
    e.Origin = origin;
    // The listed spelling is used, not the description's, so on Windows the release carries the
    // name as it stands on disk.
    e.LocalPath = *found;
    e.ServerPath = item.Url.empty() ? *found : item.Url;
    e.UpdateOnly = item.UpdateOnly;
    e.Source = SourceOf(*found);
    FServed.Claim(e.ServerPath, origin, FProblems);
    out.push_back(std::move(e));
  }

  void ResolveGroup(const ItemSpec &item, std::vector<ReleaseEntry> &out) {
    const std::string origin = Where(item.Line);
    for (const std::string &file : Matches(item.Include, item.Exclude, true)) {
      // Files of an earlier [Files] group are skipped too, so overlapping groups do not clash and
      // the first one wins. Matches has counted them already, so a pattern left with nothing here
      // is not reported.
      if (FTaken.count(Key(file))) continue; // an archive or a [File] section has it
      if (!Take(file, origin)) continue;
      ReleaseEntry e;
      e.Kind = EntryKind::Plain;
      e.Origin = origin;
      e.LocalPath = file;
      e.ServerPath = file;
      e.UpdateOnly = item.UpdateOnly;
      e.Source = SourceOf(file);
      FServed.Claim(e.ServerPath, origin, FProblems);
      out.push_back(std::move(e));
    }
  }

  // Programs and the splash picture are looked up from the description's folder, not from the
  // application folder.
  std::string Outside(const std::string &written) const {
    return path::Resolve(FDescriptionFolder, path::FromDocument(written));
  }

  void ResolvePrograms() {
    // Self-update archives are checked against each other, not against the installed files, so
    // they may share a name with one of those. On the server they compete with everything else
    // through FServed.
    PathClaims local("staged");
    // The target of the first program: one release's builds serve one kind of workstation.
    const ProgramSpec *first = nullptr;
    bool firstWindows = false;
    for (const ProgramSpec &program : D.Programs) {
      const std::string origin = Where(program.Line);
      const std::string source = Outside(program.Path);
      const std::string name = path::FileName(source);
      const std::string stem = path::Stem(name);
      std::string why;
      bool windows = false;
      if (stem.empty() || !IsPortablePath(name, why) || !document::IsProgramFileName(name, windows)) {
        FProblems.Add(origin + ": " + ShownName(name) +
                      " is neither of the programs a self-update carries: name the new build of the downloader or "
                      "the starter, " + document::ProgramFileNamesText() +
                      "; the workstations stage and replace only these" + (why.empty() ? "" : " (" + why + ")"));
        continue;
      }
      // The first accepted name settles the system, even when its file turns out to be missing
      // below, so a program for the other system is still reported in the same run.
      if (first == nullptr) {
        first = &program;
        firstWindows = windows;
      } else if (windows != firstWindows) {
        FProblems.Add(origin + ": " + name + " is a build for " + (windows ? "Windows" : "Linux") + ", but " +
                      path::FileName(Outside(first->Path)) + " (line " + std::to_string(first->Line) +
                      ") is one for " + (firstWindows ? "Windows" : "Linux") +
                      ": the workstations of one release run one of them");
        continue;
      }
      if (!fs::is_regular_file(Utf8Path(source))) {
        FProblems.Add(origin + ": " + source + ": no such program file");
        continue;
      }
      ReleaseEntry e;
      e.Kind = EntryKind::SelfUpdate;
      e.Origin = origin;
      e.LocalPath = stem + ".zip";
      e.ServerPath = std::string(kSelfUpdateFolder) + "/" + e.LocalPath;
      e.Members.push_back({source, name});
      // Two programs with one stem would share this name. The second is dropped before its served
      // path is claimed, so the clash is reported once and not twice.
      if (!local.Claim(e.LocalPath, origin, FProblems)) continue;
      FServed.Claim(e.ServerPath, origin, FProblems);
      FRelease.Entries.push_back(std::move(e));
    }
  }

  void ResolveSplash() {
    if (!D.Splash.Given()) return;
    const std::string origin = Where(D.Splash.Line);
    const std::string source = Outside(D.Splash.Value);
    if (!fs::is_regular_file(Utf8Path(source))) {
      FProblems.Add(origin + ": " + source + ": no such picture file");
      return;
    }
    ReleaseEntry e;
    e.Kind = EntryKind::Splash;
    e.Origin = origin;
    // Only the file name is served, so the picture lies in the root of the release whatever folder
    // it came from. LocalPath stays empty, as nothing is installed.
    e.ServerPath = path::FileName(source);
    e.Source = source;
    std::string why;
    if (!IsPortablePath(e.ServerPath, why)) {
      FProblems.Add(origin + ": " + why);
      return;
    }
    FServed.Claim(e.ServerPath, origin + " (the splash picture)", FProblems);
    // Stays empty on the early returns above, and Settings then writes no ImageURL.
    FSplashName = e.ServerPath;
    FRelease.Entries.push_back(std::move(e));
  }

  // The order here is the order handed on to DocumentXml. WorkFolder must stay unconditional,
  // because PublishRelease inserts AppSize right behind it.
  void Settings() {
    auto &s = FRelease.Settings;
    s.emplace_back(document::kStartApp, D.StartApp.Value);
    if (D.StartAppParams.Given() && !D.StartAppParams.Value.empty())
      s.emplace_back(document::kStartAppParams, D.StartAppParams.Value);
    s.emplace_back(document::kAppFolder, D.AppFolder.Value);
    s.emplace_back(document::kWorkFolder, D.WorkFolder.Value);
    if (D.ShowSplash.Given()) s.emplace_back(document::kShowSplash, D.ShowSplash.Value);
    if (!FSplashName.empty()) s.emplace_back(document::kImageURL, EncodeUrlPath(FSplashName));
    if (D.ErrorRetry.Given()) s.emplace_back(document::kErrorRetry, D.ErrorRetry.Value);

    // The program the starter starts must arrive with the release, unless
    // the description names it by an absolute path or a placeholder.
    const std::string &start = D.StartApp.Value;
    std::string normal, why;
    // Both path styles are tested because the publishing machine may run another system than the
    // workstations: C:\tools\run.exe is left alone on Linux too.
    if (start.find('%') == std::string::npos && !path::IsAbsolute(start, path::Style::Windows) &&
        !path::IsAbsolute(start, path::Style::Posix)) {
      // The normalized path is looked up among the installed claims, so a program counts as
      // arriving whether it is served singly or as a member of an archive.
      if (!NormalizeRelativePath(start, normal, why))
        FProblems.Add(Where(D.StartApp.Line) + ": StartApp " + start + ": " + why);
      else if (!FInstalled.Has(normal))
        FProblems.Add(Where(D.StartApp.Line) + ": StartApp " + start +
                      " is not among the files of the release, so the starter would find nothing to start");
    }
  }

  const Description &D;
  std::string FAppFolder, FDescriptionFolder;
  std::vector<std::string> FFiles, FLinksOut;
  std::set<std::string> FTaken;
  PathClaims FInstalled, FServed;
  std::string FSplashName;
  Release FRelease;
  Problems FProblems;
};

} // namespace

// The temporary Resolver refers to d, which is enough because Run finishes within this statement.
Release ResolveRelease(const Description &d, const std::string &appFolder, const std::string &descriptionFolder) {
  return Resolver(d, appFolder, descriptionFolder).Run();
}

bool PatternMatches(const std::string &pattern, const std::string &path) {
  if (!HasWildcard(pattern)) {
    if (SameName(pattern, path)) return true;
    return path.size() > pattern.size() && path[pattern.size()] == '/' && SameName(path.substr(0, pattern.size()), pattern);
  }
  return SegmentsMatch(SplitPath(pattern), 0, SplitPath(path), 0);
}

namespace {

// The relative path of a listed name, "/" between its folders. A name that
// holds a backslash, which only Wine lists on Windows, keeps it: the path
// has one folder for each level below the root, the rest is the name.
std::string ListedName(const fs::path &relative, size_t depth) {
  const std::u8string generic = relative.generic_u8string();
  const std::vector<std::string> parts = SplitPath(std::string(reinterpret_cast<const char *>(generic.data()), generic.size()));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // depth is 0 for a name directly in the root. Depth 1 with the parts a, b and c gives a/b\c:
    // one folder, then a name that holds a backslash.
    if (i > 0) out += i <= depth ? "/" : "\\";
    out += parts[i];
  }
  return out;
}

} // namespace

// Yields paths relative to the folder, for regular files and for links to regular files inside it.
// linksOut may be null; otherwise it receives the file links that lead outside.
std::vector<std::string> ListFolderFiles(const std::string &folder, Problems &problems,
                                         std::vector<std::string> *linksOut) {
  std::vector<std::string> files;
  const fs::path root = Utf8Path(folder);
  std::error_code ec;
  const fs::path realRoot = fs::canonical(root, ec);
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) {
    problems.Add(folder + ": " + ec.message());
    return files;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      problems.Add(folder + ": " + ec.message());
      break;
    }
    const fs::directory_entry &entry = *it;
    std::error_code e2;
    const fs::file_status own = entry.symlink_status(e2);
    if (e2) {
      // Listed, but not to be found under its name: under Wine a Linux name
      // that Windows cannot hold (a line break or a backslash in it). It
      // counts as a file, so that the name rules refuse it where a pattern
      // takes it.
      files.push_back(ListedName(entry.path().lexically_relative(root), static_cast<size_t>(it.depth())));
      continue;
    }
    if (fs::is_symlink(own)) {
      if (!entry.is_regular_file(e2)) continue; // links to folders are not followed
      const fs::path target = fs::canonical(entry.path(), e2);
      // Both sides are canonical, so the test also holds when the folder itself is reached through
      // a link. A target inside gives a path like sub/x, one outside begins with "..".
      const fs::path relative = target.lexically_relative(realRoot);
      if (e2 || relative.empty() || *relative.begin() == "..") {
        if (linksOut != nullptr) {
          const std::u8string name = entry.path().lexically_relative(root).generic_u8string();
          linksOut->emplace_back(reinterpret_cast<const char *>(name.data()), name.size());
        }
        continue;
      }
    } else if (!fs::is_regular_file(own)) {
      continue;
    }
    // A link is listed under its own name, not its target's, so the two count as separate files.
    const std::u8string relative = entry.path().lexically_relative(root).generic_u8string();
    files.emplace_back(reinterpret_cast<const char *>(relative.data()), relative.size());
  }
  // Directory iteration has no fixed order. Sorting gives repeated runs the same order of archive
  // members, without which unchanged sources could give different archive bytes.
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace publish
