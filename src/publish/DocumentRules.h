#pragma once
// What the downloader reads of a configuration document, in one place: the
// names of its elements and settings, which values pass through the
// substitution, which are paths, and the texts its flags know. The writer
// (DocumentWriter) and the strict check (DocumentCheck) both take their
// names from here; tests/publish/DocumentRulesTest.cpp holds every name
// against the downloader's own reader.
#include <string>
#include <string_view>
#include <vector>

namespace publish::document {

// A direct child of the document element counts by what its name contains,
// letter case included; a name may pass more than one test.
inline constexpr std::string_view kSettingsMark = "Info";
inline constexpr std::string_view kFilesMark = "Files";
inline constexpr std::string_view kSelfUpdateMark = "SelfUpdate";
// A child of a file entry whose name contains this is a version check.
inline constexpr std::string_view kVerCheckMark = "VerCheck";

// The names haulpub writes for them.
inline constexpr std::string_view kSettingsElement = "AppInfo";
inline constexpr std::string_view kFilesElement = "Files";
inline constexpr std::string_view kSelfUpdateElement = "SelfUpdate";
inline constexpr std::string_view kVerCheckElement = "VerCheck";

// The children of a settings entry.
inline constexpr std::string_view kKey = "Key";
inline constexpr std::string_view kValue = "Value";

// The children of a file entry (and of a self-update entry).
inline constexpr std::string_view kURL = "URL";
inline constexpr std::string_view kLocalPath = "LocalPath";
inline constexpr std::string_view kUpdateOnly = "UpdateOnly";
inline constexpr std::string_view kUnzipMode = "UnzipMode";
inline constexpr std::string_view kHash = "Hash";

// The children of a version check.
inline constexpr std::string_view kCheckFile = "CheckFile";
inline constexpr std::string_view kSection = "Section";
inline constexpr std::string_view kEntry = "Entry";
inline constexpr std::string_view kVerUpdate = "VerUpdate";

// The settings keys.
inline constexpr std::string_view kStartApp = "StartApp";
inline constexpr std::string_view kStartAppParams = "StartAppParams";
inline constexpr std::string_view kAppSize = "AppSize";
inline constexpr std::string_view kAppFolder = "AppFolder";
inline constexpr std::string_view kWorkFolder = "WorkFolder";
inline constexpr std::string_view kShowSplash = "ShowSplash";
inline constexpr std::string_view kImageURL = "ImageURL";
inline constexpr std::string_view kErrorRetry = "ErrorRetry";

// How the downloader takes a value.
enum class ValueKind {
  Text,       // a text as it stands
  Path,       // a file's path on the workstation
  Folder,     // a folder on the workstation; a relative one counts from the downloader's folder
  Address,    // an address, absolute or relative to the base address
  Integer,    // a whole number (an optional sign and decimal digits)
  Flag,       // "1" or "true" read as true without regard to letter case
  ExactFlag,  // "1" or "true" read as true, in exactly that case
  Hash,       // the Base64 of a SHA-256 digest
  SplashMode, // "Always", "OnUpdate", anything else never
};

struct ValueRule {
  std::string_view Name;
  ValueKind Kind;
  // Passes through the substitution list, the maker's placeholders and the
  // environment references; else taken as written.
  bool Substituted;
  // A document without it is almost always a mistake.
  bool Needed;
};

// The settings keys in the order haulpub writes them.
const std::vector<ValueRule> &SettingRules();
// The values of a file entry, and of a version check.
const std::vector<ValueRule> &FileEntryRules();
const std::vector<ValueRule> &VerCheckRules();
// The rule of that exact name in the list, or null.
const ValueRule *FindRule(const std::vector<ValueRule> &rules, std::string_view name);

// The two programs a self-update list may carry new builds of: the
// downloader and the starter. The downloader stages each archive's program
// beside itself as "<stem>__" and conditions its request on the installed
// program of that stem; the starter puts only these two in place. Their file
// names are "Haulkit.exe" and "Haulgate.exe" for Windows workstations,
// "haulkit" and "haulgate" for Linux ones; the workstations find them without
// regard to (ASCII) letter case.
inline constexpr std::string_view kDownloaderStem = "Haulkit";
inline constexpr std::string_view kStarterStem = "Haulgate";
inline constexpr std::string_view kWindowsProgramSuffix = ".exe";
// True when the name without its extension is one of the two programs.
bool IsProgramStem(std::string_view stem);
// True when the file name is one of the programs' builds; `windows` tells
// whether it is the Windows build (".exe") or the Linux one.
bool IsProgramFileName(std::string_view name, bool &windows);
// "Haulkit.exe, Haulgate.exe (Windows) or haulkit, haulgate (Linux)".
std::string ProgramFileNamesText();

// The maker's placeholders, exact case.
inline constexpr std::string_view kSharedFilesPlaceholder = "%ZOVPRG%";
inline constexpr std::string_view kCommonDataPlaceholder = "%ZOVSYS%";

// The texts the flags know: true and false as the downloader reads them.
bool IsKnownFlagText(std::string_view text);      // 1, 0, true, false in any case
bool IsKnownExactFlagText(std::string_view text); // 1, 0, true, false as written

// ShowSplash: "always" and "onupdate" show the window (without regard to
// letter case); every other text means never, "never" among them.
bool IsKnownSplashMode(std::string_view text);

// The picture kinds the splash window decodes, by the file name's extension
// (lower case, without the dot). "wmf" and "emf" only where the system has a
// decoder for them.
const std::vector<std::string_view> &SplashPictureExtensions();

// The environment variables Windows defines for every user session: a
// document may name them without saying so.
const std::vector<std::string_view> &WindowsSessionVariables();

} // namespace publish::document
