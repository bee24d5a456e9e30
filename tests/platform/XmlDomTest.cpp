/*
 * Feeds documents to the XML reader as byte strings and as files and checks the resulting tree,
 * the size and nesting limits, the choice of encoding and the wording of errors. Most tests call
 * the parser directly in this process. The check that nothing reaches standard error needs a
 * process of its own: a child test parses a list of bad documents and prints one bracketed line
 * for each, and the parent cuts the messages out and compares them in the order of that list.
 */
#include "platform/XmlDom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "base/TextUtf.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/TestEnv.h"

namespace {

using platform::EXmlDomError;
using platform::XmlNode;
using Kind = platform::XmlNode::Kind;

TEST(XmlDom, GivesTheTreeBelowTheDocumentElement) {
  const XmlNode root = platform::ParseXmlDocument(
      "<?xml version=\"1.0\"?>\n<!-- before -->\n<p:Root xmlns:p=\"urn:x\">\n  <A>text</A>\n  <!--c-->\n"
      "  <?target data?>\n  <B><![CDATA[<raw>]]></B>\n  <C/>\n</p:Root>\n");
  EXPECT_EQ(root.Name, "p:Root");
  // The five are A, the comment, the processing instruction, B and C. The line breaks and
  // indentation between them give no text nodes, and the comment before the root is not in the
  // tree.
  ASSERT_EQ(root.Children.size(), 5u);
  EXPECT_EQ(root.Children[0].Name, "A");
  ASSERT_EQ(root.Children[0].Children.size(), 1u);
  EXPECT_EQ(root.Children[0].Children[0].NodeKind, Kind::Text);
  EXPECT_EQ(root.Children[0].Children[0].Text, "text");
  EXPECT_EQ(root.Children[1].NodeKind, Kind::Comment);
  EXPECT_EQ(root.Children[1].Text, "c");
  EXPECT_EQ(root.Children[2].NodeKind, Kind::ProcessingInstruction);
  EXPECT_EQ(root.Children[2].Name, "target");
  EXPECT_EQ(root.Children[2].Text, "data");
  ASSERT_EQ(root.Children[3].Children.size(), 1u);
  // A CDATA section keeps its own kind, and its markup characters stay plain text.
  EXPECT_EQ(root.Children[3].Children[0].NodeKind, Kind::CData);
  EXPECT_EQ(root.Children[3].Children[0].Text, "<raw>");
  EXPECT_TRUE(root.Children[4].IsElement());
  EXPECT_TRUE(root.Children[4].Children.empty());
}

TEST(XmlDom, EntitiesJoinTheSurroundingText) {
  const XmlNode root = platform::ParseXmlDocument(
      "<!DOCTYPE r [<!ENTITY e \"mid\">]><r><v>a &e; b&amp;c&#x41;</v><w>&e;</w></r>");
  ASSERT_EQ(root.Children.size(), 2u);
  // One text node, although the parser meets several pieces: &e; becomes "mid", &amp; becomes "&"
  // and &#x41; becomes "A". Code that reads only the first child of an element relies on this.
  ASSERT_EQ(root.Children[0].Children.size(), 1u);
  EXPECT_EQ(root.Children[0].Children[0].Text, "a mid b&cA");
  ASSERT_EQ(root.Children[1].Children.size(), 1u);
  EXPECT_EQ(root.Children[1].Children[0].Text, "mid");
}

TEST(XmlDom, ReportsTheParsersReason) {
  // In turn: nothing at all, an unclosed element, a wrong end tag, text without a root, two roots,
  // and an attribute value without quotes.
  for (const char *bad : {"", "<a>", "<a></b>", "text", "<a/><b/>", "<a x=1/>"}) {
    try {
      platform::ParseXmlDocument(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EXmlDomError &e) {
      // Only the fixed beginning is compared; what follows is the parser's own reason.
      EXPECT_EQ(e.Message().rfind("XML 文書を解析できません", 0), 0u) << e.Message();
    }
  }
}

TEST(XmlDom, MissingFileNamesTheFile) {
  const testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "missing.xml");
  try {
    platform::LoadXmlDocument(path);
    ADD_FAILURE() << "no error";
  } catch (const EXmlDomError &e) {
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
  }
}

TEST(XmlDom, FileLargerThanTheLimitIsRefusedBeforeItIsParsed) {
  const testenv::TempDir dir;
  const std::string path = PathUtf8(dir / "large.xml");
  const std::string document = "<r><v>" + std::string(10000, 'x') + "</v></r>";
  testenv::WriteFile(dir / "large.xml", document);
  try {
    // The document has 6 + 10000 + 8 = 10014 bytes, so a limit of 10013 is one too few, and the
    // message has to give both numbers.
    platform::LoadXmlDocument(path, document.size() - 1);
    ADD_FAILURE() << "no error";
  } catch (const EXmlDomError &e) {
    EXPECT_EQ(e.Message(), "XML 文書 \"" + path + "\" が大きすぎます (" + std::to_string(document.size()) +
                               " バイト)。上限は " + std::to_string(document.size() - 1) + " バイトです。");
  }
  // At the limit, and without one, the file is read.
  for (const uint64_t limit : {static_cast<uint64_t>(document.size()), uint64_t{0}}) {
    const XmlNode root = platform::LoadXmlDocument(path, limit);
    ASSERT_EQ(root.Children.size(), 1u);
    ASSERT_EQ(root.Children[0].Children.size(), 1u);
    EXPECT_EQ(root.Children[0].Children[0].Text.size(), 10000u);
  }
}

TEST(XmlDom, LoadedFileGivesTheSameTreeAsItsBytes) {
  // The file is parsed as it is read, in pieces larger and smaller than the
  // reads; the tree is the one its bytes give.
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n";
  // Gives close to 380 KB, enough to need many reads, with element borders falling at changing
  // places within them.
  for (int i = 0; i < 5000; ++i)
    document += "  <Files><URL>f" + std::to_string(i) + "</URL><LocalPath>dir\\f" + std::to_string(i) +
                "</LocalPath><!-- c --></Files>\n";
  document += "</Root>\n";
  const testenv::TempDir dir;
  testenv::WriteFile(dir / "doc.xml", document);
  const XmlNode loaded = platform::LoadXmlDocument(PathUtf8(dir / "doc.xml"));
  const XmlNode parsed = platform::ParseXmlDocument(document);
  ASSERT_EQ(loaded.Children.size(), 5000u);
  ASSERT_EQ(parsed.Children.size(), 5000u);
  // Steps of 997 sample six entries, 0 to 4985, spread over the whole file.
  for (size_t i = 0; i < loaded.Children.size(); i += 997) {
    const XmlNode &a = loaded.Children[i];
    const XmlNode &b = parsed.Children[i];
    ASSERT_EQ(a.Children.size(), 3u);
    ASSERT_EQ(b.Children.size(), 3u);
    EXPECT_EQ(a.Children[1].Children[0].Text, "dir\\f" + std::to_string(i));
    EXPECT_EQ(a.Children[1].Children[0].Text, b.Children[1].Children[0].Text);
    EXPECT_EQ(a.Children[2].NodeKind, Kind::Comment);
  }
}

TEST(XmlDom, RefusesNestingBeyondTheLimit) {
  std::string deep;
  // Every element is closed, so the depth of 5000 is the only reason left to refuse the document.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  EXPECT_THROW(platform::ParseXmlDocument(deep), EXmlDomError);
}

TEST(XmlDom, ReadsTheDeclaredEncodingName) {
  using platform::detail::DeclaredEncoding;
  // The name comes back as it is written, without a change of case. Either kind of quote, spaces
  // around the equals sign and a UTF-8 mark in front are accepted.
  EXPECT_EQ(DeclaredEncoding("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>"), "Shift_JIS");
  EXPECT_EQ(DeclaredEncoding("\xEF\xBB\xBF<?xml version='1.0' encoding = 'euc-jp' ?><a/>"), "euc-jp");
  // An encoding attribute on an element does not count, and a value whose quote never closes gives
  // no name.
  EXPECT_EQ(DeclaredEncoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), "");
  EXPECT_EQ(DeclaredEncoding("<a/>"), "");
  EXPECT_EQ(DeclaredEncoding("<?xml version=\"1.0\" encoding=\"broken"), "");
  // Case does not matter, and Windows-31J is treated as Shift_JIS.
  EXPECT_TRUE(platform::detail::IsShiftJisName("SHIFT_JIS"));
  EXPECT_TRUE(platform::detail::IsShiftJisName("Windows-31J"));
  EXPECT_FALSE(platform::detail::IsShiftJisName("EUC-JP"));
}

