#pragma once
// The one builder of configuration documents for the suites, the benchmarks
// and the end-to-end runs: settings, file entries with their version checks,
// and any raw child element.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/FolderU.h"
#include "support/FolderProbe.h"
#include "support/TestEnv.h"

namespace testsupport {

// Text with "&", "<" and ">" escaped for an element's content.
inline std::string XmlText(std::string_view text) {
  std::string out;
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

struct DocVerCheck {
  std::string CheckFile;
  std::string Section = "INFO";
  std::string Entry = "Version";
  bool Update = false;
  std::string Element = "VerCheck";
};

struct DocFile {
  std::string URL;
  std::string LocalPath;
  bool UpdateOnly = true;
  bool Unzip = false;
  std::string Hash;
  std::vector<DocVerCheck> VerChecks;
  std::string Element = "Files"; // "SelfUpdate" for a newer downloader's files
};

// One settings entry as an element, its value as written (markup allowed).
inline std::string Info(const std::string &key, const std::string &value) {
  return "<AppInfo><Key>" + key + "</Key><Value>" + value + "</Value></AppInfo>\n";
}

class ConfigDocument {
public:
  // Settings come first in the document, then the entries in the order added.
  std::vector<std::pair<std::string, std::string>> settings; // values escaped on output
  std::vector<std::string> entries;                          // elements as written

  // A settings entry; the value is escaped.
  ConfigDocument &Set(const std::string &key, const std::string &value) {
    settings.emplace_back(key, value);
    return *this;
  }
  ConfigDocument &File(const DocFile &f) { return Raw(FileXml(f)); }
  ConfigDocument &File(const std::string &element, const std::string &url, const std::string &localPath,
                       bool updateOnly, bool unzip, const std::string &hash) {
    return Raw(FileXml(element, url, localPath, updateOnly, unzip, hash));
  }
  // Any child of the document element, as written.
  ConfigDocument &Raw(const std::string &child) {
    entries.push_back(child);
    return *this;
  }
  std::string Xml() const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Application>\n";
    for (const auto &[key, value] : settings) xml += "  " + Info(key, XmlText(value));
    for (const auto &e : entries) xml += "  " + e + (e.empty() || e.back() != '\n' ? "\n" : "");
    return xml + "</Application>\n";
  }

  static std::string FileXml(const DocFile &f) {
    std::string xml = "<" + f.Element + "><URL>" + XmlText(f.URL) + "</URL><LocalPath>" + XmlText(f.LocalPath) +
                      "</LocalPath><UpdateOnly>" + (f.UpdateOnly ? "1" : "0") + "</UpdateOnly><UnzipMode>" +
                      (f.Unzip ? "1" : "0") + "</UnzipMode><Hash>" + XmlText(f.Hash) + "</Hash>";
    for (const DocVerCheck &v : f.VerChecks)
      xml += "<" + v.Element + "><CheckFile>" + XmlText(v.CheckFile) + "</CheckFile><Section>" + XmlText(v.Section) +
             "</Section><Entry>" + XmlText(v.Entry) + "</Entry><VerUpdate>" + (v.Update ? "true" : "false") +
             "</VerUpdate></" + v.Element + ">";
    return xml + "</" + f.Element + ">";
  }
  static std::string FileXml(const std::string &element, const std::string &url, const std::string &localPath,
                             bool updateOnly, bool unzip, const std::string &hash) {
    DocFile f;
    f.Element = element;
    f.URL = url;
    f.LocalPath = localPath;
    f.UpdateOnly = updateOnly;
    f.Unzip = unzip;
    f.Hash = hash;
    return FileXml(f);
  }
};

// A document whose root holds the given children, as written.
inline std::string Doc(const std::string &children) { return ConfigDocument().Raw(children).Xml(); }

// Writes a document into the folder and gives its path.
inline std::string WriteDocument(const testenv::TempDir &dir, const std::string &xml,
                                 const std::string &name = "config.xml") {
  testenv::WriteFile(dir / name, xml);
  return PathUtf8(dir / name);
}

class FixedRootsTest : public ::testing::Test {
protected:
  FolderProbe Roots{FolderProbe::FixedRoots()};
};

} // namespace testsupport
