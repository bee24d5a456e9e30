#include "platform/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <climits>
#include <memory>
#include <mutex>

#include "base/TextUtf.h"

namespace platform {

namespace {

// External entities and DTDs are never fetched: the document comes from a
// server, and a reference to a local file must not pull that file in.
xmlParserInputPtr RefuseExternalEntity(const char *, const char *, xmlParserCtxtPtr) { return nullptr; }

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
}

std::string Utf8(const xmlChar *text) { return text != nullptr ? reinterpret_cast<const char *>(text) : ""; }

std::string ErrorText(const xmlError *error) {
  if (error == nullptr || error->message == nullptr) return "XML 文書を解析できません";
  std::string message = "XML 文書を解析できません: " + std::string(error->message);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (error->line > 0)
    message += " (line " + std::to_string(error->line) + ", column " + std::to_string(error->int2) + ")";
  return message;
}

#if LIBXML_VERSION >= 21200
using ErrorArg = const xmlError *;
#else
using ErrorArg = xmlError *;
#endif

// While it lives, libxml2 reports to it instead of standard error (some
// errors, such as those of the encoding conversion, go there whatever the
// parser's options say). It keeps the first error: the cause, where the last
// one is often only a consequence ("Premature end of data").
class ErrorCollector {
public:
  ErrorCollector()
      : FStructured(xmlStructuredError), FStructuredContext(xmlStructuredErrorContext), FGeneric(xmlGenericError),
        FGenericContext(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(this, &Collect);
    xmlSetGenericErrorFunc(this, &Discard);
  }
  ~ErrorCollector() {
    xmlSetStructuredErrorFunc(FStructuredContext, FStructured);
    xmlSetGenericErrorFunc(FGenericContext, FGeneric);
  }
  ErrorCollector(const ErrorCollector &) = delete;
  ErrorCollector &operator=(const ErrorCollector &) = delete;

  bool Any() const { return FAny; }
  int Domain() const { return FFirst.domain; }
  int Code() const { return FFirst.code; }
  std::string Text() const {
    xmlError error = FFirst;
    error.message = const_cast<char *>(FMessage.c_str());
    return ErrorText(&error);
  }

private:
  static void Collect(void *context, ErrorArg error) {
    auto *self = static_cast<ErrorCollector *>(context);
    if (self->FAny || error == nullptr || error->level < XML_ERR_ERROR) return;
    self->FAny = true;
    self->FFirst = *error;
    self->FMessage = error->message != nullptr ? error->message : "";
    // Pointers into the parser's buffers do not outlive the call.
    self->FFirst.message = nullptr;
    self->FFirst.file = nullptr;
    self->FFirst.str1 = self->FFirst.str2 = self->FFirst.str3 = nullptr;
    self->FFirst.ctxt = self->FFirst.node = nullptr;
  }
  static void Discard(void *, const char *, ...) {}

