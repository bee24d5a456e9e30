#pragma once
// The paths a release deals in. Inside the tool every relative path is UTF-8
// with "/" between its segments; the document writes local paths with "\"
// (which the downloader reads as a separator on both targets) and addresses
// percent-encoded.
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// A relative path from a description or a document made plain: "\" read as
// "/", "." segments and repeated separators dropped. False, with the reason,
// when the path is empty, rooted (a leading separator, a drive, "\\?\"), or
// climbs out with "..".
bool NormalizeRelativePath(std::string_view text, std::string &out, std::string &why);

// False, with the reason, when a path (normalized) cannot name a file on a
// Windows workstation: a segment with a control character or one of
// < > : " | ? *, a segment ending with a blank or a dot, or a device name
// such as CON, NUL or COM1.
bool IsPortablePath(std::string_view path, std::string &why);

// The segments of a normalized path.
std::vector<std::string> SplitPath(std::string_view path);

// The folder part of a normalized path ("" at the top) and its last segment.
std::string FolderOf(std::string_view path);
std::string LastSegment(std::string_view path);

// A normalized path as the document's local paths are written: "\" between segments.
std::string DocumentPath(std::string_view path);

// A relative address for a normalized path: every byte but the unreserved
// characters, the sub-delimiters and ":" "@" percent-encoded, "/" kept.
std::string EncodeUrlPath(std::string_view path);
// The folder path an address names: percent escapes decoded. False, with
// the reason, for an address with a query or fragment, a bad escape, an
// encoded "/" or NUL, or a path that climbs out of the folder.
bool DecodeUrlPath(std::string_view url, std::string &path, std::string &why);

// True for addresses the downloader takes as they stand.
bool IsAbsoluteUrl(std::string_view url);

// ASCII case folded, for comparing paths as Windows does.
std::string FoldCase(std::string_view text);

} // namespace publish
