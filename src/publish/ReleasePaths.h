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

// False, with the reason, when a path (normalized) cannot name the same file
// on every workstation: bytes that are not UTF-8 (the document and the
// archives name files in UTF-8), a segment the downloader refuses in an
// archive (platform::IsAllowedEntrySegment: control characters,
// < > : " | ? *, a trailing dot or blank, device names such as CON, NUL,
// COM0 or CONIN$), a control character of any kind (DEL, U+0080 to U+009F,
// the line and paragraph separators), or a character XML cannot carry
// (U+FFFE, U+FFFF), or U+FFFD, which a name read from bytes that were no
// text holds (Wine lists a Linux name that is not UTF-8 so).
bool IsPortablePath(std::string_view path, std::string &why);

// True when the bytes are well-formed UTF-8.
bool IsUtf8Text(std::string_view text);

// IsPortablePath, and false when the path holds two "%": the downloader
// expands %NAME% in local paths (environment references and the maker's
// placeholders), so such a file would be installed under another name.
bool IsPublishablePath(std::string_view path, std::string &why);

// A name from a folder or an archive as a message shows it, so that no name
// can break or fake a line of the report: in quotes, with a control
// character written \n, \r, \t or \u0085, a byte that is not UTF-8 \xE9, and
// \" and \\ for the quote and the backslash.
std::string QuotedName(std::string_view name);
// The name as it is when it holds no control character, no quote, no byte
// that is not UTF-8 and no blank at either end, else QuotedName.
std::string ShownName(std::string_view name);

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
