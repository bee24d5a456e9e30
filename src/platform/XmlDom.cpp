/*
 * These are the steps of XML loading that need no parser: reading the file's bytes, finding the
 * declared encoding, checking UTF-8 and tidying child lists. They share no state. File errors
 * leave here as EXmlDomError, while the encoding checks answer with an empty string or false.
 */
#include "platform/XmlDom.h"

#include "base/TextUtf.h"
#include "platform/OsError.h"
#include "platform/WholeFile.h"

namespace platform::detail {

namespace {
bool IsXmlBlank(const std::string &text) {
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}
} // namespace

void NormalizeChildren(std::vector<XmlNode> &children) {
  std::vector<XmlNode> out;
  out.reserve(children.size());
  for (auto &child : children) {
    if (child.NodeKind == XmlNode::Kind::Text && !out.empty() &&
        out.back().NodeKind == XmlNode::Kind::Text) {
      out.back().Text += child.Text;
      continue;
    }
    out.push_back(std::move(child));
  }
  // Blanks go only after the merge: "a", " ", "b" has become "a b", where dropping them first
  // would give "ab". CDATA is another kind, so it separates texts and stays even when blank.
  std::erase_if(out, [](const XmlNode &n) { return n.NodeKind == XmlNode::Kind::Text && IsXmlBlank(n.Text); });
  children = std::move(out);
}

std::string DeclaredEncoding(std::string_view bytes) {
  // Only a UTF-8 mark is skipped; UTF-16 bytes then fail the "<?xml" test and give an empty
  // result.
  if (const ByteOrderMark mark = FindByteOrderMark(bytes); mark.Encoding == ByteOrderMark::Kind::Utf8)
    bytes.remove_prefix(mark.Length);
  if (!bytes.starts_with("<?xml")) return {};
  const size_t end = bytes.find("?>");
  // The position of "?>" counts from the start of the document, so the 5 characters of "<?xml" are
  // taken off; without "?>" the rest is searched.
  const std::string_view decl = bytes.substr(5, end == std::string_view::npos ? std::string_view::npos : end - 5);
  size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return {};
  pos += 8;
  while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' || decl[pos] == '\n')) ++pos;
  if (pos >= decl.size() || decl[pos] != '=') return {};
  ++pos;
  while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' || decl[pos] == '\n')) ++pos;
  if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
  // The value ends at the same kind of quote that opened it.
  const size_t close = decl.find(decl[pos], pos + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(pos + 1, close - pos - 1));
}

bool IsShiftJisName(std::string_view encoding) {
  const std::string name = AsciiLower(encoding);
  for (const char *alias : {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis", "windows-31j",
                            "cp932", "ms932", "x-ms-cp932"})
    if (name == alias) return true;
  return false;
}

EXmlDomError TooLarge(const std::string &fileName, uint64_t size, uint64_t maxBytes) {
  return EXmlDomError("XML 文書 \"" + fileName + "\" が大きすぎます (" + std::to_string(size) + " バイト)。上限は " +
                      std::to_string(maxBytes) + " バイトです。");
}

bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // Only the second byte's range depends on the lead: E0 9F BF would spell U+07FF, which fits in
    // two bytes, so after E0 the range starts at A0.
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only begin overlong ASCII; they end in the last branch, as do stray
    // continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;  // overlong
      if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;  // overlong
      if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
      return false;
    }
    // This must precede the reads at i + 1 and i + k, which rely on the whole sequence being
    // present.
    if (bytes.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::string ReadDocumentFile(const std::string &fileName, uint64_t maxBytes) {
  try {
    return ReadWholeFile(fileName, maxBytes);
  } catch (const EFileTooLarge &e) {
    throw TooLarge(fileName, e.Size(), e.MaxBytes());
  } catch (const EOSError &e) {
    throw EXmlDomError("XML 文書 \"" + fileName + "\" を読み込めません: " + SysErrorMessage(e.ErrorCode()));
  }
}

std::string UndecodableTextError(std::string_view encoding) {
  return "XML 文書の文字を " + std::string(encoding) + " として読み取れません";
}

std::string UnsupportedEncodingError(std::string_view encoding) {
  return "サポートされていないエンコーディングです: " + std::string(encoding);
}

} // namespace platform::detail
