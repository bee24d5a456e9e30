#pragma once
// The configuration document as the downloader reads it, written as text:
// settings entries ("AppInfo" with "Key" and "Value"), file entries
// ("Files"), self-update entries ("SelfUpdate") with their version checks
// ("VerCheck"), UTF-8 with its declaration. Each entry stands on one line,
// its values without blanks around them.
#include <string>
#include <utility>
#include <vector>

#include "publish/Description.h"

namespace publish {

struct DocumentEntry {
  bool SelfUpdate = false;
  std::string URL;
  std::string LocalPath; // as the document carries it ("\" between folders)
  bool UpdateOnly = true;
  bool UnzipMode = false;
  std::string Hash;
  std::vector<VersionCheckSpec> Checks;
};

// `comment` goes into an XML comment before the document element ("--" in
// it is broken up).
std::string DocumentXml(const std::vector<std::pair<std::string, std::string>> &settings,
                        const std::vector<DocumentEntry> &entries, const std::string &comment);

// Text with "&", "<" and ">" escaped for an element's content.
std::string XmlEscape(const std::string &text);

} // namespace publish
