#include "platform/XmlDom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>

#include "platform/OsError.h"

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

using ParserContext = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

int Options() { return XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING; }

// iconv's Shift_JIS reads 0x5C as the yen sign; Windows reads such documents
// as code page 932, where it is the backslash of every path.
const char *EncodingFor(std::string_view head, int &options) {
  if (!detail::IsShiftJisName(detail::DeclaredEncoding(head))) return nullptr;
  options |= XML_PARSE_IGNORE_ENC;
  return "CP932";
}

XmlNode TreeOf(xmlParserCtxt *ctxt, xmlDoc *parsed) {
  Document doc(parsed, xmlFreeDoc);
  if (!doc || !ctxt->wellFormed) throw EXmlDomError(ErrorText(xmlCtxtGetLastError(ctxt)));
  xmlNode *root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) throw EXmlDomError("XML 文書に文書要素がありません");
  XmlNode result;
  result.Name = Utf8(root->name);
  if (root->ns != nullptr && root->ns->prefix != nullptr) result.Name = Utf8(root->ns->prefix) + ":" + result.Name;
  ConvertChildren(root, result.Children, 1);
  return result;
}

} // namespace

XmlNode ParseXmlDocument(std::string_view bytes) {
  InitOnce();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw EXmlDomError("XML 文書が大きすぎます");
  ParserContext ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw EXmlDomError("XML パーサーを作成できません");
  int options = Options();
  const char *encoding = EncodingFor(bytes, options);
  return TreeOf(ctxt.get(), xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                              encoding, options));
}

XmlNode LoadXmlDocument(const std::string &fileName, uint64_t maxBytes) {
  InitOnce();
  const auto fail = [&](int code) -> EXmlDomError {
    return EXmlDomError("XML 文書 \"" + fileName + "\" を読み込めません: " + SysErrorMessage(static_cast<uint32_t>(code)));
  };
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};
  struct stat st{};
  if (fstat(fd, &st) != 0) throw fail(errno);
  if (maxBytes > 0 && static_cast<uint64_t>(st.st_size) > maxBytes)
    throw detail::TooLarge(fileName, static_cast<uint64_t>(st.st_size), maxBytes);
  // The declaration, for the encoding; the parser then reads the file itself.
  char head[1024];
  ssize_t got;
  do {
    got = pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw fail(errno);
  ParserContext ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw EXmlDomError("XML パーサーを作成できません");
  int options = Options();
  const char *encoding = EncodingFor(std::string_view(head, static_cast<size_t>(got)), options);
  // The descriptor stays ours: the parser reads it, the closer closes it.
  return TreeOf(ctxt.get(), xmlCtxtReadFd(ctxt.get(), fd, nullptr, encoding, options));
}

} // namespace platform
