#pragma once
// The XML DOM parser: a document read in the encoding it declares, handed to
// the core as a small tree of elements, texts and the rest. No validation, no
// external entities or DTDs are fetched; internal entities are resolved.
// Whitespace-only text nodes are dropped; adjacent texts arrive as one node.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"

namespace platform {

// An error of the XML layer: a document that cannot be read or parsed, or a
// value read from it against the document's rules.
class EXmlDomError : public Exception {
public:
  using Exception::Exception;
};

struct XmlNode {
  enum class Kind { Element, Text, CData, Comment, ProcessingInstruction };
  Kind NodeKind = Kind::Element;
  // Element name as written (with its prefix, if any), or a PI's target.
  std::string Name;
  // Content of a text, CDATA section, comment or processing instruction.
  std::string Text;
  std::vector<XmlNode> Children;

  bool IsElement() const { return NodeKind == Kind::Element; }
};

// The document element of the XML file. Raises EXmlDomError with the reason
// the file could not be read or parsed, and for a file larger than
// `maxBytes` (0: no limit) before any of it is parsed. The file's bytes are
// let go once the parser holds the document, and the parser's own tree as
// the result is built: no more than two forms of the document at a time.
XmlNode LoadXmlDocument(const std::string &fileName, uint64_t maxBytes = 0);

// The same for a document held in memory, as the file's bytes.
XmlNode ParseXmlDocument(std::string_view bytes);

namespace detail {
// Both parsers' children pass through here: adjacent texts become one node,
// then whitespace-only texts are dropped.
void NormalizeChildren(std::vector<XmlNode> &children);
// The encoding named by the XML declaration of a document in an
// ASCII-compatible encoding (after a UTF-8 byte-order mark), or "". A
// byte-order mark (FindByteOrderMark, base/TextUtf.h) decides over the
// declaration on every target: an editor that re-saves a Shift_JIS document
// as UTF-8 leaves the declaration as it was.
std::string DeclaredEncoding(std::string_view bytes);
// True for the names under which Windows reads code page 932 ("Shift_JIS",
// "Windows-31J", ...): such documents are read as code page 932 everywhere.
bool IsShiftJisName(std::string_view encoding);
// True for well-formed UTF-8: no overlong forms, surrogates, values beyond
// U+10FFFF or sequences cut short.
bool IsUtf8(std::string_view bytes);
// The errors of a document whose bytes are no text in its encoding, or whose
// encoding is unknown: the same words on every target.
std::string UndecodableTextError(std::string_view encoding);
std::string UnsupportedEncodingError(std::string_view encoding);
// Nesting deeper than this is refused rather than walked.
constexpr int MaxDepth = 256;
// The error for a file larger than the caller accepts.
EXmlDomError TooLarge(const std::string &fileName, uint64_t size, uint64_t maxBytes);
// The document file's bytes (ReadWholeFile), its errors as the XML layer's.
std::string ReadDocumentFile(const std::string &fileName, uint64_t maxBytes);
} // namespace detail

} // namespace platform
