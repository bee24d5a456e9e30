#pragma once
// The strict check of a configuration document: what the downloader accepts
// without a word but is almost always a mistake. Elements and settings it
// does not know or that differ only in letter case, needed settings and
// values that are missing, placeholders and environment references that
// stay as written, hashes that can never match, flag texts it does not
// know, local paths that leave their folder, splash pictures it cannot
// show. The downloader itself reads documents as it always did; this only
// tells. Each finding carries the line of the element it is about, where
// the document's lines can be told.
//
// Environment references are expanded on the workstation, not here, so the
// check does not judge them by this machine's environment: a reference to
// a variable that Windows defines in every session (document::
// WindowsSessionVariables) or that `Variables` names passes, any other is a
// warning.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

struct CheckOptions {
  // The substitution list ("from=to;...") the starter passes, applied to
  // the document's values as the downloader applies it.
  std::string Replace;
  // Environment variables the workstations define besides Windows' own
  // (names without regard to letter case).
  std::vector<std::string> Variables;
};

struct CheckFinding {
  int Line = 0; // the document's line, 0 when the finding has none
  bool Warning = false;
  std::string Text;
};

struct CheckResult {
  // False when the downloader's reader refuses the document as a whole.
  bool Readable = false;
  std::vector<CheckFinding> Findings; // in document order; those without a line last
  size_t Errors() const;
  size_t Warnings() const;
};

CheckResult CheckDocument(const std::string &file, const CheckOptions &options);

// "LABEL:LINE: text", "LABEL:LINE: warning: text", or without the line.
std::string FormatFinding(const std::string &label, const CheckFinding &finding);

// The names of a list given as "A,B;C" (blanks around them dropped).
std::vector<std::string> SplitNameList(std::string_view text);

// The line of every start tag of the document's bytes, in document order
// (the order in which a DOM walk meets the elements): comments, CDATA,
// processing instructions, the document type and quoted attribute values
// are passed over. UTF-8 and the other ASCII-based encodings as they are,
// UTF-16 by its byte-order mark or its first character.
std::vector<int> StartTagLines(std::string_view bytes);

} // namespace publish
