/*
 * Replays in memory what the downloader's expander would do with a release archive, writing
 * nothing to disk. ReadAsExpanderDoes walks the entries in archive order, passes each local name
 * through ExpanderEntryPath, tests it against links when a root is given, drains its data and
 * stops at the first failure. ExtractAsDownloaderDoes fetches one entry by name and applies the
 * same name rules to its last component alone. In both, an Exception raised on the way becomes a
 * failed result.
 */
#include "publish/ArchiveReading.h"

#include <vector>

#include "archive/ZipReader.h"
#include "base/Path.h"
#include "base/TextUtf.h"
#include "platform/ArchiveFiles.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"

namespace publish {

namespace {

// The expander reads every name as UTF-8; bytes that are not become U+FFFD.
std::string DecodedName(std::string_view raw) { return Utf16ToUtf8(Utf8ToUtf16(raw)); }

// The bytes are dropped: the loop runs so that damaged data raise an exception, the sole way this
// helper reports them.
void ReadAll(TZipEntryStream &stream) {
  std::vector<char> buffer(64 * 1024);
  while (stream.Read(buffer.data(), buffer.size()) != 0) {
  }
}

} // namespace

// `a\.\b.txt` gives `a/b.txt`, but `a/../b.txt` is refused although it would stay inside, since
// ".." is not resolved. On false, `relative` may hold the segments before the refused one.
bool ExpanderEntryPath(std::string_view raw, std::string &relative, bool &folder, std::string &why) {
  std::string text = DecodedName(raw);
  for (char &c : text)
    if (c == '\\') c = '/';
  relative.clear();
  folder = false;
  const std::string shown = ShownName(raw);
  if (text.empty()) {
    why = "an entry without a name";
    return false;
  }
  if (text[0] == '/' || (text.size() >= 2 && text[1] == ':' &&
                         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))) {
    why = "the entry " + shown + " is rooted";
    return false;
  }
  folder = text.back() == '/';
  for (const std::string &segment : SplitPath(text)) {
    if (segment == ".") continue;
    if (segment == "..") {
      why = "the entry " + shown + " leaves its folder through \"..\"";
      return false;
    }
    if (!platform::IsAllowedEntrySegment(segment)) {
      why = "the entry " + shown + " holds a name the downloader refuses on every target (" + QuotedName(segment) +
            ": control characters, : * ? \" < > |, a trailing dot or blank, or a device name such as CON, COM0 or "
            "CONIN$)";
      return false;
    }
    relative += (relative.empty() ? "" : "/") + segment;
  }
  // A name like "." has lost its only segment here; an empty path is accepted for a folder entry
  // alone.
  if (relative.empty() && !folder) {
    why = "the entry " + shown + " names no file";
    return false;
  }
  return true;
}

ArchiveReading ReadAsExpanderDoes(const std::string &archive, const std::string &root) {
  ArchiveReading r;
  try {
    TFileZipSource source(archive);
    TZipReader zip(source);
    const std::string base = root.empty() ? root : path::WithoutTrailingSeparators(root);
    for (size_t i = 0; i < zip.Count(); ++i) {
      const TZipLocalHeader header = zip.ReadLocalHeader(i);
      ExpandedEntry e;
      e.Raw = header.Name;
      e.Central = zip.Entry(i).Name;
      std::string why;
      if (!ExpanderEntryPath(header.Name, e.Relative, e.Folder, why)) {
        r.NameRefused = true;
        r.Failure = why;
        return r;
      }
      if (!base.empty() && !e.Relative.empty() &&
          !platform::StaysInsideThroughLinks(base, path::Join(base, path::FromDocument(e.Relative)))) {
        r.NameRefused = true;
        r.Failure = "the entry " + ShownName(header.Name) + " leads out of " + base + " through a link that stands there";
        return r;
      }
      if (!e.Folder) ReadAll(*zip.OpenEntry(i, header));
      r.Entries.push_back(std::move(e));
    }
    // Set only after the last entry, so a refusal or an exception leaves it false while the
    // earlier entries stay listed.
    r.Expands = true;
  } catch (const Exception &e) {
    r.Failure = e.Message();
  }
  return r;
}

std::optional<std::string> ExtractAsDownloaderDoes(const std::string &archive, std::string_view name) {
  try {
    TFileZipSource source(archive);
    TZipReader zip(source);
    const auto index = zip.IndexOf(name);
    if (!index) return std::nullopt;
    const TZipLocalHeader header = zip.ReadLocalHeader(*index);
    // Written under the file name its local header gives, without folders.
    std::string relative, why;
    bool folder = false;
    const std::string fileName = path::FileName(path::FromDocument(DecodedName(header.Name)));
    // Only the last component is judged, so folders or ".." before it in the stored name do not
    // matter.
    if (!ExpanderEntryPath(fileName, relative, folder, why) || folder) return std::nullopt;
    std::string bytes;
    const auto stream = zip.OpenEntry(*index, header);
    std::vector<char> buffer(64 * 1024);
    for (size_t n; (n = stream->Read(buffer.data(), buffer.size())) != 0;) bytes.append(buffer.data(), n);
    return bytes;
  } catch (const Exception &) {
    return std::nullopt;
  }
}

} // namespace publish
