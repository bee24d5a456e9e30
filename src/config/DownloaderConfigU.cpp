/*
 * Turns the configuration's XML tree into lists of settings, application files and self-update
 * files, then answers the getters from them. The substitution pairs are parsed first, because file
 * entries are substituted while they are read; settings are stored raw and substituted by the
 * getters that need it. Substituted text goes through two stages: the caller's pairs, then folder
 * placeholders and environment variables. Paths have their separators converted between the two.
 */
#include "config/DownloaderConfigU.h"

#include <limits>

#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "base/Path.h"
#include "platform/XmlDom.h"

using platform::EXmlDomError;
using platform::XmlNode;

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The search resumes in the source text, not in what was inserted, so a replacement that contains
// the searched text cannot loop: "a" to "aa" turns "aba" into "aabaa".
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty search text would match at the same position without advancing, and the loop would
  // never end.
  if (from.empty()) return text;
  std::string out;
  size_t start = 0;
  for (size_t pos; (pos = text.find(from, start)) != std::string::npos; start = pos + from.size()) {
    out.append(text, start, pos - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  return out;
}

// The text of the first child element with exactly this name: empty when it
// is missing or empty, an error when it holds anything but one text.
std::string ChildText(const XmlNode &entry, std::string_view name) {
  for (const XmlNode &child : entry.Children) {
    if (!child.IsElement() || child.Name != name) continue;
    if (child.Children.empty()) return {};
    const XmlNode &only = child.Children.front();
    if (child.Children.size() == 1 &&
        (only.NodeKind == XmlNode::Kind::Text || only.NodeKind == XmlNode::Kind::CData))
      return only.Text;
    throw EXmlDomError("要素 \"" + child.Name + "\" に単一のテキスト ノードが含まれていません");
  }
  return {};
}

bool LowerCasedFlag(const std::string &text) {
  // Lower-casing by locale and by ASCII agree on whether a text reads "true".
  const std::string lower = AsciiLower(text);
  return lower == "1" || lower == "true";
}

// Stricter than LowerCasedFlag: "True" counts as false here. VerUpdate is read this way.
bool ExactFlag(const std::string &text) { return text == "1" || text == "true"; }

// An optional sign and decimal digits, within the range of T.
template <typename T> bool ParseInteger(std::string_view text, T &value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // Accumulate towards the sign so that the minimum value fits.
  T result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const T digit = static_cast<T>(text[i] - '0');
    if (negative) {
      // Checked before multiplying, so the arithmetic cannot overflow. For int32_t, -214748364
      // followed by 8 passes, as (min + 8) / 10 is -214748364, and gives the minimum; followed by
      // 9 the bound is -214748363 and the text is rejected.
      if (result < (std::numeric_limits<T>::min() + digit) / 10) return false;
      result = static_cast<T>(result * 10 - digit);
    } else {
      if (result > (std::numeric_limits<T>::max() - digit) / 10) return false;
      result = static_cast<T>(result * 10 + digit);
    }
  }
  // Written only on success, so a rejected text leaves the caller's variable as it was.
  value = result;
  return true;
}

} // namespace

TDownloaderConfig::TDownloaderConfig(const std::string &fileName, const std::string &replace)
    : TDownloaderConfig(platform::LoadXmlDocument(fileName, static_cast<uint64_t>(kMaxConfigDocumentBytes)), replace) {}

TDownloaderConfig::TDownloaderConfig(const XmlNode &root, const std::string &replace) {
  FReplaceInfos = ParseReplaceInfos(replace);
  ReadInfoList(root);
  ReadFileList(root);
  ReadSelfUpdateList(root);
  FZipFileCount = 0;
  for (const TFileInfo &file : FFileLst)
    if (file.UnzipMode) ++FZipFileCount;
}

// This and the next two readers look only at the root's direct children and match part of the
// name, case-sensitively: "Info2" counts here, and "SelfUpdateFiles" would enter both file lists.
void TDownloaderConfig::ReadInfoList(const XmlNode &root) {
  for (const XmlNode &child : root.Children)
    if (child.IsElement() && Contains(child.Name, "Info"))
      FInfoLst.push_back({ChildText(child, "Key"), ChildText(child, "Value")});
}

void TDownloaderConfig::ReadFileList(const XmlNode &root) {
  for (const XmlNode &child : root.Children)
    if (child.IsElement() && Contains(child.Name, "Files")) FFileLst.push_back(ReadFileInfo(child));
}

void TDownloaderConfig::ReadSelfUpdateList(const XmlNode &root) {
  for (const XmlNode &child : root.Children)
    if (child.IsElement() && Contains(child.Name, "SelfUpdate")) FSelfUpdList.push_back(ReadFileInfo(child));
}