// Writes each UTF-16 unit as two bytes and adds no byte order mark; callers put it in front. For
// 日, U+65E5, little-endian output is E5 65 and big-endian 65 E5.
std::string Utf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// Expects the shape <r><v>text</v></r>. Any other tree gives a fixed phrase, so the comparison
// fails with a readable value instead of indexing an empty list.
std::string ValueOf(const XmlNode &root) {
  if (root.Children.size() != 1 || root.Children[0].Children.size() != 1) return "(no single text)";
  return root.Children[0].Children[0].Text;
}

// What an editor writes when it re-saves a document in another encoding and
// leaves its declaration as it was: the mark tells the truth.
TEST(XmlDom, TheByteOrderMarkDecidesOverTheDeclaration) {
  // A wrong decoder changes this text: read as ISO-8859-1, the two UTF-8 bytes of é alone would
  // become two characters.
  const std::string text = "日本 é \\ ～";
  const auto doc = [&](const char *declared) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + declared + "\"?>\r\n<r><v>" + text + "</v></r>\r\n";
  };
  // Each case pairs a mark with a declaration that contradicts it. In the UTF-16 cases the
  // declaration is itself stored in two-byte units.
  const std::pair<const char *, std::string> cases[] = {
      {"UTF-8 mark, Shift_JIS declared", "\xEF\xBB\xBF" + doc("Shift_JIS")},
      {"UTF-8 mark, ISO-8859-1 declared", "\xEF\xBB\xBF" + doc("ISO-8859-1")},
      {"UTF-8 mark, UTF-16 declared", "\xEF\xBB\xBF" + doc("UTF-16")},
      {"UTF-16LE mark, UTF-8 declared", "\xFF\xFE" + Utf16(doc("UTF-8"), false)},
      {"UTF-16LE mark, Shift_JIS declared", "\xFF\xFE" + Utf16(doc("Shift_JIS"), false)},
      {"UTF-16BE mark, UTF-8 declared", "\xFE\xFF" + Utf16(doc("UTF-8"), true)},
  };
  for (const auto &[what, bytes] : cases) {
    // Caught inside the loop, so that one refused document does not hide the results of the
    // others.
    try {
      EXPECT_EQ(ValueOf(platform::ParseXmlDocument(bytes)), text) << what;
    } catch (const EXmlDomError &e) {
      ADD_FAILURE() << what << ": " << e.Message();
    }
  }
}

