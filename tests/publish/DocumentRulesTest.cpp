// The names and texts the check and the writer take from DocumentRules are
// the downloader's own: a document built from them reads back through
// TDownloaderConfig value for value, the same names in another letter case
// read as nothing, the flag texts read as the rules say, and the picture
// kinds are those the splash window decodes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "platform/SplashWindow.h"
#include "publish/DocumentRules.h"
#include "support/ConfigDocument.h"
#include "support/TestEnv.h"

using namespace publish::document;

namespace {

// Every letter in the other case: "URL" becomes "url", "LocalPath" "lOCALpATH".
std::string OtherCase(std::string_view name) {
  std::string out(name);
  for (char &c : out) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text goes in unescaped, which is what lets calls nest: the result of one call serves as the
// text of another. Plain values must therefore hold no markup characters of their own.
std::string Element(std::string_view name, const std::string &text) {
  return "<" + std::string(name) + ">" + text + "</" + std::string(name) + ">";
}

// Builds one key and value pair inside an entry element. The entry's name is a parameter so that
// tests can pass a renamed element or one that merely contains a mark.
std::string Setting(std::string_view key, const std::string &value, std::string_view entry = kSettingsElement) {
  return Element(entry, Element(kKey, std::string(key)) + Element(kValue, value)) + "\n";
}

// A document of every name, each value telling where it came from; `rename`
// changes every name the downloader matches before it is written.
std::string EveryName(const std::function<std::string(std::string_view)> &rename) {
  std::string doc = "<Application>\n";
  for (const ValueRule &rule : SettingRules()) {
    std::string value = "v-" + std::string(rule.Name);
    // Integer settings need text that converts. The size gets 4711 and the other integers 7, so a
    // value read from the wrong key shows up.
    if (rule.Kind == ValueKind::Integer) value = rule.Name == kAppSize ? "4711" : "7";
    doc += Setting(rename(rule.Name), value, rename(kSettingsElement));
  }
  for (std::string_view list : {kFilesElement, kSelfUpdateElement}) {
    std::string entry;
    // Flags are written as "true"; other values carry the list's name in front, as in "Files-URL"
    // and "SelfUpdate-URL", so an entry that lands in the wrong list is noticed.
    for (const ValueRule &rule : FileEntryRules())
      entry += Element(rename(rule.Name), rule.Kind == ValueKind::Flag ? "true" : std::string(list) + "-" + std::string(rule.Name));
    std::string check;
    // The version check's flag has its own kind, ExactFlag, and again gets "true", a text that
    // both flag readings accept.
    for (const ValueRule &rule : VerCheckRules())
      check += Element(rename(rule.Name), rule.Kind == ValueKind::ExactFlag ? "true" : "c-" + std::string(rule.Name));
    entry += Element(rename(kVerCheckElement), check);
    doc += Element(rename(list), entry) + "\n";
  }
  return doc + "</Application>\n";
}

class DocumentRules : public testsupport::FixedRootsTest {
protected:
  // Each call passes the same file name in the fixture's folder, so a test works with one document
  // at a time and keeps the returned object to query it.
  std::unique_ptr<TDownloaderConfig> Load(const std::string &doc) {
    return std::make_unique<TDownloaderConfig>(testsupport::WriteDocument(dir, doc, "rules.xml"), "");
  }
  testenv::TempDir dir;
};

TEST_F(DocumentRules, EveryNameIsOneTheDownloaderReads) {
  const auto config = Load(EveryName([](std::string_view name) { return std::string(name); }));
  EXPECT_EQ(config->GetAppExePath(), "v-StartApp");
  EXPECT_EQ(config->GetAppParams(), "v-StartAppParams");
  EXPECT_EQ(config->GetAppSize(), 4711);
  // The two folders are tested for containing their text, not for equality, so the getters may
  // return a longer path around it.
  EXPECT_NE(config->GetAppFolder().find("v-AppFolder"), std::string::npos);
  EXPECT_NE(config->GetDownloadFolder().find("v-WorkFolder"), std::string::npos);
  EXPECT_EQ(config->GetSplashOption(), "v-ShowSplash");
  EXPECT_EQ(config->GetImageUrl(), "v-ImageURL");
  EXPECT_EQ(config->GetRetryCount(), 7);
  // Eight getters are checked above, one for each rule. A ninth rule makes this fail until its
  // getter is checked here too.
  EXPECT_EQ(SettingRules().size(), 8u);
  // These are ASSERTs because the loop below takes element 0 of both lists, which must not happen
  // on an empty list.
  ASSERT_EQ(config->FileList().size(), 1u);
  ASSERT_EQ(config->SelfUpdList().size(), 1u);
  for (const TFileInfo *file : {&config->FileList()[0], &config->SelfUpdList()[0]}) {
    // Comparing addresses tells which list the entry came from, and so which prefix its values
    // must carry.
    const std::string list = file == &config->FileList()[0] ? "Files" : "SelfUpdate";
    EXPECT_EQ(file->URL, list + "-URL");
    EXPECT_EQ(file->LocalPath, list + "-LocalPath");
    EXPECT_TRUE(file->UpdateOnly);
    EXPECT_TRUE(file->UnzipMode);
    EXPECT_EQ(file->HashValue, list + "-Hash");
    ASSERT_EQ(file->VerCheckList.size(), 1u);
    EXPECT_EQ(file->VerCheckList[0].PCVerFile, "c-CheckFile");
    EXPECT_EQ(file->VerCheckList[0].PCVerSection, "c-Section");
    EXPECT_EQ(file->VerCheckList[0].PCVerEntry, "c-Entry");
    EXPECT_TRUE(file->VerCheckList[0].PCVerUpdate);
  }
  // The marks are what the names are tested for.
  for (std::string_view mark : {kSettingsMark, kFilesMark, kSelfUpdateMark}) {
    // The element is named, for example, "My" + mark + "X", so it is recognised only if the mark
    // is looked for inside the name and not compared with the whole of it. The entry holds a key
    // and a value but no file names; a file mark still has to produce one entry.
    const auto named = Load("<A>" + Setting(kAppSize, "1", std::string("My") + std::string(mark) + "X") + "</A>");
    EXPECT_EQ(named->FileList().size(), mark == kFilesMark ? 1u : 0u) << mark;
    EXPECT_EQ(named->SelfUpdList().size(), mark == kSelfUpdateMark ? 1u : 0u) << mark;
    if (mark == kSettingsMark) {
      EXPECT_EQ(named->GetAppSize(), 1);
    }
  }
}

TEST_F(DocumentRules, TheSameNamesInAnotherLetterCaseReadAsNothing) {
  {
    const auto config = Load(EveryName(OtherCase));
    // The two integers differ when absent: the size has no fallback and its conversion throws,
    // while the retry count becomes 2.
    EXPECT_THROW(config->GetAppSize(), EConvertError);
    EXPECT_EQ(config->GetAppExePath(), "");
    EXPECT_EQ(config->GetRetryCount(), 2);
    EXPECT_TRUE(config->FileList().empty());
    EXPECT_TRUE(config->SelfUpdList().empty());
  }
  // Inside entries of the right names, values of another case read as nothing.
  std::string doc = "<Application>";
  // The entry elements keep their right names here and only the names inside change, so the list
  // entries exist and `at(0)` succeeds. Every value is "1", which would turn a flag on if its name
  // were matched after all.
  for (const ValueRule &rule : SettingRules()) doc += Setting(OtherCase(rule.Name), "1");
  std::string entry;
  for (const ValueRule &rule : FileEntryRules()) entry += Element(OtherCase(rule.Name), "1");
  std::string check;
  for (const ValueRule &rule : VerCheckRules()) check += Element(OtherCase(rule.Name), "1");
  doc += Element(kFilesElement, entry + Element(kVerCheckElement, check)) + "</Application>";
  const auto config = Load(doc);
  EXPECT_EQ(config->GetAppExePath(), "");
  const TFileInfo &file = config->FileList().at(0);
  EXPECT_EQ(file.URL, "");
  EXPECT_FALSE(file.UnzipMode);
  EXPECT_EQ(file.HashValue, "");
  EXPECT_EQ(file.VerCheckList.at(0).PCVerFile, "");
  EXPECT_FALSE(file.VerCheckList.at(0).PCVerUpdate);
}

TEST_F(DocumentRules, FlagTextsReadAsTheRulesSay) {
  struct Case {
    const char *text;
    bool flag, exact;
  };
  // The columns are the text, the reading as UnzipMode and the reading as PCVerUpdate. "TRUE"
  // separates them: the first ignores letter case, the second does not. " 1" shows that no blanks
  // are trimmed, and an unknown text reads as false without an error.
  const Case cases[] = {{"1", true, true},     {"true", true, true},   {"TRUE", true, false}, {"True", true, false},
                        {"0", false, false},   {"false", false, false}, {"FALSE", false, false}, {"yes", false, false},
                        {" 1", false, false}, {"2", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string doc = "<A>" +
                            Element(kFilesElement, Element(kUnzipMode, c.text) +
                                                       Element(kVerCheckElement, Element(kVerUpdate, c.text))) +
                            "</A>";
    const auto config = Load(doc);
    const TFileInfo &file = config->FileList().at(0);
    EXPECT_EQ(file.UnzipMode, c.flag);
    EXPECT_EQ(file.VerCheckList.at(0).PCVerUpdate, c.exact);
    // A text the rules know reads as its own meaning; others are reported.
    const std::string lower = AsciiLower(c.text);
    // The check runs one way: a known text must read as its meaning. "yes" is skipped here, though
    // the table above still fixes how it reads.
    if (IsKnownFlagText(c.text)) {
      EXPECT_EQ(file.UnzipMode, lower == "1" || lower == "true");
    }
    if (IsKnownExactFlagText(c.text)) {
      EXPECT_EQ(file.VerCheckList.at(0).PCVerUpdate, std::string(c.text) == "1" || std::string(c.text) == "true");
    }
  }
  // Without these fixed cases, functions that knew no text at all would skip both conditions above
  // and pass.
  EXPECT_TRUE(IsKnownFlagText("FALSE"));
  EXPECT_FALSE(IsKnownExactFlagText("FALSE"));
  EXPECT_FALSE(IsKnownFlagText("yes"));
}

TEST_F(DocumentRules, ThePictureKindsAreThoseTheSplashWindowDecodes) {
  // The file's content is no picture, so every extension has to fail; what counts is which message
  // comes back. An unknown extension is reported as such, a known one gets as far as the decoder
  // and fails with another message. "decoded" stands for no exception at all.
  auto failure = [&](const std::string &name) {
    testenv::WriteFile(dir / name, "no picture at all");
    try {
      platform::LoadSplashPicture(PathUtf8(dir / name));
    } catch (const Exception &e) {
      return e.Message();
    }
    return std::string("decoded");
  };
  for (std::string_view ext : SplashPictureExtensions()) {
    const std::string message = failure("splash." + std::string(ext));
    // `rfind(text, 0)` looks at position 0 alone, so npos means the message does not begin with
    // the text. The loop below expects 0, which means that it does.
    EXPECT_EQ(message.rfind("Unknown picture file extension", 0), std::string::npos) << ext << ": " << message;
    EXPECT_NE(message, "decoded");
  }
  for (const char *ext : {"png", "webp", "svg"})
    EXPECT_EQ(failure(std::string("splash.") + ext).rfind("Unknown picture file extension", 0), 0u) << ext;
}

} // namespace
