#pragma once
// Release versions as the publishing tool checks and writes them: a version
// text in the long form (2019年04月版B) or the short form (第98.04版A), the
// stamp file an archive carries (an INI text, section "INFO", key
// "Version"), and the reading of INI texts such as stamps and the installed
// version files of a workstation. Versions are read and ordered by the
// general library's TaaVersion, INI texts parsed by its INI model.
#include <optional>
#include <string>
#include <string_view>

namespace publish {

// True when the text is a release version the downloader orders as one: the
// long or the short form with a four- or two-digit year and a month from 01
// to 12. Otherwise false, with the reason in `why`.
bool IsReleaseVersion(const std::string &text, std::string &why);

// Orders two version texts as the downloader does: negative when `a` is
// older, 0 when equal, positive when newer. A text that is no version counts
// as older than every version.
int CompareReleaseVersions(const std::string &a, const std::string &b);

// The version a workstation without the record counts as having.
inline const char *const kDefaultInstalledVersion = "2000年01月版";

// The bytes of a version stamp: "[INFO]" CR LF "Version=<version>" CR LF in
// this system's ANSI code page. Raises Exception when the code page cannot
// hold the text (a stamp of question marks would be no version at all).
std::string StampBytes(const std::string &version);

// The name of the stamp entry of an archive: its file name with the
// extension ".VER" ("Sample.zip" gives "Sample.VER").
std::string StampNameOf(const std::string &archiveFileName);

// True when the bytes of an INI text (the ANSI code page) read back as
// they are: no byte sequence that the code page cannot decode, so that the
// downloader reads the text the file holds and not replacement characters.
bool DecodesInCodePage(std::string_view ansiBytes);

// The value of `key` in `section` of an INI file's bytes (the ANSI code
// page), read as the general library's INI files read it (sections and keys
// without regard to case or surrounding blanks, the first match, one pair of
// enclosing quotes dropped), but without touching any file. UTF-8; nothing
// when there is no such key.
std::optional<std::string> IniValue(std::string_view bytes, std::string_view section, std::string_view key);
// The same value as the file holds it: the ANSI code page's bytes.
std::optional<std::string> IniRawValue(std::string_view bytes, std::string_view section, std::string_view key);

} // namespace publish
