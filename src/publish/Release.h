#pragma once
// A release as it is to be written: the description resolved against the
// files of the application folder. Every file the release folder will hold
// (besides the document) with its source, its address and, for the file
// list, its local path on the workstation.
#include <string>
#include <utility>
#include <vector>

#include "archive/ZipWriter.h"
#include "publish/Description.h"

namespace publish {

// The folder a self-update archive lies in on the server.
inline const char *const kSelfUpdateFolder = "selfupdate";
// The record of a release folder, at its root.
inline const char *const kManifestName = ".haulpub";

// A file of an archive: where it is read from and its name in the archive.
struct ArchiveMember {
  std::string Source;    // the file on disk
  std::string EntryName; // "/" between segments, relative to the archive's folder
};

enum class EntryKind {
  Plain,      // a file of the file list, published as it is
  Archive,    // a ZIP archive of the file list
  SelfUpdate, // a ZIP archive holding a new program build
  Splash,     // the splash picture
};

struct ReleaseEntry {
  EntryKind Kind = EntryKind::Plain;
  std::string ServerPath; // relative to the release folder, "/" between segments
  // File list: relative to AppFolder; self-update: to WorkFolder; splash: empty.
  std::string LocalPath;
  bool UpdateOnly = true;
  std::string Source;                 // Plain, Splash
  std::vector<ArchiveMember> Members; // Archive, SelfUpdate
  std::string Version;                // Archive: the stamp's version, or empty (no stamp)
  std::vector<VersionCheckSpec> Checks;
  TZipMethod Method = TZipMethod::Smallest;
  std::string Origin; // where the description asks for it ("sample.release:12")
};

struct Release {
  std::string DocumentName;
  // The settings of the document in their order, AppSize not yet among them.
  std::vector<std::pair<std::string, std::string>> Settings;
  std::vector<ReleaseEntry> Entries; // file list, then self-update, then the splash
  // Files of the application folder that no section took.
  std::vector<std::string> LeftOut;
};

// Resolves the description against the application folder; paths of the
// description outside the application folder (the splash picture, the
// program builds) count from `descriptionFolder`. Raises EPublishError with
// every problem found.
Release ResolveRelease(const Description &d, const std::string &appFolder, const std::string &descriptionFolder);

// The files below a folder: paths relative to it ("/" between segments),
// sorted by their bytes. Links to files count when they lead to a file inside
// the folder (links that lead out go to `linksOut`); links to folders are not
// followed. An unreadable folder is added to `problems`.
std::vector<std::string> ListFolderFiles(const std::string &folder, Problems &problems,
                                         std::vector<std::string> *linksOut = nullptr);

// True when the pattern of a description takes the relative path.
bool PatternMatches(const std::string &pattern, const std::string &path);

} // namespace publish
