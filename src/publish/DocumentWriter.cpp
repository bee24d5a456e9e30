/*
 * Builds the whole document in one string: declaration, optional comment, settings, then file and
 * self-update entries in the order given, with their version checks nested inside. Values go
 * through Element, which escapes them; element names are written as they are.
 */
#include "publish/DocumentWriter.h"

#include "publish/DocumentRules.h"

namespace publish {

// One pass over the source, so the "&" of an inserted "&lt;" is not escaped again. Quotes stay,
// which suits element content but not attribute values.
std::string XmlEscape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

namespace {

using namespace document;

std::string Element(std::string_view name, const std::string &text) {
  const std::string tag(name);
  return "<" + tag + ">" + XmlEscape(text) + "</" + tag + ">";
}

std::string CommentText(std::string text) {
  // XML forbids "--" inside a comment. The search starts over after each replacement, so "---"
  // becomes "- --" and then "- - -".
  for (size_t pos; (pos = text.find("--")) != std::string::npos;) text.replace(pos, 2, "- -");
  if (!text.empty() && text.back() == '-') text += ' ';
  return text;
}

} // namespace

std::string DocumentXml(const std::vector<std::pair<std::string, std::string>> &settings,
                        const std::vector<DocumentEntry> &entries, const std::string &comment) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!comment.empty()) xml += "<!-- " + CommentText(comment) + " -->\n";
  xml += "<Application>\n";
  const std::string settingsTag(kSettingsElement);
  for (const auto &[key, value] : settings)
    xml += "  <" + settingsTag + ">" + Element(kKey, key) + Element(kValue, value) + "</" + settingsTag + ">\n";
  for (const DocumentEntry &e : entries) {
    const std::string name(e.SelfUpdate ? kSelfUpdateElement : kFilesElement);
    xml += "  <" + name + ">" + Element(kURL, e.URL) + Element(kLocalPath, e.LocalPath) +
           Element(kUpdateOnly, e.UpdateOnly ? "1" : "0") + Element(kUnzipMode, e.UnzipMode ? "1" : "0") +
           Element(kHash, e.Hash);
    const std::string checkTag(kVerCheckElement);
    // Update is written in lower case because VerUpdate is read with exact letter case.
    for (const VersionCheckSpec &c : e.Checks)
      xml += "<" + checkTag + ">" + Element(kCheckFile, c.CheckFile) + Element(kSection, c.Section) +
             Element(kEntry, c.Entry) + Element(kVerUpdate, c.Update ? "true" : "false") + "</" + checkTag + ">";
    xml += "</" + name + ">\n";
  }
  return xml + "</Application>\n";
}

} // namespace publish