  xmlStructuredErrorFunc FStructured;
  void *FStructuredContext;
  xmlGenericErrorFunc FGeneric;
  void *FGenericContext;
  bool FAny = false;
  xmlError FFirst{};
  std::string FMessage;
};

// Each node of the parser's tree is freed once it is converted, so that the
// two trees are never both whole in memory.
void ConvertChildren(xmlNode *parent, std::vector<XmlNode> &out, int depth) {
  if (depth > detail::MaxDepth) throw EXmlDomError("XML 文書の入れ子が深すぎます");
  for (xmlNode *n = parent->children; n != nullptr;) {
    xmlNode *const next = n->next;
    XmlNode node;
    bool keep = true;
    switch (n->type) {
    case XML_ELEMENT_NODE:
      node.NodeKind = XmlNode::Kind::Element;
      node.Name = Utf8(n->name);
      if (n->ns != nullptr && n->ns->prefix != nullptr) node.Name = Utf8(n->ns->prefix) + ":" + node.Name;
      ConvertChildren(n, node.Children, depth + 1);
      break;
    case XML_TEXT_NODE:
      node.NodeKind = XmlNode::Kind::Text;
      node.Text = Utf8(n->content);
      break;
    case XML_CDATA_SECTION_NODE:
      node.NodeKind = XmlNode::Kind::CData;
      node.Text = Utf8(n->content);
      break;
    case XML_COMMENT_NODE:
      node.NodeKind = XmlNode::Kind::Comment;
      node.Text = Utf8(n->content);
      break;
    case XML_PI_NODE:
      node.NodeKind = XmlNode::Kind::ProcessingInstruction;
      node.Name = Utf8(n->name);
      node.Text = Utf8(n->content);
      break;
    default:
      keep = false;
      break;
    }
    if (keep) out.push_back(std::move(node));
    xmlUnlinkNode(n);
    xmlFreeNode(n);
    n = next;
  }
  detail::NormalizeChildren(out);
}

// The document's bytes; `owned`, when given, holds them and is let go as
// soon as the parser has its tree, before the tree is converted.
XmlNode ParseBytes(std::string_view bytes, std::string *owned) {
  InitOnce();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw EXmlDomError("XML 文書が大きすぎます");
  int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const char *encoding = nullptr;
  // The encoding the errors name, and whether we check the bytes ourselves.
  std::string named;
  bool utf8 = false;
  const ByteOrderMark mark = FindByteOrderMark(bytes);
  if (mark.Encoding != ByteOrderMark::Kind::None) {
    bytes.remove_prefix(mark.Length);
    encoding = mark.Name();
    options |= XML_PARSE_IGNORE_ENC;
    utf8 = mark.Encoding == ByteOrderMark::Kind::Utf8;
    named = utf8 ? "UTF-8" : "UTF-16";
  } else {
    const std::string declared = detail::DeclaredEncoding(bytes);
    named = declared.empty() ? "UTF-8" : declared;
    const std::string lower = AsciiLower(declared);
    utf8 = lower.empty() || lower == "utf-8" || lower == "utf8";
    // iconv's Shift_JIS reads 0x5C as the yen sign; Windows reads such
    // documents as code page 932, where it is the backslash of every path.
    if (detail::IsShiftJisName(declared)) {
      encoding = "CP932";
      options |= XML_PARSE_IGNORE_ENC;
    }
  }
  // libxml2 names only the bytes it stumbled on; the same words as on Windows.
  if (utf8 && !detail::IsUtf8(bytes)) throw EXmlDomError(detail::UndecodableTextError(named));

  const ErrorCollector errors;
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw EXmlDomError("XML パーサーを作成できません");
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options),
      xmlFreeDoc);
  if (!doc || !ctxt->wellFormed) {
    if (!errors.Any()) throw EXmlDomError(ErrorText(xmlCtxtGetLastError(ctxt.get())));
    if (errors.Domain() == XML_FROM_I18N) throw EXmlDomError(detail::UndecodableTextError(named));
    if (errors.Code() == XML_ERR_UNSUPPORTED_ENCODING) throw EXmlDomError(detail::UnsupportedEncodingError(named));
    throw EXmlDomError(errors.Text());
  }
  if (owned != nullptr) std::string().swap(*owned);
  xmlNode *root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) throw EXmlDomError("XML 文書に文書要素がありません");
  XmlNode result;
  result.Name = Utf8(root->name);
  if (root->ns != nullptr && root->ns->prefix != nullptr) result.Name = Utf8(root->ns->prefix) + ":" + result.Name;
  ConvertChildren(root, result.Children, 1);
  return result;
}

} // namespace

XmlNode ParseXmlDocument(std::string_view bytes) { return ParseBytes(bytes, nullptr); }

XmlNode LoadXmlDocument(const std::string &fileName, uint64_t maxBytes) {
  std::string bytes = detail::ReadDocumentFile(fileName, maxBytes);
  return ParseBytes(bytes, &bytes);
}

} // namespace platform
