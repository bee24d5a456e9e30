/*
 * Holds the rule tables, word lists and small tests by which a document's names and values are
 * judged. The lists are function-local statics, built at the first call and returned by reference,
 * so pointers and views into them stay good while the program runs. FindRule searches whichever
 * table its caller passes.
 */
#include "publish/DocumentRules.h"

#include "base/TextUtf.h"

namespace publish::document {

// The two flags of each row are Substituted and Needed, in that order: StartAppParams passes
// through the substitution but may be absent, while AppSize is needed and taken as written.
const std::vector<ValueRule> &SettingRules() {
  static const std::vector<ValueRule> rules = {
      {kStartApp, ValueKind::Path, true, true},
      {kStartAppParams, ValueKind::Text, true, false},
      {kAppFolder, ValueKind::Folder, true, true},
      {kWorkFolder, ValueKind::Folder, true, true},
      {kAppSize, ValueKind::Integer, false, true},
      {kShowSplash, ValueKind::SplashMode, false, false},
      {kImageURL, ValueKind::Address, false, false},
      {kErrorRetry, ValueKind::Integer, false, false},
  };
  return rules;
}

const std::vector<ValueRule> &FileEntryRules() {
  static const std::vector<ValueRule> rules = {
      {kURL, ValueKind::Address, true, true},
      {kLocalPath, ValueKind::Path, true, true},
      {kUpdateOnly, ValueKind::Flag, false, false},
      {kUnzipMode, ValueKind::Flag, false, false},
      {kHash, ValueKind::Hash, false, true},
  };
  return rules;
}

// Only CheckFile is substituted; Section and Entry must be written exactly as the check file has
// them.
const std::vector<ValueRule> &VerCheckRules() {
  static const std::vector<ValueRule> rules = {
      {kCheckFile, ValueKind::Path, true, true},
      {kSection, ValueKind::Text, false, true},
      {kEntry, ValueKind::Text, false, true},
      {kVerUpdate, ValueKind::ExactFlag, false, false},
  };
  return rules;
}

// The pointer leads into the caller's vector, so the vector must outlive it.
const ValueRule *FindRule(const std::vector<ValueRule> &rules, std::string_view name) {
  for (const ValueRule &rule : rules)
    if (rule.Name == name) return &rule;
  return nullptr;
}

bool IsProgramStem(std::string_view stem) { return SameTextAscii(stem, kDownloaderStem) || SameTextAscii(stem, kStarterStem); }

// `windows` is set even when the answer is false: "setup.exe" gives true there, then fails on its
// stem.
bool IsProgramFileName(std::string_view name, bool &windows) {
  const size_t suffix = kWindowsProgramSuffix.size();
  // The name must be longer than the suffix, so a bare ".exe" is tested whole instead of leaving
  // an empty stem.
  windows = name.size() > suffix && SameTextAscii(name.substr(name.size() - suffix), kWindowsProgramSuffix);
  return IsProgramStem(windows ? name.substr(0, name.size() - suffix) : name);
}

std::string ProgramFileNamesText() {
  const std::string kit(kDownloaderStem), gate(kStarterStem), exe(kWindowsProgramSuffix);
  return kit + exe + ", " + gate + exe + " (Windows) or " + AsciiLower(kit) + ", " + AsciiLower(gate) + " (Linux)";
}

bool IsKnownFlagText(std::string_view text) {
  const std::string lower = AsciiLower(text);
  return lower == "1" || lower == "0" || lower == "true" || lower == "false";
}

// No lowering here: "True" passes IsKnownFlagText but not this test.
bool IsKnownExactFlagText(std::string_view text) {
  return text == "1" || text == "0" || text == "true" || text == "false";
}

bool IsKnownSplashMode(std::string_view text) {
  const std::string lower = AsciiLower(text);
  return lower == "always" || lower == "onupdate" || lower == "never";
}

const std::vector<std::string_view> &SplashPictureExtensions() {
  static const std::vector<std::string_view> extensions = {"bmp", "ico", "jpg", "jpeg", "gif",
                                                           "tif", "tiff", "wmf", "emf"};
  return extensions;
}

const std::vector<std::string_view> &WindowsSessionVariables() {
  static const std::vector<std::string_view> names = {
      "ALLUSERSPROFILE",   "APPDATA",         "CommonProgramFiles", "CommonProgramFiles(x86)",
      "CommonProgramW6432", "COMPUTERNAME",   "ComSpec",            "HOMEDRIVE",
      "HOMEPATH",          "LOCALAPPDATA",    "NUMBER_OF_PROCESSORS", "OS",
      "Path",              "PATHEXT",         "PROCESSOR_ARCHITECTURE", "ProgramData",
      "ProgramFiles",      "ProgramFiles(x86)", "ProgramW6432",     "PUBLIC",
      "SystemDrive",       "SystemRoot",      "TEMP",               "TMP",
      "USERDOMAIN",        "USERNAME",        "USERPROFILE",        "windir",
  };
  return names;
}

} // namespace publish::document
