#include "publish/DocumentWriter.h"

namespace publish {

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

std::string Element(const std::string &name, const std::string &text) {
  return "<" + name + ">" + XmlEscape(text) + "</" + name + ">";
}

std::string CommentText(std::string text) {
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
  for (const auto &[key, value] : settings)
    xml += "  <AppInfo>" + Element("Key", key) + Element("Value", value) + "</AppInfo>\n";
  for (const DocumentEntry &e : entries) {
    const std::string name = e.SelfUpdate ? "SelfUpdate" : "Files";
    xml += "  <" + name + ">" + Element("URL", e.URL) + Element("LocalPath", e.LocalPath) +
           Element("UpdateOnly", e.UpdateOnly ? "1" : "0") + Element("UnzipMode", e.UnzipMode ? "1" : "0") +
           Element("Hash", e.Hash);
    for (const VersionCheckSpec &c : e.Checks)
      xml += "<VerCheck>" + Element("CheckFile", c.CheckFile) + Element("Section", c.Section) +
             Element("Entry", c.Entry) + Element("VerUpdate", c.Update ? "true" : "false") + "</VerCheck>";
    xml += "</" + name + ">\n";
  }
  return xml + "</Application>\n";
}

} // namespace publish
