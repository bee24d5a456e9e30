/*
 * Parses an XML document with MSXML and copies its elements, text and other nodes into a tree of
 * XmlNode. The bytes are first decoded to UTF-16, then the encoding declaration is cut out, and
 * the text goes to the parser as one string. ConvertChildren and AppendChildren call each other to
 * walk the parser's tree, one depth step per element or entity reference. The parser's objects are
 * reached by member name through Invoke, which the smaller helpers wrap. Failures to decode or
 * parse are thrown as EXmlDomError.
 */
#include "platform/XmlDom.h"

#include "base/TextUtf.h"
#include "platform/OsError.h"
#include "platform/win32/win32.h"

#include <oleauto.h>

#include <algorithm>

namespace platform {

namespace {

using win32::Narrow;
using win32::Widen;

// MSXML is reached through IDispatch: mingw has no import library for its
// class ids, and late binding needs no declaration of its interfaces.
using ComPtr = win32::ComPtr<IDispatch>;

// Owns one VARIANT and clears it at the end, which frees the string or releases the object in it.
// Copying is forbidden since two copies would free the same content.
class Variant {
public:
  Variant() { VariantInit(&FValue); }
  ~Variant() { VariantClear(&FValue); }
  Variant(const Variant &) = delete;
  Variant &operator=(const Variant &) = delete;
  VARIANT *Ptr() { return &FValue; }
  const VARIANT &Ref() const { return FValue; }

private:
  VARIANT FValue;
};

class Bstr {
public:
  explicit Bstr(const std::wstring &text) : FValue(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (FValue == nullptr) throw EXmlDomError("XML 文書のためのメモリーを確保できません");
  }
  ~Bstr() { SysFreeString(FValue); }
  Bstr(const Bstr &) = delete;
  Bstr &operator=(const Bstr &) = delete;
  BSTR Get() const { return FValue; }

private:
  BSTR FValue;
};

using win32::ComApartment;

[[noreturn]] void Fail(const std::string &what, HRESULT hr) {
  std::string text = SysErrorMessage(static_cast<uint32_t>(hr));
  // For a code without a system message the number itself is shown, in the form 0x80004005.
  if (text.empty()) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
    text = code;
  }
  throw EXmlDomError(what + ": " + text);
}

// Calls a member by name in two steps: look up its number, then invoke it. IDispatch expects args
// in reverse order, last argument first. The result code goes back unjudged, so each caller
// decides what a failure means.
HRESULT Invoke(IDispatch *object, const wchar_t *name, WORD flags, VARIANT *args, UINT count, VARIANT *result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{};
  DISPID putId = DISPID_PROPERTYPUT;
  params.rgvarg = args;
  params.cArgs = count;
  // IDispatch requires the new value of a property to be passed as an argument named
  // DISPID_PROPERTYPUT.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

void Get(IDispatch *object, const wchar_t *name, Variant &result) {
  const HRESULT hr = Invoke(object, name, DISPATCH_PROPERTYGET, nullptr, 0, result.Ptr());
  if (FAILED(hr)) Fail("XML 文書を読み取れません (" + Narrow(name) + ")", hr);
}

long GetLong(IDispatch *object, const wchar_t *name) {
  Variant value;
  Get(object, name, value);
  // A value that cannot become a number counts as 0; as a node type, that makes AppendChildren
  // skip the node.
  if (FAILED(VariantChangeType(value.Ptr(), value.Ptr(), 0, VT_I4))) return 0;
  return V_I4(value.Ptr());
}

std::string GetText(IDispatch *object, const wchar_t *name) {
  Variant value;
  Get(object, name, value);
  // MSXML gives null instead of text for nodes without a value; this becomes an empty string.
  if (V_VT(value.Ptr()) != VT_BSTR || V_BSTR(value.Ptr()) == nullptr) return {};
  const BSTR text = V_BSTR(value.Ptr());
  return Narrow(std::wstring_view(text, SysStringLen(text)));
}

ComPtr GetDispatch(IDispatch *object, const wchar_t *name) {
  Variant value;
  Get(object, name, value);
  if (V_VT(value.Ptr()) != VT_DISPATCH || V_DISPATCH(value.Ptr()) == nullptr) return ComPtr();
  IDispatch *p = V_DISPATCH(value.Ptr());
  // The Variant releases its own reference at the end of this function, so the returned pointer
  // needs one more.
  p->AddRef();
  return ComPtr(p);
}

void PutBool(IDispatch *object, const wchar_t *name, bool on) {
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_BOOL;
  V_BOOL(&arg) = on ? VARIANT_TRUE : VARIANT_FALSE;
  const HRESULT hr = Invoke(object, name, DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
  if (FAILED(hr)) Fail("XML パーサーを設定できません (" + Narrow(name) + ")", hr);
}

// setProperty(name, value); parsers that do not know the property keep their default.
void SetProperty(IDispatch *object, const wchar_t *property, bool on) {
  const Bstr name(property);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // The arguments stand in reverse: the value first, the property name second. These are plain
  // VARIANTs that are not cleared, because the string belongs to name and would otherwise be freed
  // twice.
  V_VT(&args[0]) = VT_BOOL;
  V_BOOL(&args[0]) = on ? VARIANT_TRUE : VARIANT_FALSE;
  V_VT(&args[1]) = VT_BSTR;
  V_BSTR(&args[1]) = name.Get();
  Invoke(object, L"setProperty", DISPATCH_METHOD, args, 2, nullptr);
}

ComPtr Item(IDispatch *list, long index) {
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_I4;
  V_I4(&arg) = index;
  Variant result;
  const HRESULT hr = Invoke(list, L"item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &arg, 1, result.Ptr());
  if (FAILED(hr)) Fail("XML 文書を読み取れません (item)", hr);
  if (V_VT(result.Ptr()) != VT_DISPATCH || V_DISPATCH(result.Ptr()) == nullptr) return ComPtr();
  IDispatch *p = V_DISPATCH(result.Ptr());
  p->AddRef();
  return ComPtr(p);
}

// DOMNodeType values.
enum : long { kElement = 1, kText = 3, kCData = 4, kEntityReference = 5, kPI = 7, kComment = 8 };

void ConvertChildren(IDispatch *parent, std::vector<XmlNode> &out, int depth);

// Appends to out, which may already hold nodes: for an entity reference the same list is passed
// down, so its content lands between its neighbours. unresolved is shared in the same way and
// tells the enclosing element that some reference had no content.
void AppendChildren(IDispatch *parent, std::vector<XmlNode> &out, int depth, bool &unresolved) {
  if (depth > detail::MaxDepth) throw EXmlDomError("XML 文書の入れ子が深すぎます");
  const ComPtr list = GetDispatch(parent, L"childNodes");
  if (list.Get() == nullptr) return;
  const long count = GetLong(list.Get(), L"length");
  for (long i = 0; i < count; ++i) {
    const ComPtr child = Item(list.Get(), i);
    if (child.Get() == nullptr) continue;
    XmlNode node;
    switch (GetLong(child.Get(), L"nodeType")) {
    case kElement:
      node.NodeKind = XmlNode::Kind::Element;
      node.Name = GetText(child.Get(), L"nodeName");
      ConvertChildren(child.Get(), node.Children, depth + 1);
      break;
    case kText:
      node.NodeKind = XmlNode::Kind::Text;
      node.Text = GetText(child.Get(), L"nodeValue");
      break;
    case kCData:
      node.NodeKind = XmlNode::Kind::CData;
      node.Text = GetText(child.Get(), L"nodeValue");
      break;
    case kComment:
      node.NodeKind = XmlNode::Kind::Comment;
      node.Text = GetText(child.Get(), L"nodeValue");
      break;
    case kPI:
      node.NodeKind = XmlNode::Kind::ProcessingInstruction;
      node.Name = GetText(child.Get(), L"nodeName");
      node.Text = GetText(child.Get(), L"nodeValue");
      break;
    case kEntityReference: {
      // The entity's content takes the reference's place.
      const size_t before = out.size();
      AppendChildren(child.Get(), out, depth + 1, unresolved);
      if (out.size() == before) unresolved = true;
      continue;
    }
    // Kinds not listed are left out: continue goes past the push_back below.
    default:
      continue;
    }
    out.push_back(std::move(node));
  }
}

void ConvertChildren(IDispatch *parent, std::vector<XmlNode> &out, int depth) {
  bool unresolved = false;
  AppendChildren(parent, out, depth, unresolved);
  // Wine's MSXML gives an entity reference no children; the element's text
  // still holds the entity's value, so a text-only element takes that.
  if (unresolved && std::all_of(out.begin(), out.end(), [](const XmlNode &n) { return n.NodeKind == XmlNode::Kind::Text; })) {
    // An empty list gets here too, since all_of is true for it. If the content is p, an unresolved
    // reference and q, the two text nodes are replaced by one node with the whole text.
    XmlNode text;
    text.NodeKind = XmlNode::Kind::Text;
    text.Text = GetText(parent, L"text");
    out.assign(1, std::move(text));
  }
  // Runs once per element, after entity content has been merged in, so that it sees the final
  // neighbours.
  detail::NormalizeChildren(out);
}

// Returns 0 for an unknown encoding, and UTF-8 for an empty name. Fixed names are looked up first;
// the rest are read as a prefix with a number, so iso-8859-15 gives 28590 + 15 = 28605 and
// windows-1252 gives 1252.
UINT CodePageOf(const std::string &encoding) {
  const std::string name = AsciiLower(encoding);
  if (name.empty() || name == "utf-8" || name == "utf8") return CP_UTF8;
  if (detail::IsShiftJisName(name)) return 932;
  struct Alias {
    const char *name;
    UINT codePage;
  };
  static const Alias aliases[] = {
      {"us-ascii", 20127},   {"ascii", 20127},       {"iso-8859-1", 28591}, {"latin1", 28591},
      {"euc-jp", 20932},     {"x-euc-jp", 20932},    {"iso-2022-jp", 50220}, {"gb2312", 936},
      {"gbk", 936},          {"big5", 950},          {"euc-kr", 949},       {"ks_c_5601-1987", 949},
      {"koi8-r", 20866},     {"utf-7", CP_UTF7},
  };
  for (const auto &alias : aliases)
    if (name == alias.name) return alias.codePage;
  const auto numbered = [&](const char *prefix, UINT base) -> UINT {
    const size_t length = std::char_traits<char>::length(prefix);
    if (name.compare(0, length, prefix) != 0 || name.size() == length) return 0;
    UINT value = 0;
    for (size_t i = length; i < name.size(); ++i) {
      // The limit is tested before the next digit is added, so value stays at or below 1000009 and
      // cannot overflow.
      if (name[i] < '0' || name[i] > '9' || value > 100000) return 0;
      value = value * 10 + static_cast<UINT>(name[i] - '0');
    }
    return base + value;
  };
  for (const UINT cp : {numbered("iso-8859-", 28590), numbered("windows-", 0), numbered("cp", 0),
                        numbered("x-cp", 0), numbered("ibm", 0)})
    if (cp != 0 && IsValidCodePage(cp)) return cp;
  return 0;
}

std::wstring DecodeBytes(std::string_view bytes, UINT codePage, const std::string &encoding) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered here.
  if (bytes.empty()) return {};
  if (bytes.size() > 0x7FFFFFFF) throw EXmlDomError("XML 文書が大きすぎます");
  // The strict flag makes invalid bytes an error instead of replacing them. Some code pages, such
  // as 50220, refuse the flag itself; only then is the text decoded without it.
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  }
  if (n <= 0) throw EXmlDomError(detail::UndecodableTextError(encoding));
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) throw EXmlDomError("UTF-16 の XML 文書の長さが奇数です");
  std::wstring text(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The bytes 3C 00 become 0x003C in little-endian order; big-endian text holds 00 3C for the
    // same character. Surrogates are copied as they are.
    text[i] = static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return text;
}

// The document's text in UTF-16, decoded by its byte-order mark or else its
// declared encoding, as MSXML on Windows would: Wine's MSXML knows few
// encodings.
std::wstring DocumentText(std::string_view bytes) {
  std::wstring text;
  // A byte-order mark decides before anything the document declares. Without one, UTF-16 is
  // recognised by the zero bytes between the opening characters, since its declaration could not
  // be read as single bytes.
  const ByteOrderMark mark = FindByteOrderMark(bytes);
  if (mark.Encoding == ByteOrderMark::Kind::Utf16LE)
    text = DecodeUtf16(bytes.substr(mark.Length), false);
  else if (mark.Encoding == ByteOrderMark::Kind::Utf16BE)
    text = DecodeUtf16(bytes.substr(mark.Length), true);
  else if (mark.Encoding == ByteOrderMark::Kind::Utf8)
    text = DecodeBytes(bytes.substr(mark.Length), CP_UTF8, "UTF-8");
  else if (bytes.substr(0, 4) == std::string_view("<\0?\0", 4))
    text = DecodeUtf16(bytes, false);
  else if (bytes.substr(0, 4) == std::string_view("\0<\0?", 4))
    text = DecodeUtf16(bytes, true);
  else {
    const std::string encoding = detail::DeclaredEncoding(bytes);
    const UINT codePage = CodePageOf(encoding);
    if (codePage == 0) throw EXmlDomError(detail::UnsupportedEncodingError(encoding));
    text = DecodeBytes(bytes, codePage, encoding.empty() ? "UTF-8" : encoding);
  }
  // A mark left at the front would keep DropEncodingDeclaration from finding the declaration at
  // position 0.
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  return text;
}

// The text is already UTF-16: the declaration's encoding must not make the
// parser convert it again.
void DropEncodingDeclaration(std::wstring &text) {
  // Each early return leaves the text unchanged, so a document without a declaration passes
  // through as it is. Otherwise version="1.0" encoding="euc-jp" becomes version="1.0".
  if (text.compare(0, 5, L"<?xml") != 0) return;
  const size_t end = text.find(L"?>");
  if (end == std::wstring::npos) return;
  const size_t name = text.find(L"encoding", 5);
  // A match beyond the end of the declaration is in the document itself and must stay.
  if (name == std::wstring::npos || name > end) return;
  size_t pos = name + 8;
  while (pos < end && iswspace(text[pos])) ++pos;
  if (pos >= end || text[pos] != L'=') return;
  ++pos;
  while (pos < end && iswspace(text[pos])) ++pos;
  if (pos >= end || (text[pos] != L'"' && text[pos] != L'\'')) return;
  const size_t close = text.find(text[pos], pos + 1);
  if (close == std::wstring::npos || close > end) return;
  // The blanks before the word go too, but the search back stops at the opening five characters.
  size_t start = name;
  while (start > 5 && iswspace(text[start - 1])) --start;
  text.erase(start, close + 1 - start);
}

std::string ParseErrorText(IDispatch *document) {
  const ComPtr error = GetDispatch(document, L"parseError");
  if (error.Get() == nullptr) return "XML 文書を解析できません";
  std::string reason = GetText(error.Get(), L"reason");
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  reason = reason.empty() ? "XML 文書を解析できません" : "XML 文書を解析できません: " + reason;
  const long line = GetLong(error.Get(), L"line");
  const long column = GetLong(error.Get(), L"linepos");
  if (line > 0) reason += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
  return reason;
}

// The document's text goes to the parser as one string; each copy is let go
// as soon as the next one stands, so that at most two are held at once.
XmlNode ParseText(std::wstring text) {
  DropEncodingDeclaration(text);

  // Declared before the COM pointers of this function, so that it is destroyed after them.
  const ComApartment apartment;
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &clsid);
  if (FAILED(hr)) Fail("MSXML 6.0 が見つかりません", hr);
  ComPtr document;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void **>(document.Out()));
  if (FAILED(hr)) Fail("MSXML 6.0 を起動できません", hr);
  // The document must be complete when loadXML returns, because it is read right after.
  PutBool(document.Get(), L"async", false);
  PutBool(document.Get(), L"validateOnParse", false);
  PutBool(document.Get(), L"resolveExternals", false);
  // Whitespace is dropped below, the same way for every parser.
  PutBool(document.Get(), L"preserveWhiteSpace", true);
  // An internal DTD may declare entities; nothing outside the document is read.
  SetProperty(document.Get(), L"ProhibitDTD", false);

