#include "platform/XmlDom.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(root.Children[3].Children[0].NodeKind, Kind::CData);
  EXPECT_EQ(root.Children[3].Children[0].Text, "<raw>");
  EXPECT_TRUE(root.Children[4].IsElement());
  EXPECT_TRUE(root.Children[4].Children.empty());
}

TEST(XmlDom, EntitiesJoinTheSurroundingText) {
  const XmlNode root = platform::ParseXmlDocument(
      "<!DOCTYPE r [<!ENTITY e \"mid\">]><r><v>a &e; b&amp;c&#x41;</v><w>&e;</w></r>");
  ASSERT_EQ(root.Children.size(), 2u);
  ASSERT_EQ(root.Children[0].Children.size(), 1u);
  EXPECT_EQ(root.Children[0].Children[0].Text, "a mid b&cA");
  ASSERT_EQ(root.Children[1].Children.size(), 1u);
  EXPECT_EQ(root.Children[1].Children[0].Text, "mid");
}

TEST(XmlDom, ReportsTheParsersReason) {
  for (const char *bad : {"", "<a>", "<a></b>", "text", "<a/><b/>", "<a x=1/>"}) {
    try {
      platform::ParseXmlDocument(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EXmlDomError &e) {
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
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  EXPECT_THROW(platform::ParseXmlDocument(deep), EXmlDomError);
}

TEST(XmlDom, ReadsTheDeclaredEncodingName) {
  using platform::detail::DeclaredEncoding;
  EXPECT_EQ(DeclaredEncoding("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>"), "Shift_JIS");
  EXPECT_EQ(DeclaredEncoding("\xEF\xBB\xBF<?xml version='1.0' encoding = 'euc-jp' ?><a/>"), "euc-jp");
  EXPECT_EQ(DeclaredEncoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), "");
  EXPECT_EQ(DeclaredEncoding("<a/>"), "");
  EXPECT_EQ(DeclaredEncoding("<?xml version=\"1.0\" encoding=\"broken"), "");
  EXPECT_TRUE(platform::detail::IsShiftJisName("SHIFT_JIS"));
  EXPECT_TRUE(platform::detail::IsShiftJisName("Windows-31J"));
  EXPECT_FALSE(platform::detail::IsShiftJisName("EUC-JP"));
}

} // namespace
