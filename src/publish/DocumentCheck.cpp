/*
 * Checks a configuration document against what the downloader would make of it and reports what
 * would be refused, ignored or misread. CheckDocument hands the file to a Checker, whose Run loads
 * the XML tree, ties its elements to source lines with the help of StartTagLines, walks the root's
 * children and then looks for needed settings. Unless a refusal is already known, the downloader's
 * own configuration class gets the tree last. The findings share one CheckResult and are sorted by
 * line at the end. Lines must be mapped before the walk, because a finding looks up its line when
 * it is added.
 */
#include "publish/DocumentCheck.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "base/Base64.h"
#include "base/Numbers.h"
#include "base/Path.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "config/ReplaceInfoU.h"
#include "platform/FileSystem.h"
#include "platform/WholeFile.h"
#include "platform/XmlDom.h"
#include "publish/DocumentRules.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"

namespace publish {

namespace {

using platform::XmlNode;
using namespace document;

// An empty `part` is found in every text, so callers whose part can be empty test for that first.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Tag(std::string_view name) { return "<" + std::string(name) + ">"; }

// Every occurrence of `from` replaced, left to right, the replacement not
// searched again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty: find would match at `start` without moving on, and the loop would
  // not end. With "aaa", "aa" and "b" the first match gives "b", the search goes on at 2, finds
  // nothing, and the rest makes "ba".
  std::string out;
  size_t start = 0;
  for (size_t pos; (pos = text.find(from, start)) != std::string_view::npos; start = pos + from.size()) {
    out.append(text.substr(start, pos - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

// Levenshtein distance of the two texts, ASCII case folded.
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the table is kept and overwritten for each letter of x. For "ab" against "abc" it
  // starts as 0 1 2 3, becomes 1 0 1 2 after "a" and 2 1 0 1 after "b", so the distance is 1.
  // Bytes are compared, so a non-ASCII letter can count more than once.
  const std::string x = AsciiLower(a), y = AsciiLower(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      // The old value is saved before it is overwritten; it is the diagonal neighbour of the next
      // column.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// What an unknown name was probably meant to be: "letter case counts (X)"
// for a name that differs only in case, "did you mean X?" for one a letter
// or two away, else empty.
std::string Suggestion(std::string_view name, const std::vector<std::string_view> &known, bool tags) {
  // The passes run from the surest guess to the loosest and the first that fits answers: letter
  // case, then blanks around the name, then a small distance.
  auto show = [&](std::string_view k) { return tags ? Tag(k) : std::string(k); };
  for (std::string_view k : known)
    if (SameTextAscii(name, k)) return "names count with their letter case (" + show(k) + ")";
  std::string trimmed(name);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.pop_back();
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.erase(0, 1);
  if (trimmed != name)
    for (std::string_view k : known)
      if (SameTextAscii(trimmed, k)) return "blanks count as part of the name (" + show(k) + ")";
  std::string_view best;
  // Starting at 3 allows a distance of 2 at most. The second test tightens that for short names: a
  // known name of three letters gives 3 / 2 + 1 = 2, so one change is allowed, where four letters
  // allow two. Of equally near names the first in the list wins.
  size_t bestDistance = 3;
  for (std::string_view k : known) {
    const size_t d = Distance(name, k);
    if (d < bestDistance && d < k.size() / 2 + 1) {
      best = k;
      bestDistance = d;
    }
  }
  return best.empty() ? std::string() : "did you mean " + show(best) + "?";
}

// The result holds views, not copies, so the text behind the rules' names has to outlive it.
std::vector<std::string_view> NamesOf(const std::vector<ValueRule> &rules) {
  std::vector<std::string_view> names;
  for (const ValueRule &rule : rules) names.push_back(rule.Name);
  return names;
}

// Three names read "a, b and c", two read "a and b"; one stands alone and an empty list gives an
// empty text.
std::string ListText(const std::vector<std::string_view> &names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// A character that may stand in an environment variable's name as the
// check counts references: text between two "%" with a blank, a separator
// or punctuation of a command line is a percent sign, not a reference.
bool IsNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of non-ASCII letters count as name characters, so a UTF-8 variable name is recognized
  // whole.
  if (u >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '_' || c == '(' || c == ')' || c == '-' || c == '.' || c == '$' || c == '#' || c == '@' || c == '{' ||
         c == '}' || c == '[' || c == ']' || c == '!' || c == '~' || c == '+';
}

// The references of a text as the downloader's expansion meets them: "%"
// pairs left to right, each pair taken whole whether or not it names a
// variable. Only names of variable characters count: the text of a pair such
// as "50% /q:20%" is no reference anyone meant. In an address, "%" and two
// hexadecimal digits are an escape.
std::vector<std::string> ReferencesIn(std::string_view text, bool address = false) {
  std::vector<std::string> names;
  size_t i = 0;
  while ((i = text.find('%', i)) != std::string_view::npos) {
    const size_t close = text.find('%', i + 1);
    // A "%" without a partner can open no reference, so the search ends here.
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(i + 1, close - i - 1);
    const bool escape = address && name.size() == 2 && std::isxdigit(static_cast<unsigned char>(name[0])) &&
                        std::isxdigit(static_cast<unsigned char>(name[1]));
    if (!name.empty() && !escape && std::all_of(name.begin(), name.end(), IsNameCharacter)) names.emplace_back(name);
    // The search goes on behind the closing "%", which therefore cannot open the next pair:
    // "%A%B%C%" gives A and C, not B. An empty pair "%%" is passed in the same way and gives no
    // name.
    i = close + 1;
  }
  return names;
}

// A relative path made plain as the downloader resolves it ("\" and "/"
// between folders, "." and ".." taken away); false, with the reason, when it
// is rooted, names a drive, or climbs above its folder.
bool ResolveInside(std::string_view text, std::string &out, std::string &why) {
  // `out` stays empty on failure. An example that passes is "a\.\b\..\c.txt": "a" is kept, "."
  // dropped, "b" added and taken away again by "..", and "c.txt" added, which gives "a/c.txt".
  out.clear();
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
    why = "the path is rooted; give it relative to its folder";
    return false;
  }
  if (text.size() >= 2 && text[1] == ':') {
    why = "the path names a drive; give it relative to its folder";
    return false;
  }
  std::vector<std::string> segments;
  std::string segment;
  // Once set it stays set: in "a/../../b" the second ".." finds nothing to take away, and the "b"
  // after it does not make the path good again.
  bool climbs = false;
  auto flush = [&] {
    if (segment == "..") {
      if (segments.empty())
        climbs = true;
      else
        segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    segment.clear();
  };
  for (const char c : text) {
    if (c == '/' || c == '\\')
      flush();
    else
      segment += c;
  }
  // The last segment has no separator behind it, so it is added here.
  flush();
  if (climbs) {
    why = "the path leaves its folder through \"..\"";
    return false;
  }
  // Reached by an empty text, by "." and by a path such as "a/..", which resolves to nothing.
  if (segments.empty()) {
    why = "the path names the folder itself, not a file in it";
    return false;
  }
  for (const std::string &part : segments) out += (out.empty() ? "" : "/") + part;
  return true;
}

// A colon passes here, because values such as folders and CheckFile may be full paths with a
// drive. The cast keeps non-ASCII bytes from looking like control characters where char is signed.
bool HasPathForbiddenCharacter(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || ch == '"' || ch == '<' || ch == '>' || ch == '|') return true;
  }
  return false;
}

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// An empty text passes, so the caller has to test the length as well.
bool IsHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The Base64 text of 32 bytes exactly as the downloader computes it.
bool IsDigestText(std::string_view text) {
  // 32 bytes are 256 bits: the first 42 characters hold 252 of them, and the 43rd holds the last
  // four followed by two zero bits. That leaves the 16 characters listed below for it, and one "="
  // fills the text up to 44. A last character with other low bits could decode to the same bytes
  // but would not equal the text the downloader computes.
  if (text.size() != 44 || text[43] != '=') return false;
  for (size_t i = 0; i < 43; ++i)
    if (!IsBase64Character(text[i])) return false;
  // The last character carries two bits of the digest and four zero bits.
  return std::string_view("AEIMQUYcgkosw048").find(text[42]) != std::string_view::npos &&
         DecodeBase64(text).size() == 32;
}

// Drops every byte up to 0x20 at both ends, line ends and other control characters included. A
// text of nothing else gives an empty one.
std::string Trimmed(std::string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(start, end - start));
}

// The splash picture's name in the temporary folder, as the downloader
// makes it: a relative address as it stands, of an absolute one the last
// segment of its path.
std::string SplashName(std::string_view image) {
  if (!image.starts_with("http://") && !image.starts_with("https://")) return std::string(image);
  // The query and fragment are cut off first, or a "/" in them would be taken for the last folder:
  // an address ending in "/a/p.png?x=b/c" gives "p.png". One that ends in "/" gives an empty name.
  const std::string_view pathPart = image.substr(0, image.find_first_of("?#"));
  return std::string(pathPart.substr(pathPart.find_last_of('/') + 1));
}

std::string LowerExtension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("/\\");
  // A dot in a folder name is no extension: "v1.2/logo" gives an empty text, "logo.PNG" gives
  // "png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(name.substr(dot + 1));
}

// Keeps a missing element apart from an empty one: both have an empty Text, but only the missing
// one has no Node. Node points into the tree Run has loaded and is valid no longer than that.
struct Value {
  const XmlNode *Node = nullptr; // the element the value comes from, null when missing
  std::string Text;
  bool Refused = false; // markup in it: the reader refuses the document
};

// Serves one Run: Finish moves the result out. The file name and the options are held by reference
// and must outlive the checker. The maps point at nodes of the tree that is local to Run, so that
// tree must not be copied, moved or changed while the checks go on.
class Checker {
public:
  Checker(const std::string &file, const CheckOptions &options) : FFile(file), O(options) {
    FReplace = ParseReplaceInfos(O.Replace);
  }

  CheckResult Run() {
    XmlNode root;
    try {
      root = platform::LoadXmlDocument(FFile, static_cast<uint64_t>(kMaxConfigDocumentBytes));
    } catch (const Exception &e) {
      // Without a tree there is nothing to walk, so this is the only finding of such a document.
      Error(nullptr, "the downloader cannot read it: " + e.Message());
      return Finish();
    }
    // Set once the XML has loaded; a refused value or the configuration class below can take it
    // back.
    R.Readable = true;
    MapLines(root);
    for (const XmlNode &child : root.Children) TopLevel(child);
    // Has to follow the walk, which fills FSettings and FEmpty; before it every needed setting
    // would look missing.
    CheckNeededSettings();
    // After a refusal the reader would fail on the same value and the document would get a second
    // finding for one cause.
    if (!FRefused) {
      // The reader itself is the last word on what it takes as a whole.
      try {
        TDownloaderConfig config(root, O.Replace);
      } catch (const Exception &e) {
        Error(nullptr, "the downloader cannot read it: " + e.Message());
        R.Readable = false;
      }
    }
    return Finish();
  }

private:
  // --- findings

  void Add(const XmlNode *node, bool warning, std::string text) {
    // The line is looked up now rather than when sorting. A null node, or one without a known
    // line, gives 0.
    R.Findings.push_back({LineOf(node), warning, std::move(text)});
  }
  void Error(const XmlNode *node, std::string text) { Add(node, false, std::move(text)); }
  void Warning(const XmlNode *node, std::string text) { Add(node, true, std::move(text)); }

  CheckResult Finish() {
    std::stable_sort(R.Findings.begin(), R.Findings.end(), [](const CheckFinding &a, const CheckFinding &b) {
      constexpr int last = std::numeric_limits<int>::max();
      const int la = a.Line == 0 ? last : a.Line, lb = b.Line == 0 ? last : b.Line;
      return la < lb;
    });
    return std::move(R);
  }

  // --- lines

  void MapLines(const XmlNode &root) {
    // Pairs two lists by position: the tree's elements in document order and the lines of the
    // start tags in the raw bytes. When the bytes cannot be read, or the counts differ, FLines
    // stays empty and findings go out without a line, but they still go out.
    std::vector<const XmlNode *> elements;
    CollectElements(root, elements);
    std::string bytes;
    try {
      bytes = platform::ReadWholeFile(FFile, static_cast<uint64_t>(kMaxConfigDocumentBytes));
    } catch (const Exception &) {
      return;
    }
    const std::vector<int> lines = StartTagLines(bytes);
    // A document whose entities hold markup has elements no start tag
    // shows: then no line is given rather than a wrong one.
    if (lines.size() != elements.size()) return;
    for (size_t i = 0; i < elements.size(); ++i) FLines[elements[i]] = lines[i];
  }

  // A parent goes in before its children, which is the order of the start tags in the file. The
  // root is included, since its tag is counted there too.
  static void CollectElements(const XmlNode &node, std::vector<const XmlNode *> &out) {
    if (!node.IsElement()) return;
    out.push_back(&node);
    for (const XmlNode &child : node.Children) CollectElements(child, out);
  }

  int LineOf(const XmlNode *node) const {
    if (node == nullptr) return 0;
    const auto found = FLines.find(node);
    return found == FLines.end() ? 0 : found->second;
  }

  // Empty when the line is not known, so a message can append it unasked and still read well.
  std::string AtLine(const XmlNode *node) const {
    const int line = LineOf(node);
    return line > 0 ? " (line " + std::to_string(line) + ")" : std::string();
  }

  // --- values

  // The value the reader takes: the first child of exactly that name, its
  // one text; markup in it makes the reader refuse the whole document.
  Value ReadValue(const XmlNode &entry, std::string_view name) {
    // Names are compared with their letter case, and the first match ends the search; later copies
    // are left to CheckChildren to report. A missing element gives a null Node, an element without
    // children an empty Text.
    Value v;
    for (const XmlNode &child : entry.Children) {
      if (!child.IsElement() || child.Name != name) continue;
      v.Node = &child;
      if (child.Children.empty()) return v;
      const XmlNode &only = child.Children.front();
      if (child.Children.size() == 1 &&
          (only.NodeKind == XmlNode::Kind::Text || only.NodeKind == XmlNode::Kind::CData)) {
        v.Text = only.Text;
      } else {
        // FRefused covers the whole document, not this value alone: Run then leaves out the final
        // reading. Calling this twice for one element would report it twice.
        v.Refused = FRefused = true;
        R.Readable = false;
        Error(&child, Tag(name) + " holds more than one text (markup or a comment beside it): the downloader "
                                  "refuses the whole document (要素 \"" + child.Name +
                          "\" に単一のテキスト ノードが含まれていません)");
      }
      return v;
    }
    return v;
  }

  // The children of an entry that the reader does not take: unknown names,
  // names in another letter case, second copies, text beside the values.
  void CheckChildren(const XmlNode &entry, const std::vector<std::string_view> &known, std::string_view mark,
                     const std::string &what) {
    // `mark` is for entries that hold children recognized by a part of their name, as file entries
    // hold version checks: such children pass and are checked by the caller. An empty mark means
    // there are none.
    std::map<std::string, const XmlNode *> first;
    for (const XmlNode &child : entry.Children) {
      if (child.NodeKind == XmlNode::Kind::Text || child.NodeKind == XmlNode::Kind::CData) {
        Error(&entry, "text directly inside " + Tag(entry.Name) + " is ignored by the downloader: " + what +
                          " holds its values in child elements");
        continue;
      }
      if (!child.IsElement()) continue;
      if (!mark.empty() && Contains(child.Name, mark)) continue;
      if (std::find(known.begin(), known.end(), child.Name) != known.end()) {
        // emplace keeps the first element of a name, so a third copy is also reported against the
        // first.
        const auto [it, fresh] = first.emplace(child.Name, &child);
        if (!fresh)
          Error(&child, "a second " + Tag(child.Name) + " is ignored: the downloader reads the first one" +
                            AtLine(it->second));
        continue;
      }
      // The mark joins the candidates, so a misspelled version check gets a suggestion too.
      std::vector<std::string_view> names = known;
      if (!mark.empty()) names.push_back(mark);
      const std::string hint = Suggestion(child.Name, names, true);
      std::string text = Tag(child.Name) + " is not read by the downloader: ";
      if (!hint.empty())
        text += hint;
      else
        text += what + " holds " + ListText(names);
      Error(&child, text);
    }
  }

  // The value after the caller's substitution list, as the downloader
  // applies it: a pair counts when the value as written holds its text.
  std::string Substituted(const std::string &value) const {
    // Whether a pair counts is asked of the value as written, but the replacing goes on in the
    // result so far. With the pairs A to B and B to C, "A" becomes "B" and stays so, since "A"
    // holds no B; "AB" becomes "BB" and then "CC". The test for an empty FromStr also keeps
    // ReplaceAll from looping.
    std::string result = value;
    for (const TReplaceInfo &info : FReplace)
      if (!info.FromStr.empty() && Contains(value, info.FromStr)) result = ReplaceAll(result, info.FromStr, info.ToStr);
    return result;
  }

  // Letter case does not count, as for environment variables in Windows. Names the caller has
  // declared stand beside the ones Windows sets.
  bool IsDeclaredVariable(std::string_view name) const {
    for (std::string_view known : WindowsSessionVariables())
      if (SameTextAscii(known, name)) return true;
    for (const std::string &known : O.Variables)
      if (SameTextAscii(known, name)) return true;
    return false;
  }

  // References of a value that the downloader expands.
  void CheckExpandedReferences(const XmlNode *node, std::string_view name, const std::string &text, bool address) {
    // A reference gets one finding at most: a placeholder written exactly is fine, one in another
    // letter case is an error, and any other undeclared name is a warning, because a workstation
    // may still define it.
    for (const std::string &ref : ReferencesIn(text, address)) {
      const std::string written = "%" + ref + "%";
      if (written == kSharedFilesPlaceholder || written == kCommonDataPlaceholder) continue;
      bool placeholderCase = false;
      for (std::string_view placeholder : {kSharedFilesPlaceholder, kCommonDataPlaceholder})
        if (SameTextAscii(written, placeholder)) {
          placeholderCase = true;
          Error(node, std::string(name) + ": " + written + " is not the placeholder " + std::string(placeholder) +
                          " (letter case counts): the downloader leaves it as written");
        }
      if (placeholderCase || IsDeclaredVariable(ref)) continue;
      Warning(node, std::string(name) + ": " + written +
                        " is no variable Windows defines; where a workstation does not define it, the downloader "
                        "leaves it as written (name it with --variables when every workstation does)");
    }
  }

  // References of a value that the downloader takes as written.
  void CheckRawReferences(const XmlNode *node, std::string_view name, const std::string &text, bool address) {
    // An error and not a warning: with no expansion, a variable that every workstation defines
    // does not help either.
    for (const std::string &ref : ReferencesIn(text, address))
      Error(node, std::string(name) + " is taken as written: %" + ref + "% stays as it is (only " +
                      "StartApp, StartAppParams, AppFolder, WorkFolder, URL, LocalPath and CheckFile are expanded)");
  }

  void CheckPathCharacters(const XmlNode *node, std::string_view name, const std::string &text) {
    if (HasPathForbiddenCharacter(text))
      Error(node, std::string(name) + " " + Quoted(text) +
                      " holds a character no path may hold (a control character, \" < > or |): the run stops with "
                      "error 6009 (パスに無効な文字が含まれています)");
  }

  // A value the rules describe: missing, references, characters, its text.
  void CheckValue(const ValueRule &rule, const Value &v, const XmlNode &entry) {
    // A missing element has no line of its own, so its finding goes to the entry that should hold
    // it.
    const XmlNode *at = v.Node != nullptr ? v.Node : &entry;
    // Values the caller's list applies to are judged after substitution, as the downloader would
    // see them; the others are judged as written. Flags, hashes and numbers get no search for
    // references here, since their own checks below already refuse such text.
    if (rule.Substituted) {
      const std::string text = Substituted(v.Text);
      CheckExpandedReferences(at, rule.Name, text, rule.Kind == ValueKind::Address);
      if (rule.Kind == ValueKind::Path || rule.Kind == ValueKind::Folder) CheckPathCharacters(at, rule.Name, text);
    } else if (rule.Kind == ValueKind::Text || rule.Kind == ValueKind::Address) {
      CheckRawReferences(at, rule.Name, v.Text, rule.Kind == ValueKind::Address);
    }
    switch (rule.Kind) {
    case ValueKind::Flag:
      // An empty flag passes without a finding; only text that is present and unknown is reported,
      // together with how it will read.
      if (!v.Text.empty() && !IsKnownFlagText(v.Text)) {
        const std::string lower = AsciiLower(v.Text);
        Error(at, std::string(rule.Name) + " " + Quoted(v.Text) + " reads as " +
                      (lower == "1" || lower == "true" ? "true" : "false") +
                      ": the downloader knows 1 and true (any letter case) and 0 and false");
      }
      break;
    case ValueKind::ExactFlag:
      if (!v.Text.empty() && !IsKnownExactFlagText(v.Text))
        Error(at, std::string(rule.Name) + " " + Quoted(v.Text) + " reads as false: " + std::string(rule.Name) +
                      " knows 1 and true, 0 and false, in exactly this letter case");
      break;
    case ValueKind::Hash:
      CheckHash(at, v);
      break;
    case ValueKind::Integer:
      CheckInteger(at, rule, v);
      break;
    case ValueKind::SplashMode:
      if (!v.Text.empty() && !IsKnownSplashMode(v.Text))
        Error(at, std::string(rule.Name) + " " + Quoted(v.Text) +
                      " never shows the splash window: the downloader knows Always, OnUpdate and Never (any "
                      "letter case)");
      break;
    case ValueKind::Text:
    case ValueKind::Path:
    case ValueKind::Folder:
    case ValueKind::Address:
      break;
    }
  }

  void CheckHash(const XmlNode *at, const Value &v) {
    if (v.Text.empty()) {
      Error(at, "no Hash: the downloader installs the file without checking it");
      return;
    }
    // The exact form is asked first; what follows only looks for the likeliest reason. The trimmed
    // text is used for the hexadecimal test too, so 64 digits with blanks around them are still
    // named as hexadecimal, 64 digits being 32 bytes.
    if (IsDigestText(v.Text)) return;
    const std::string trimmed = Trimmed(v.Text);
    std::string why;
    if (trimmed != v.Text && IsDigestText(trimmed))
      why = "blanks around the Hash";
    else if (trimmed.size() == 64 && IsHexText(trimmed))
      why = "the Hash is hexadecimal, as sha256sum and certutil print it, not the Base64 of the 32 bytes (44 "
            "characters)";
    else
      why = "the Hash " + Quoted(v.Text) +
            " is not the Base64 of a SHA-256 digest (44 characters of A-Z, a-z, 0-9, + and /, ending in =)";
    Error(at, why + ": the downloader compares it as written, so the file never matches (error 6003)");
  }

  void CheckInteger(const XmlNode *at, const ValueRule &rule, const Value &v) {
    if (rule.Name == kAppSize) {
      // AppSize is parsed as 64 bits, since the size of an application in bytes can pass the
      // 32-bit range.
      int64_t size = 0;
      if (v.Text.empty()) return; // reported with the needed settings
      if (!ParseDecimal(v.Text, size))
        Error(at, "AppSize " + Quoted(v.Text) + " is not a whole number: every run stops with error 6009 ('" +
                      v.Text + "' は整数ではありません)");
      else if (size < 0)
        Error(at, "AppSize " + v.Text + " is negative: it is the size in bytes of the application's files");
      return;
    }
    // The count itself is not used; what matters is whether the text parses. An empty text is
    // accepted.
    int32_t count = 0;
    if (!v.Text.empty() && !ParseDecimal(v.Text, count))
      Error(at, std::string(rule.Name) + " " + Quoted(v.Text) +
                    " is not a whole number: the downloader gives each download 2 attempts instead");
  }

  // --- the document element's children

  void TopLevel(const XmlNode &child) {
    if (child.NodeKind == XmlNode::Kind::Text || child.NodeKind == XmlNode::Kind::CData) {
      Error(nullptr, "text outside any entry is ignored by the downloader: " + Quoted(Trimmed(child.Text)));
      return;
    }
    if (!child.IsElement()) return;
    // The kind of an entry depends on what its name contains, not on the whole name, so one
    // element can be of several kinds at once.
    const bool settings = Contains(child.Name, kSettingsMark);
    const bool files = Contains(child.Name, kFilesMark);
    const bool self = Contains(child.Name, kSelfUpdateMark);
    const int kinds = (settings ? 1 : 0) + (files ? 1 : 0) + (self ? 1 : 0);
    if (kinds == 0) {
      UnknownTopLevel(child);
      return;
    }
    if (kinds > 1) {
      std::vector<std::string> as;
      if (settings) as.push_back("a settings entry (its name holds " + std::string(kSettingsMark) + ")");
      if (files) as.push_back("a file of the application (" + std::string(kFilesMark) + ")");
      if (self) as.push_back("a self-update entry (" + std::string(kSelfUpdateMark) + ")");
      std::string text = Tag(child.Name) + " is read " + (kinds == 2 ? "twice" : "three times") + ", as ";
      // The joining words follow from the position: two readings give "twice, as X and as Y",
      // three give "three times, as X, as Y and as Z".
      for (size_t i = 0; i < as.size(); ++i) text += (i == 0 ? "" : i + 1 == as.size() ? " and as " : ", as ") + as[i];
      Error(&child, text);
    }
    // An entry of several kinds is reported above and then checked as one: as settings if it has
    // that mark, else as a file of the application, and as a self-update entry only when it has
    // neither of the other marks.
    if (settings)
      SettingsEntry(child);
    else
      FileEntry(child, !files);
  }

  void UnknownTopLevel(const XmlNode &child) {
    const std::vector<std::string_view> known = {kSettingsElement, kFilesElement, kSelfUpdateElement};
    std::string hint = Suggestion(child.Name, known, true);
    if (hint.empty()) {
      // Reached only when no mark stands in the name as written, so a match with letter case
      // folded means that the case alone is wrong. If several match, the last one is named.
      for (std::string_view mark : {kSettingsMark, kFilesMark, kSelfUpdateMark})
        if (Contains(AsciiLower(child.Name), AsciiLower(mark)))
          hint = "its name must hold " + std::string(mark) + " in this letter case";
    }
    if (hint.empty())
      hint = "the downloader reads only children whose name holds " + std::string(kSettingsMark) + " (settings), " +
             std::string(kFilesMark) + " (files) or " + std::string(kSelfUpdateMark) + " (self-update)";
    Error(&child, Tag(child.Name) + " is ignored by the downloader: " + hint);
  }

  // --- settings

  void SettingsEntry(const XmlNode &entry) {
    // The children are checked before the values are read, so stray children are reported even
    // when the entry turns out to be unusable and the method returns early.
    CheckChildren(entry, {kKey, kValue}, "", "a settings entry");
    const Value key = ReadValue(entry, kKey);
    const Value value = ReadValue(entry, kValue);
    if (key.Refused) return;
    if (key.Node == nullptr || key.Text.empty()) {
      Error(&entry, "a settings entry without " + Tag(kKey) + " is never used");
      return;
    }
    const ValueRule *rule = FindRule(SettingRules(), key.Text);
    if (rule == nullptr) {
      const std::string hint = Suggestion(key.Text, NamesOf(SettingRules()), false);
      Error(key.Node, "the setting " + Quoted(key.Text) + " is never used: " +
                          (hint.empty() ? "the downloader knows " + ListText(NamesOf(SettingRules())) : hint));
      return;
    }
    // Noted before the value is looked at, so a setting whose value is missing or refused is not
    // also called absent by CheckNeededSettings. A repeated setting ends here, its value
    // unchecked, as the downloader does not use it.
    const auto [it, fresh] = FSettings.emplace(key.Text, &entry);
    if (!fresh) {
      Error(key.Node, "a second " + key.Text + " setting is never used: the first one" + AtLine(it->second) +
                          " counts");
      return;
    }
    if (value.Refused) return;
    if (value.Node == nullptr) {
      Error(&entry, "the setting " + key.Text + " has no " + Tag(kValue) + ", so it reads as empty");
      FEmpty.insert(key.Text);
      return;
    }
    if (value.Text.empty()) {
      // An empty value is remembered for every setting, but only a needed one stops here. The
      // others go on to CheckValue.
      FEmpty.insert(key.Text);
      if (rule->Needed) return; // reported with the needed settings
    }
    CheckValue(*rule, value, entry);
    if (rule->Name == kImageURL) CheckSplash(value);
  }

  void CheckSplash(const Value &v) {
    const std::string &image = v.Text;
    // An empty ImageURL means no picture, so there is nothing to check.
    if (image.empty()) return;
    // Catches an address whose scheme has capitals. The downloader takes it as relative, so the
    // checks of name and extension below would judge the wrong text.
    if (!image.starts_with("http://") && !image.starts_with("https://") &&
        (AsciiLower(image).starts_with("http://") || AsciiLower(image).starts_with("https://"))) {
      Error(v.Node, "ImageURL " + image +
                        " is taken as relative to the base address: only http:// and https:// in lower case make an "
                        "address absolute");
      return;
    }
    const std::string name = SplashName(image);
    if (name.find_first_of("/\\") != std::string::npos) {
      Error(v.Node, "ImageURL " + image +
                        ": the downloader keeps the splash picture in the user's temporary folder under this name, "
                        "which may not hold folders");
    }
    // Checked even when the name holds folders: the two findings are separate and both have to be
    // dealt with.
    const std::string ext = LowerExtension(name);
    const auto &known = SplashPictureExtensions();
    if (std::find(known.begin(), known.end(), ext) == known.end()) {
      std::string list;
      for (std::string_view k : known) list += (list.empty() ? "." : ", .") + std::string(k);
      Error(v.Node, "ImageURL " + image + ": the splash window shows " + list +
                        " pictures; any other stops the run with error 6009");
    }
  }

  void CheckNeededSettings() {
    struct Need {
      std::string_view Key;
      const char *Why;
    };
    static const Need needs[] = {
        {kStartApp, "the starter has nothing to start, and every run expands every archive again"},
        {kAppSize, "every run stops with error 6009 ('' は整数ではありません)"},
        {kAppFolder, "the application goes into the downloader's own folder"},
        {kWorkFolder, "download copies and new programs go into the downloader's own folder"},
    };
    for (const Need &need : needs) {
      const std::string key(need.Key);
      // The order keeps FSettings[key] in the second branch from adding a null entry: it is
      // reached only for a key that is there. A setting that is absent has no element, so its
      // finding has no line and sorts to the end.
      if (FSettings.count(key) == 0)
        Error(nullptr, "no " + key + " setting: " + need.Why);
      else if (FEmpty.count(key) != 0)
        Error(FSettings[key], key + " is empty: " + need.Why);
    }
  }

  // --- file entries

  void FileEntry(const XmlNode &entry, bool selfUpdate) {
    CheckChildren(entry, NamesOf(FileEntryRules()), kVerCheckMark, selfUpdate ? "a self-update entry" : "a file entry");
    std::map<std::string_view, Value> values;
    // The values are read first, once each: UnzipMode is needed again after the loop, and a second
    // ReadValue would repeat a finding about markup.
    for (const ValueRule &rule : FileEntryRules()) values[rule.Name] = ReadValue(entry, rule.Name);
    for (const ValueRule &rule : FileEntryRules()) {
      const Value &v = values[rule.Name];
      if (rule.Name == kURL) {
        CheckUrl(entry, v);
      } else if (rule.Name == kLocalPath) {
        CheckLocalPath(entry, v, selfUpdate);
      }
      // An empty URL or LocalPath has its finding from the call above. Other empty values go on,
      // because CheckValue has something to say about an empty Hash.
      if (rule.Name == kURL || rule.Name == kLocalPath) {
        if (v.Text.empty()) continue; // said above
      }
      CheckValue(rule, v, entry);
    }
    // Anything but 1 or true, in any letter case, counts as no archive, including a text that
    // CheckValue has reported.
    const std::string unzip = AsciiLower(values[kUnzipMode].Text);
    const bool archive = unzip == "1" || unzip == "true";
    if (selfUpdate && !archive)
      Error(&entry, "a self-update entry without UnzipMode is never staged, so every run would update again");
    // That the checks are unused is said once, at the first of them. Each one is still checked for
    // its own mistakes.
    bool first = true;
    for (const XmlNode &child : entry.Children) {
      if (!child.IsElement() || !Contains(child.Name, kVerCheckMark)) continue;
      if (first && (selfUpdate || !archive))
        Error(&child, std::string("version checks of ") +
                          (selfUpdate ? "a self-update entry" : "a file without UnzipMode") +
                          " are never used: only archives of the file list are checked");
      first = false;
      VerCheck(child);
    }
  }

  void CheckUrl(const XmlNode &entry, const Value &v) {
    const XmlNode *at = v.Node != nullptr ? v.Node : &entry;
    // Tested after substitution, because a pair with an empty replacement can leave nothing of a
    // text that was written.
    const std::string url = Substituted(v.Text);
    if (url.empty()) {
      Error(at, "no URL: the downloader would fetch the base address itself");
      return;
    }
    const std::string lower = AsciiLower(url);
    if (!url.starts_with("http://") && !url.starts_with("https://") &&
        (lower.starts_with("http://") || lower.starts_with("https://")))
      Error(at, "URL " + url +
                    " is joined to the base address: only http:// and https:// in lower case make an address absolute");
    if (url.find('\\') != std::string::npos)
      Error(at, "URL " + url + " holds \"\\\": the downloader sends it as it stands, and addresses separate folders "
                               "with /");
  }

  void CheckLocalPath(const XmlNode &entry, const Value &v, bool selfUpdate) {
    const XmlNode *at = v.Node != nullptr ? v.Node : &entry;
    const std::string folder(selfUpdate ? kWorkFolder : kAppFolder);
    const std::string text = Substituted(v.Text);
    if (text.empty()) {
      Error(at, "no LocalPath: the file has no place on the workstation");
      return;
    }
    const std::vector<std::string> refs = ReferencesIn(text);
    // Only a reference at the very start is refused here, since it would put a folder of its own
    // in front. One further on is left for the checks of the plain path.
    if (!refs.empty() && text.starts_with("%" + refs.front() + "%")) {
      Error(at, "LocalPath " + text + " leaves " + folder + ": %" + refs.front() +
                    "% names a folder of its own; give the path relative to " + folder);
      return;
    }
    std::string normal, why;
    if (!ResolveInside(text, normal, why)) {
      Error(at, "LocalPath " + text + " does not stay in " + folder + ": " + why);
      return;
    }
    // A text with a forbidden character is left out here because CheckValue reports it right after
    // this method, and the same character would otherwise be named twice.
    if (!IsPortablePath(normal, why) && !HasPathForbiddenCharacter(text)) {
      Error(at, "LocalPath " + text + ": " + why);
      return;
    }
    // For a self-update the archive's name without its extension has to be the name of a program
    // the starter can put in place; with "x.zip" the stem is "x".
    const std::string stem = path::Stem(LastSegment(normal), path::Style::Posix);
    if (selfUpdate && !IsProgramStem(stem)) {
      Error(at, "LocalPath " + text + " names neither program a self-update may carry: the downloader stages the "
                    "program of the archive " + LastSegment(normal) + " as " + stem +
                    "__ beside itself and asks for it again in every run, since no installed program of that name "
                    "is there, and the starter puts in place only the downloader and itself (" +
                    ProgramFileNamesText() + "); every run ends with exit code 9 and the starter gives up (error 7002)");
      return;
    }
    // The two kinds are kept apart because they go to different folders, so equal paths do not
    // collide between them. The key is the resolved path with its case folded, as Windows file
    // names ignore case: "Data\A.zip" and "data/a.zip" collide.
    auto &seen = selfUpdate ? FSelfPaths : FLocalPaths;
    const auto [it, fresh] = seen.emplace(FoldCase(normal), &entry);
    if (!fresh)
      Error(at, "LocalPath " + text + " is also the local path of the entry" + AtLine(it->second) +
                    ": the two files would overwrite each other");
  }

  void VerCheck(const XmlNode &check) {
    CheckChildren(check, NamesOf(VerCheckRules()), "", "a version check");
    for (const ValueRule &rule : VerCheckRules()) {
      const Value v = ReadValue(check, rule.Name);
      const XmlNode *at = v.Node != nullptr ? v.Node : &check;
      // An element that is missing and one that is empty are treated alike, and the remaining
      // rules of the check are still gone through.
      if (rule.Needed && v.Text.empty()) {
        Error(at, "a version check without " + std::string(rule.Name) + ": " +
                      (rule.Name == kCheckFile ? "the downloader has no INI file to read the installed version from"
                                               : "the installed version is looked up under an empty name"));
        continue;
      }
      CheckValue(rule, v, check);
      if (rule.Name == kCheckFile) {
        const std::string file = Substituted(v.Text);
        // A path counts as full when it starts with a slash or backslash, has a colon as its
        // second character, or starts with a reference such as "%NAME%\app.ini". A reference in
        // the middle does not make it full.
        const bool rooted = !file.empty() && (file[0] == '\\' || file[0] == '/');
        const bool drive = file.size() >= 2 && file[1] == ':';
        const bool throughReference = file.starts_with("%") && !ReferencesIn(file).empty() &&
                                      file.starts_with("%" + ReferencesIn(file).front() + "%");
        if (!rooted && !drive && !throughReference)
          Error(at, "CheckFile " + file +
                        " is relative: the downloader opens it in the folder it was started in, not in AppFolder; "
                        "give the full path (%ZOVSYS%\\" + file + ", for example)");
      }
    }
  }

  const std::string &FFile;
  const CheckOptions &O;
  std::vector<TReplaceInfo> FReplace;
  // Stays empty when the lines could not be matched; LineOf then gives 0 for every node.
  std::unordered_map<const XmlNode *, int> FLines;
  // The entry that counts for each known setting, which is the first; FEmpty names those among
  // them whose value is missing or empty.
  std::map<std::string, const XmlNode *> FSettings;
  std::set<std::string> FEmpty;
  std::map<std::string, const XmlNode *> FLocalPaths, FSelfPaths;
  // Set by ReadValue and never taken back: one refused value is enough for the downloader to
  // refuse the document.
  bool FRefused = false;
  CheckResult R;
};

// The document's bytes as UTF-8 where they are UTF-16; others as they are.
std::string AsciiBased(std::string_view bytes) {
  using Kind = ByteOrderMark::Kind;
  const ByteOrderMark mark = FindByteOrderMark(bytes);
  Kind order = mark.Encoding;
  // A UTF-16 document without a mark shows itself by its first "<".
  if (order == Kind::None && bytes.starts_with(std::string_view("<\0", 2))) order = Kind::Utf16LE;
  // The length 2 is given because a C string ends at its first zero byte: "\0<" without it would
  // be an empty view, and every text starts with that.
  if (order == Kind::None && bytes.starts_with(std::string_view("\0<", 2))) order = Kind::Utf16BE;
  // Other encodings are passed through as they are. The scan in StartTagLines looks only for ASCII
  // characters, which UTF-8 leaves as single bytes.
  if (order != Kind::Utf16LE && order != Kind::Utf16BE) return std::string(bytes);
  return Utf16ToUtf8(Utf16FromBytes(bytes.substr(mark.Length), order == Kind::Utf16BE));
}

} // namespace

size_t CheckResult::Errors() const {
  return static_cast<size_t>(std::count_if(Findings.begin(), Findings.end(), [](const auto &f) { return !f.Warning; }));
}

size_t CheckResult::Warnings() const { return Findings.size() - Errors(); }

CheckResult CheckDocument(const std::string &file, const CheckOptions &options) {
  // Answered here, so a missing file gets this plain finding instead of the loader's own message,
  // and Readable keeps its initial value.
  if (!platform::FileExists(file)) {
    CheckResult r;
    r.Findings.push_back({0, false, "no such file"});
    return r;
  }
  return Checker(file, options).Run();
}

std::string FormatFinding(const std::string &label, const CheckFinding &finding) {
  std::string text = label;
  if (finding.Line > 0) text += ":" + std::to_string(finding.Line);
  text += ": ";
  if (finding.Warning) text += "warning: ";
  return text + finding.Text;
}

// Commas and semicolons both separate, and empty names are dropped: "A, ;B" gives A and B. Blanks
// inside a name stay.
std::vector<std::string> SplitNameList(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  auto flush = [&] {
    const std::string trimmed = Trimmed(name);
    if (!trimmed.empty()) names.push_back(trimmed);
    name.clear();
  };
  for (const char c : text) {
    if (c == ',' || c == ';')
      flush();
    else
      name += c;
  }
  flush();
  return names;
}

// Scans for start tags without checking the markup, so it expects a document that has already
// loaded as XML. The result has one line for each start tag in file order, which is what MapLines
// pairs with the elements.
std::vector<int> StartTagLines(std::string_view raw) {
  const std::string text = AsciiBased(raw);
  std::vector<int> lines;
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  // Moves to `to`, counting the line ends passed (CR LF, LF or CR).
  auto advance = [&](size_t to) {
    to = std::min(to, n);
    for (; i < to; ++i) {
      // A CR directly before an LF is not counted, so CR LF raises the line once, at the LF. All
      // movement goes through this function; changing `i` directly would lose line ends.
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) ++line;
    }
  };
  auto skipPast = [&](std::string_view end) {
    // If the end is not found the scan moves to the end of the text, which also ends the loops.
    const size_t at = text.find(end, i);
    advance(at == std::string::npos ? n : at + end.size());
  };
  // Passes a tag's rest up to its ">", over quoted values.
  auto skipTag = [&] {
    // A ">" inside a quoted attribute value does not end the tag, and a quote of the other kind
    // inside that value does not end the value.
    char quote = 0;
    while (i < n) {
      const char c = text[i];
      advance(i + 1);
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return;
      }
    }
  };
  while (i < n) {
    if (text[i] != '<') {
      const size_t next = text.find('<', i);
      advance(next == std::string::npos ? n : next);
      continue;
    }
    const std::string_view rest = std::string_view(text).substr(i);
    // Comments and CDATA sections have to be tested before the plain "<!", which they begin with
    // as well. A "<" inside either of them is no tag and must not be counted.
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      // The document type with its internal subset: declarations,
      // comments and quoted texts up to the ">" that closes it.
      advance(i + 2);
      // Counts the open brackets of the internal subset. Inside it a ">" ends a single
      // declaration, not the document type, so only one at depth 0 and outside quotes ends the
      // loop.
      int depth = 0;
      char quote = 0;
      while (i < n) {
        const std::string_view here = std::string_view(text).substr(i);
        const char c = text[i];
        if (quote != 0) {
          advance(i + 1);
          if (c == quote) quote = 0;
        } else if (here.starts_with("<!--")) {
          skipPast("-->");
        } else if (c == '"' || c == '\'') {
          quote = c;
          advance(i + 1);
        } else if (c == '[') {
          ++depth;
          advance(i + 1);
        } else if (c == ']') {
          --depth;
          advance(i + 1);
        } else if (c == '>' && depth <= 0) {
          advance(i + 1);
          break;
        } else {
          advance(i + 1);
        }
      }
    } else if (rest.starts_with("</")) {
      skipTag();
    } else {
      // Noted before the tag is passed, so a tag spread over several lines has the line of its
      // "<". An element closed within its own start tag is counted once like any other.
      lines.push_back(line);
      advance(i + 1);
      skipTag();
    }
  }
  return lines;
}

} // namespace publish