// Hash, Section and Entry are taken as written; only the URL and the two paths are substituted.
// The version checks keep document order.
TFileInfo TDownloaderConfig::ReadFileInfo(const XmlNode &entry) const {
  TFileInfo info;
  info.URL = ReplaceText(ChildText(entry, "URL"));
  info.LocalPath = ReplacePathText(ChildText(entry, "LocalPath"));
  info.UpdateOnly = LowerCasedFlag(ChildText(entry, "UpdateOnly"));
  info.UnzipMode = LowerCasedFlag(ChildText(entry, "UnzipMode"));
  info.HashValue = ChildText(entry, "Hash");
  for (const XmlNode &child : entry.Children) {
    if (!child.IsElement() || !Contains(child.Name, "VerCheck")) continue;
    TVerCheck check;
    check.PCVerFile = ReplacePathText(ChildText(child, "CheckFile"));
    check.PCVerSection = ChildText(child, "Section");
    check.PCVerEntry = ChildText(child, "Entry");
    check.PCVerUpdate = ExactFlag(ChildText(child, "VerUpdate"));
    info.VerCheckList.push_back(std::move(check));
  }
  return info;
}

// The first of several equal keys wins. A missing key and an empty value both give an empty
// string, so callers cannot tell them apart.
std::string TDownloaderConfig::GetInfoValue(std::string_view key) const {
  for (const TConfigKeyValue &pair : FInfoLst)
    if (pair.Key == key) return pair.Value;
  return {};
}

std::string TDownloaderConfig::ReplaceText(const std::string &value) const {
  return ExpandPlaceholders(ApplyReplaceInfos(value));
}

std::string TDownloaderConfig::ReplacePathText(const std::string &value) const {
  return ExpandPlaceholders(path::FromDocument(ApplyReplaceInfos(value)));
}

// Pairs run in list order on the accumulating result. With "a=b;b=c", the value "a" gives "b",
// because it holds no "b" itself, while "ab" becomes "bb" and then "cc".
std::string TDownloaderConfig::ApplyReplaceInfos(const std::string &value) const {
  std::string result = value;
  // A pair applies only when the value as written holds its text, so one
  // pair's output never triggers a later pair.
  for (const TReplaceInfo &info : FReplaceInfos)
    if (!info.FromStr.empty() && Contains(value, info.FromStr))
      result = ReplaceAll(std::move(result), info.FromStr, info.ToStr);
  return result;
}

std::string TDownloaderConfig::ExpandPlaceholders(const std::string &text) const {
  // A folder is looked up only for a text that names it: the lookup is a
  // shell call (under Wine about a millisecond), and every file of a run
  // reads several values.
  std::string result = text;
  if (Contains(result, "%ZOVPRG%")) result = ReplaceAll(std::move(result), "%ZOVPRG%", GetSharedFilesRoot());
  if (Contains(result, "%ZOVSYS%")) result = ReplaceAll(std::move(result), "%ZOVSYS%", GetCommonDataRoot());
  // Runs last and over the whole text, so the folder paths inserted above pass through it as well.
  return ExpandEnvironmentText(result);
}

std::string TDownloaderConfig::GetFolder(std::string_view key) const {
  std::string folder = ReplacePathText(GetInfoValue(key));
  // Tested after substitution, so a setting that expands to nothing also falls back to the program
  // folder.
  if (folder.empty()) folder.push_back('.');
  // Absolute folders are returned as they are; "." and "/x" count as
  // relative on Windows.
  if (path::IsAbsolute(folder)) return folder;
  return path::Join(GetProgramFolder(), folder);
}

std::string TDownloaderConfig::GetAppExePath() const {
  return ReplacePathText(GetInfoValue("StartApp"));
}

std::string TDownloaderConfig::GetAppParams() const { return ReplaceText(GetInfoValue("StartAppParams")); }

int64_t TDownloaderConfig::GetAppSize() const {
  const std::string text = GetInfoValue("AppSize");
  int64_t value = 0;
  // An absent AppSize reads as empty text, which ParseInteger rejects, so it raises too.
  if (!ParseInteger(text, value)) throw EConvertError("'" + text + "' は整数ではありません");
  return value;
}

std::string TDownloaderConfig::GetAppFolder() const { return GetFolder("AppFolder"); }

std::string TDownloaderConfig::GetDownloadFolder() const { return GetFolder("WorkFolder"); }

std::string TDownloaderConfig::GetSplashOption() const {
  std::string option = GetInfoValue("ShowSplash");
  return option.empty() ? std::string("Always") : option;
}

std::string TDownloaderConfig::GetImageUrl() const { return GetInfoValue("ImageURL"); }

// A missing, malformed or out-of-range setting gives 2; a negative number parses and is returned
// as it is.
int32_t TDownloaderConfig::GetRetryCount() const {
  int32_t value = 0;
  return ParseInteger(GetInfoValue("ErrorRetry"), value) ? value : 2;
}
