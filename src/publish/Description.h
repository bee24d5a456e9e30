#pragma once
// The description of a release: which files of the application folder go
// into which archives and which are published as they are, each archive's
// release version and version checks, the settings of the configuration
// document, the splash picture and the new program builds for self-update.
// A line-based text in sections, read here without touching any file
// (docs/PUBLISHING.md describes it with an example):
//
//   [Application]            Document, StartApp, StartAppParams, AppFolder,
//                            WorkFolder, ShowSplash, ErrorRetry, Splash
//   [Archive <local path>]   Include, Exclude, Version, Check, UpdateOnly,
//                            URL, Compression
//   [File <local path>]      UpdateOnly, URL
//   [Files]                  Include, Exclude, UpdateOnly
//   [SelfUpdate]             Program
//
// Lines are "Key = Value"; keys and section names without regard to case;
// lines whose first character is "#" or ";" are comments.
#include <string>
#include <string_view>
#include <vector>

#include "archive/ZipWriter.h"
#include "base/SysUtils.h"

namespace publish {

// Bad input, with one line per problem ("sample.release:12: ...").
class EPublishError : public Exception {
public:
  explicit EPublishError(std::vector<std::string> lines);
  const std::vector<std::string> &Lines() const { return FLines; }

private:
  std::vector<std::string> FLines;
};

// Problems gathered while reading, raised together.
class Problems {
public:
  void Add(std::string line) { FLines.push_back(std::move(line)); }
  bool Empty() const { return FLines.empty(); }
  // Raises EPublishError when any problem was added.
  void RaiseIfAny() const;
  const std::vector<std::string> &Lines() const { return FLines; }

private:
  std::vector<std::string> FLines;
};

// A value of the description and the line it stands on (0: not given).
struct Setting {
  std::string Value;
  int Line = 0;
  bool Given() const { return Line > 0; }
};

// A path of the application folder, or a pattern: "/" between segments,
// "*" and "?" within a segment, "**" for any number of segments. A path
// without wildcards that names a folder takes every file below it.
struct PatternLine {
  std::string Pattern;
  int Line = 0;
};

struct VersionCheckSpec {
  std::string CheckFile; // a path on the workstation, as the document gives it
  std::string Section = "INFO";
  std::string Entry = "Version";
  bool Update = true; // write the archive's version there after expanding
  int Line = 0;
};

enum class ItemKind {
  Archive, // [Archive <local path>]
  File,    // [File <local path>]
  Files,   // [Files]: every file its patterns take that nothing else took
};

struct ItemSpec {
  ItemKind Kind = ItemKind::File;
  int Line = 0;           // of the section header
  std::string LocalPath;  // Archive, File: normalized, relative to AppFolder
  std::string Url;        // normalized server path; empty: the local path
  bool UpdateOnly = true;
  std::vector<PatternLine> Include, Exclude; // Archive, Files
  Setting Version;                           // Archive
  std::vector<VersionCheckSpec> Checks;      // Archive
  TZipMethod Method = TZipMethod::Smallest;  // Archive
};

struct ProgramSpec {
  std::string Path; // as written: relative to the description's folder, or absolute
  int Line = 0;
};

struct Description {
  std::string FileName; // for messages
  Setting Document;     // the configuration document's file name ("app.xml" unless given)
  Setting StartApp, StartAppParams, AppFolder, WorkFolder, ShowSplash, ErrorRetry;
  Setting Splash; // path of the picture: relative to the description's folder, or absolute
  std::vector<ItemSpec> Items;
  std::vector<ProgramSpec> Programs;
};

// Reads a description (UTF-8, a byte-order mark allowed). Raises
// EPublishError with every problem found, each with its line.
Description ParseDescription(std::string_view text, const std::string &fileName);

// The configuration document's name when the description gives none.
inline const char *const kDefaultDocumentName = "app.xml";

} // namespace publish
