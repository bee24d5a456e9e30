#include "platform/XmlDom.h"

#include <gtest/gtest.h>

#include "support/ConfigDocument.h"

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