TEST(XmlDom, TellsWellFormedUtf8) {
  using platform::detail::IsUtf8;
  // The last entry is U+10FFFF, the highest code point there is.
  for (const char *good : {"", "ascii", "é", "日本", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(IsUtf8(good)) << good;
  // Among these are overlong forms (C0 AF for a slash), sequences cut short (C3, E6 97), a
  // surrogate (ED A0 80) and the first value past U+10FFFF (F4 90 80 80). The last literal is
  // split because b would otherwise be read as another hex digit.
  for (const char *bad : {"\xFF", "\x80", "\xC0\xAF", "\xC3", "\xE6\x97", "\xED\xA0\x80", "\xE0\x80\xAF",
                          "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "a\xE6\x97" "b"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

// The documents below fail; the child prints each error on its own line.
const char *const kBadDocuments[] = {
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r><v>\x93\xfa\x96\x7b \xff\xff\x82</v></r>\n",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><v>ok \xff\xfe bad</v></r>\n",
    "<r><v>no declaration \xc3</v></r>",
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r><v>\x93\xfa\x96\x7b</v></r>\n",
    "<?xml version=\"1.0\" encoding=\"X-NO-SUCH-ENCODING\"?>\n<r/>\n",
};

TEST(XmlDomChild, ParsesTheBadDocuments) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "child side only";
  for (const char *bytes : kBadDocuments) {
    try {
      platform::ParseXmlDocument(bytes);
      std::cout << "error[parsed]\n";
    } catch (const EXmlDomError &e) {
      std::cout << "error[" << e.Message() << "]\n";
    }
  }
  std::cout.flush();
  // Leaves at once, before the test framework reports on this test.
  std::exit(0);
}

// The error names the cause, in the same words on both targets, and neither
// the parser nor its libraries write anything on their own.
TEST(XmlDom, UndecodableBytesNameTheirEncodingAndNothingGoesToStandardError) {
  // A separate process lets the whole of standard error be checked, including what a library
  // writes directly.
  const testsupport::ProcessResult r = testsupport::RunSelf("XmlDomChild.ParsesTheBadDocuments");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string out;
  for (const char c : r.out)
    if (c != '\r') out.push_back(c); // text-mode output on Windows
  std::vector<std::string> errors;
  // Each message starts 6 characters after "error[" and runs to a bracket at a line end, so a
  // bracket inside a message does not cut it. A line without its end stops the search, and the
  // shorter list then fails the comparison.
  for (size_t pos = 0; (pos = out.find("error[", pos)) != std::string::npos;) {
    const size_t end = out.find("]\n", pos);
    if (end == std::string::npos) break;
    errors.push_back(out.substr(pos + 6, end - pos - 6));
    pos = end;
  }
  // In the order of kBadDocuments. The third has no declaration and is read as UTF-8; the fourth
  // declares Shift_JIS, but its mark makes it UTF-8, and that is the encoding named.
  EXPECT_EQ(errors, (std::vector<std::string>{"XML 文書の文字を Shift_JIS として読み取れません",
                                              "XML 文書の文字を UTF-8 として読み取れません",
                                              "XML 文書の文字を UTF-8 として読み取れません",
                                              "XML 文書の文字を UTF-8 として読み取れません",
                                              "サポートされていないエンコーディングです: X-NO-SUCH-ENCODING"}))
      << r.out;
}

} // namespace
