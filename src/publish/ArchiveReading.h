#pragma once
// An archive of a release read as the downloader's expander reads it, so
// that verify and dry-run judge it by the expander's rules rather than by
// rules of their own: each entry's name comes from its local header (not
// from the central directory, which other tools show), decoded as UTF-8
// whatever the flags say, with "\" read as "/"; a name that is rooted, names
// a drive, climbs with "..", or has a segment the downloader refuses
// (platform::IsAllowedEntrySegment) makes the expansion fail, and so does
// data that do not decompress to what the archive records. Where the folder
// the archive expands into is given, an entry that would lead out of it
// through a link standing there fails it too (platform::StaysInsideThroughLinks).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// The place of an entry below its archive's folder as the expander decides
// it: `relative` with "/" between segments (empty for the folder itself),
// `folder` for a folder entry. False, with the reason, when the expander
// refuses the name. `raw` is the name's bytes from the local header.
bool ExpanderEntryPath(std::string_view raw, std::string &relative, bool &folder, std::string &why);

struct ExpandedEntry {
  std::string Raw;      // the name bytes of the local header
  std::string Central;  // the name bytes of the central directory
  std::string Relative; // where the expander writes it ("/" between segments)
  bool Folder = false;
};

struct ArchiveReading {
  bool Expands = false;  // the expander would write every entry (else error 6006)
  bool NameRefused = false; // it would not for an entry's name (else for the archive's bytes)
  std::string Failure;   // why it would not, naming the entry
  std::vector<ExpandedEntry> Entries; // in archive order, up to the failure
};

// Reads the whole archive at `archive` as the expander does. `root`: the
// folder it would expand into on this machine, or empty.
ArchiveReading ReadAsExpanderDoes(const std::string &archive, const std::string &root = "");

// The bytes of the entry `name` (found as the downloader finds a version
// stamp: the first entry of that name in the directory, "/" and "\" alike)
// as the downloader extracts it; nothing when the downloader would find no
// such entry or could not extract it (its name refused, its data damaged).
std::optional<std::string> ExtractAsDownloaderDoes(const std::string &archive, std::string_view name);

} // namespace publish