  Variant loaded;
  {
    const Bstr source(text);
    // Swapping with an empty string gives the memory back; clear would usually keep it.
    std::wstring().swap(text);
    // Not a Variant, since the string belongs to source, which frees it.
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = source.Get();
    hr = Invoke(document.Get(), L"loadXML", DISPATCH_METHOD, &arg, 1, loaded.Ptr());
  }
  if (FAILED(hr)) Fail("XML 文書を読み込めません", hr);
  // Malformed XML is not a failed call: loadXML succeeds but returns false, and the details are in
  // parseError.
  if (V_VT(loaded.Ptr()) != VT_BOOL || V_BOOL(loaded.Ptr()) != VARIANT_TRUE)
    throw EXmlDomError(ParseErrorText(document.Get()));

  const ComPtr root = GetDispatch(document.Get(), L"documentElement");
  if (root.Get() == nullptr) throw EXmlDomError("XML 文書に文書要素がありません");
  XmlNode result;
  result.Name = GetText(root.Get(), L"nodeName");
  // The root's children count as depth 1.
  ConvertChildren(root.Get(), result.Children, 1);
  return result;
}

} // namespace

XmlNode ParseXmlDocument(std::string_view bytes) { return ParseText(DocumentText(bytes)); }

XmlNode LoadXmlDocument(const std::string &fileName, uint64_t maxBytes) {
  std::wstring text;
  {
    // The file's bytes are freed at the end of this block, before parsing starts.
    const std::string bytes = detail::ReadDocumentFile(fileName, maxBytes);
    text = DocumentText(bytes);
  }
  return ParseText(std::move(text));
}

} // namespace platform
