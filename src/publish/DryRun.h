#pragma once
// What the downloader would do against an installed application, without
// doing it: which files of a release folder it would fetch (new, changed by
// time, size or hash), which it would keep, which archives would expand
// under their version checks, whether the self-update list would stage new
// programs, and whether the application's program would still be missing.
// The server's answers are judged from the release folder's files and their
// times, as a web server serving that folder would give them.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct DryRunOptions {
  std::string Folder;    // the release folder
  std::string Document;  // empty: the one the folder's record names, else "app.xml"
  std::string Replace;   // the starter's substitution list for the document's values
  std::string Installed; // the application folder; empty: the document's AppFolder on this machine
  std::string Programs;  // the folder of the installed Haulkit and Haulgate; empty: self-update not judged
  // How the server answers a conditional request: true "not modified" only
  // when the file's time equals the one asked about (nginx's default, exact);
  // false when the file is not newer than it (Apache, IIS).
  bool ExactTimes = true;
};

struct DryRunResult {
  std::vector<std::string> Lines;
  size_t Fetched = 0;
  int64_t FetchedBytes = 0;
  size_t Expanded = 0;
  size_t Warnings = 0;
};

// Raises Exception when the document cannot be read.
DryRunResult PlanClientRun(const DryRunOptions &options);

} // namespace publish
