// The strict check of a configuration document: each mistake the downloader
// takes without a word is one line with its line in the document; a clean
// document gives none.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/TextUtf.h"
#include "publish/Command.h"
#include "publish/DocumentCheck.h"
#include "publish/Publisher.h"
#include "support/DocExample.h"
#include "support/HaulpubCommand.h"
#include "support/ReleaseFixture.h"
#include "support/TestEnv.h"

using namespace publish;

namespace {

// A clean document; the line numbers of the cases below count in it.
const char *const kClean = R"(<?xml version="1.0" encoding="UTF-8"?>
<Application>
  <AppInfo><Key>StartApp</Key><Value>Sample.exe</Value></AppInfo>
  <AppInfo><Key>StartAppParams</Key><Value>/user:%USERNAME% /mode:full</Value></AppInfo>
  <AppInfo><Key>AppSize</Key><Value>1234</Value></AppInfo>
  <AppInfo><Key>AppFolder</Key><Value>%ZOVPRG%\Sample</Value></AppInfo>
  <AppInfo><Key>WorkFolder</Key><Value>%ZOVPRG%\Sample\Work</Value></AppInfo>
  <AppInfo><Key>ShowSplash</Key><Value>OnUpdate</Value></AppInfo>
  <AppInfo><Key>ImageURL</Key><Value>splash.bmp</Value></AppInfo>
  <AppInfo><Key>ErrorRetry</Key><Value>3</Value></AppInfo>
  <Files>
    <URL>bin/Sample.zip</URL>
    <LocalPath>Sample.zip</LocalPath>
    <UpdateOnly>1</UpdateOnly>
    <UnzipMode>1</UnzipMode>
    <Hash>47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=</Hash>
    <VerCheck>
      <CheckFile>%ZOVSYS%\Sample.ini</CheckFile>
      <Section>INFO</Section>
      <Entry>Version</Entry>
      <VerUpdate>true</VerUpdate>
    </VerCheck>
  </Files>
  <Files>
    <URL>doc/readme.txt</URL>
    <LocalPath>doc\readme.txt</LocalPath>
    <UpdateOnly>true</UpdateOnly>
    <UnzipMode>0</UnzipMode>
    <Hash>n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg=</Hash>
  </Files>
  <SelfUpdate>
    <URL>selfupdate/Haulkit.zip</URL>
    <LocalPath>Haulkit.zip</LocalPath>
    <UpdateOnly>1</UpdateOnly>
    <UnzipMode>1</UnzipMode>
    <Hash>YvlXB4hfFkPoHBJQoIU4yjDBxE+qVvJs58Z/xEg8B1g=</Hash>
  </SelfUpdate>
</Application>
)";

// The same text as the Hash of the second entry in kClean. The edits search for it, so a change to
// one without the other makes Edited report a text it cannot find.
const char *const kReadmeHash = "n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg=";

using Edits = std::vector<std::pair<std::string, std::string>>;

// The clean document with each text replaced once, in order.
std::string Edited(const Edits &edits) {
  // Each edit works on the result of the one before and touches only the first match.
  // "<UpdateOnly>1</UpdateOnly>" stands in the first entry and in SelfUpdate, for instance, so
  // replacing it changes the first entry alone. To reach a later match, an edit has to carry some
  // of the text around it, such as the start of the Hash on the next line.
  std::string doc = kClean;
  for (const auto &[from, to] : edits) {
    const size_t at = doc.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A text that is not found has already failed the test above. Skipping it matters because
    // replace at npos would throw and hide which edit was wrong.
    if (at != std::string::npos) doc.replace(at, from.size(), to);
  }
  return doc;
}

struct Expected {
  int Line;
  std::string Start; // the finding's text begins so
  bool Warning = false;
};

// GoogleTest builds a new fixture object for each test, so each one starts with a temporary folder
// of its own and no app.xml left by another.
class DocumentCheck : public ::testing::Test {
protected:
  // Overwrites app.xml on every call, so one test can check many documents in turn. The check runs
  // on a real file, as it does from the command line. Without options it gets neither a
  // substitution list nor extra variable names.
  CheckResult Check(const std::string &doc, const CheckOptions &options = {}) {
    testenv::WriteFile(dir / "app.xml", doc);
    return CheckDocument(PathUtf8(dir / "app.xml"), options);
  }
  // Joins the findings as the command would print them, one per line. An empty result means no
  // finding at all, so a comparison with "" both demands a clean document and prints whatever was
  // found when it fails.
  static std::string All(const CheckResult &r) {
    std::string text;
    for (const CheckFinding &f : r.Findings) text += FormatFinding("app.xml", f) + "\n";
    return text;
  }
  testenv::TempDir dir;
};

TEST_F(DocumentCheck, ACleanDocumentGivesNoLine) {
  const CheckResult r = Check(kClean);
  // Asked separately, because a list of findings alone does not tell a document that was read from
  // one that was not.
  EXPECT_TRUE(r.Readable);
  EXPECT_EQ(All(r), "");
}

// Starts from the clean document, applies the edits of one case and compares the complete list of
// findings. Since the number must match too, a case also proves that its mistake sets off no
// further finding, and a mistake with two consequences has to list both.
TEST_F(DocumentCheck, EachMistakeIsOneLineAtItsLine) {
  struct Case {
    const char *name;
    Edits edits;
    std::vector<Expected> expected;
  };
  const std::string hashLine = std::string("<Hash>") + kReadmeHash + "</Hash>";
  const Case cases[] = {
      // Elements and settings the downloader does not know.
      {"<File>",
       {{"<Files>\n    <URL>bin", "<File>\n    <URL>bin"}, {"</VerCheck>\n  </Files>", "</VerCheck>\n  </File>"}},
       {{11, "<File> is ignored by the downloader: did you mean <Files>?"}}},
      {"<files>",
       {{"<Files>\n    <URL>doc", "<files>\n    <URL>doc"}, {"</Hash>\n  </Files>\n  <Self", "</Hash>\n  </files>\n  <Self"}},
       {{24, "<files> is ignored by the downloader: names count with their letter case (<Files>)"}}},
      {"<SELFUPDATE>", {{"<SelfUpdate>", "<SELFUPDATE>"}, {"</SelfUpdate>", "</SELFUPDATE>"}},
       {{31, "<SELFUPDATE> is ignored by the downloader: names count with their letter case (<SelfUpdate>)"}}},
      {"<Settings>",
       {{"<AppInfo><Key>ErrorRetry</Key><Value>3</Value></AppInfo>",
         "<Setting><Key>ErrorRetry</Key><Value>3</Value></Setting>"}},
       {{10, "<Setting> is ignored by the downloader: the downloader reads only children whose name holds Info"}}},
      {"<SelfUpdateFiles>", {{"<SelfUpdate>", "<SelfUpdateFiles>"}, {"</SelfUpdate>", "</SelfUpdateFiles>"}},
       {{31, "<SelfUpdateFiles> is read twice, as a file of the application (Files) and as a self-update entry"}}},
      {"<Url>", {{"<URL>bin/Sample.zip</URL>", "<Url>bin/Sample.zip</Url>"}},
       {{11, "no URL: the downloader would fetch the base address itself"},
        {12, "<Url> is not read by the downloader: names count with their letter case (<URL>)"}}},
      {"<Hsah>", {{hashLine, "<Hsah>" + std::string(kReadmeHash) + "</Hsah>"}},
       {{24, "no Hash: the downloader installs the file without checking it"},
        {29, "<Hsah> is not read by the downloader: did you mean <Hash>?"}}},
      {"<Size> in an entry", {{hashLine, hashLine + "<Size>12</Size>"}},
       {{29, "<Size> is not read by the downloader: a file entry holds URL, LocalPath, UpdateOnly, UnzipMode, Hash and "
             "VerCheck"}}},
      {"a second <Hash>", {{hashLine, hashLine + "<Hash>x</Hash>"}},
       {{29, "a second <Hash> is ignored: the downloader reads the first one (line 29)"}}},
      {"<checkfile>", {{"<CheckFile>%ZOVSYS%\\Sample.ini</CheckFile>", "<Checkfile>%ZOVSYS%\\Sample.ini</Checkfile>"}},
       {{17, "a version check without CheckFile: the downloader has no INI file"},
        {18, "<Checkfile> is not read by the downloader: names count with their letter case (<CheckFile>)"}}},
      {"text inside an entry", {{"<URL>doc/readme.txt</URL>", "doc/readme.txt<URL>doc/readme.txt</URL>"}},
       {{24, "text directly inside <Files> is ignored by the downloader"}}},
      {"Appfolder", {{"<Key>AppFolder</Key>", "<Key>Appfolder</Key>"}},
       {{6, "the setting \"Appfolder\" is never used: names count with their letter case (AppFolder)"},
        {0, "no AppFolder setting: the application goes into the downloader's own folder"}}},
      {"a key with blanks", {{"<Key>AppSize</Key>", "<Key>AppSize </Key>"}},
       {{5, "the setting \"AppSize \" is never used: blanks count as part of the name (AppSize)"},
        {0, "no AppSize setting: every run stops with error 6009"}}},
      {"an unknown key", {{"<Key>ErrorRetry</Key>", "<Key>Colour</Key>"}},
       {{10, "the setting \"Colour\" is never used: the downloader knows StartApp, StartAppParams, AppFolder, "
             "WorkFolder, AppSize, ShowSplash, ImageURL and ErrorRetry"}}},
      {"a second AppFolder",
       {{"<AppInfo><Key>ErrorRetry</Key>", "<AppInfo><Key>AppFolder</Key><Value>C:\\Other</Value></AppInfo>\n"
                                           "  <AppInfo><Key>ErrorRetry</Key>"}},
       {{10, "a second AppFolder setting is never used: the first one (line 6) counts"}}},
      {"a settings entry without Key", {{"<Key>ErrorRetry</Key>", ""}},
       {{10, "a settings entry without <Key> is never used"}}},
      // Needed settings.
      {"no AppFolder", {{"  <AppInfo><Key>AppFolder</Key><Value>%ZOVPRG%\\Sample</Value></AppInfo>\n", ""}},
       {{0, "no AppFolder setting: the application goes into the downloader's own folder"}}},
      {"no WorkFolder", {{"  <AppInfo><Key>WorkFolder</Key><Value>%ZOVPRG%\\Sample\\Work</Value></AppInfo>\n", ""}},
       {{0, "no WorkFolder setting: download copies and new programs go into the downloader's own folder"}}},
      {"an empty WorkFolder", {{"<Value>%ZOVPRG%\\Sample\\Work</Value>", "<Value></Value>"}},
       {{7, "WorkFolder is empty: download copies and new programs go into the downloader's own folder"}}},
      {"no StartApp", {{"<Key>StartApp</Key><Value>Sample.exe</Value>", "<Key>StartApp</Key>"}},
       {{3, "the setting StartApp has no <Value>, so it reads as empty"},
        {3, "StartApp is empty: the starter has nothing to start"}}},
      {"no AppSize", {{"  <AppInfo><Key>AppSize</Key><Value>1234</Value></AppInfo>\n", ""}},
       {{0, "no AppSize setting: every run stops with error 6009 ('' は整数ではありません)"}}},
      // Placeholders and references that stay as written.
      {"%ZOVprg%", {{"<Value>%ZOVPRG%\\Sample</Value>", "<Value>%ZOVprg%\\Sample</Value>"}},
       {{6, "AppFolder: %ZOVprg% is not the placeholder %ZOVPRG% (letter case counts): the downloader leaves it as "
            "written"}}},
      {"%NO_SUCH_VAR%", {{"%USERNAME%", "%NO_SUCH_VAR%"}},
       {{4, "StartAppParams: %NO_SUCH_VAR% is no variable Windows defines", true}}},
      {"a placeholder in a value taken as written", {{"<Section>INFO</Section>", "<Section>%ZOVSYS%</Section>"}},
       {{19, "Section is taken as written: %ZOVSYS% stays as it is"}}},
      // Hashes.
      {"no Hash", {{"    " + hashLine + "\n", ""}}, {{24, "no Hash: the downloader installs the file without checking it"}}},
      {"an empty Hash", {{hashLine, "<Hash></Hash>"}}, {{29, "no Hash: the downloader installs the file"}}},
      {"blanks around the Hash", {{hashLine, "<Hash> " + std::string(kReadmeHash) + "\n</Hash>"}},
       {{29, "blanks around the Hash: the downloader compares it as written, so the file never matches (error 6003)"}}},
      {"a Hash without its =", {{hashLine, "<Hash>n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg</Hash>"}},
       {{29, "the Hash \"n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg\" is not the Base64 of a SHA-256 digest"}}},
      {"a hexadecimal Hash",
       {{hashLine, "<Hash>9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08</Hash>"}},
       {{29, "the Hash is hexadecimal, as sha256sum and certutil print it"}}},
      {"a URL-safe Hash", {{hashLine, "<Hash>n4bQgYhMfWWaL-qgxVrQFaO_TxsrC4Is0V1sFbDwCgg=</Hash>"}},
       {{29, "the Hash \"n4bQgYhMfWWaL-qgxVrQFaO_TxsrC4Is0V1sFbDwCgg=\" is not the Base64"}}},
      {"a Hash of 31 bytes", {{hashLine, "<Hash>n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCg==</Hash>"}},
       {{29, "the Hash \"n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCg==\" is not the Base64"}}},
      // Flags.
      {"UpdateOnly yes", {{"<UpdateOnly>true</UpdateOnly>", "<UpdateOnly>yes</UpdateOnly>"}},
       {{27, "UpdateOnly \"yes\" reads as false: the downloader knows 1 and true (any letter case) and 0 and false"}}},
      {"UnzipMode with a blank", {{"<UnzipMode>0</UnzipMode>", "<UnzipMode>1 </UnzipMode>"}},
       {{28, "UnzipMode \"1 \" reads as false"}}},
      {"VerUpdate True", {{"<VerUpdate>true</VerUpdate>", "<VerUpdate>True</VerUpdate>"}},
       {{21, "VerUpdate \"True\" reads as false: VerUpdate knows 1 and true, 0 and false, in exactly this letter case"}}},
      {"VerUpdate FALSE", {{"<VerUpdate>true</VerUpdate>", "<VerUpdate>FALSE</VerUpdate>"}},
       {{21, "VerUpdate \"FALSE\" reads as false"}}},
      // Local paths that leave their folder.
      {"an absolute LocalPath", {{"<LocalPath>doc\\readme.txt", "<LocalPath>C:\\doc\\readme.txt"}},
       {{26, "LocalPath C:\\doc\\readme.txt does not stay in AppFolder: the path names a drive"}}},
      {"a rooted LocalPath", {{"<LocalPath>doc\\readme.txt", "<LocalPath>\\doc\\readme.txt"}},
       {{26, "LocalPath \\doc\\readme.txt does not stay in AppFolder: the path is rooted"}}},
      {"a LocalPath with ..", {{"<LocalPath>doc\\readme.txt", "<LocalPath>doc\\..\\..\\readme.txt"}},
       {{26, "LocalPath doc\\..\\..\\readme.txt does not stay in AppFolder: the path leaves its folder through \"..\""}}},
      {"a LocalPath through a placeholder", {{"<LocalPath>doc\\readme.txt", "<LocalPath>%ZOVSYS%\\readme.txt"}},
       {{26, "LocalPath %ZOVSYS%\\readme.txt leaves AppFolder: %ZOVSYS% names a folder of its own"}}},
      {"a self-update LocalPath with ..", {{"<LocalPath>Haulkit.zip", "<LocalPath>..\\Haulkit.zip"}},
       {{33, "LocalPath ..\\Haulkit.zip does not stay in WorkFolder: the path leaves its folder"}}},
      // A self-update of another program: every workstation asks for its installed copy and fails.
      {"a self-update of another program", {{"<LocalPath>Haulkit.zip", "<LocalPath>hostname.zip"}},
       {{33, "LocalPath hostname.zip names neither program a self-update may carry: the downloader stages the "
             "program of the archive hostname.zip as hostname__ beside itself"}}},
      {"a self-update named after no program at all", {{"<LocalPath>Haulkit.zip", "<LocalPath>Haulkit.tar.zip"}},
       {{33, "LocalPath Haulkit.tar.zip names neither program"}}},
      {"a LocalPath twice", {{"<LocalPath>doc\\readme.txt", "<LocalPath>sample.ZIP"}},
       {{26, "LocalPath sample.ZIP is also the local path of the entry (line 11): the two files would overwrite"}}},
      {"a LocalPath Windows cannot store", {{"<LocalPath>doc\\readme.txt", "<LocalPath>doc\\read?me.txt"}},
       {{26, "LocalPath doc\\read?me.txt: \"read?me.txt\" holds a character Windows does not allow"}}},
      {"a path character no path may hold", {{"<Value>Sample.exe</Value>", "<Value>Sample|.exe</Value>"}},
       {{3, "StartApp \"Sample|.exe\" holds a character no path may hold"}}},
      // Other values the downloader reads otherwise than meant.
      {"AppSize with a blank", {{"<Value>1234</Value>", "<Value>1 234</Value>"}},
       {{5, "AppSize \"1 234\" is not a whole number: every run stops with error 6009 ('1 234' は整数ではありません)"}}},
      {"ShowSplash sometimes", {{"<Value>OnUpdate</Value>", "<Value>Sometimes</Value>"}},
       {{8, "ShowSplash \"Sometimes\" never shows the splash window"}}},
      {"ErrorRetry three", {{"<Value>3</Value>", "<Value>three</Value>"}},
       {{10, "ErrorRetry \"three\" is not a whole number: the downloader gives each download 2 attempts instead"}}},
      {"a splash picture in a folder", {{"<Value>splash.bmp</Value>", "<Value>img/splash.bmp</Value>"}},
       {{9, "ImageURL img/splash.bmp: the downloader keeps the splash picture in the user's temporary folder"}}},
      {"a PNG splash picture", {{"<Value>splash.bmp</Value>", "<Value>splash.png</Value>"}},
       {{9, "ImageURL splash.png: the splash window shows .bmp, .ico, .jpg, .jpeg, .gif, .tif, .tiff, .wmf, .emf "
            "pictures; any other stops the run with error 6009"}}},
      {"an upper-case scheme", {{"<URL>doc/readme.txt</URL>", "<URL>HTTPS://cdn.example.com/readme.txt</URL>"}},
       {{25, "URL HTTPS://cdn.example.com/readme.txt is joined to the base address"}}},
      {"a backslash in an address", {{"<URL>doc/readme.txt</URL>", "<URL>doc\\readme.txt</URL>"}},
       {{25, "URL doc\\readme.txt holds \"\\\": the downloader sends it as it stands"}}},
      {"a relative CheckFile", {{"<CheckFile>%ZOVSYS%\\Sample.ini", "<CheckFile>Sample.ini"}},
       {{18, "CheckFile Sample.ini is relative: the downloader opens it in the folder it was started in"}}},
      {"an empty Entry", {{"<Entry>Version</Entry>", "<Entry/>"}},
       {{20, "a version check without Entry: the installed version is looked up under an empty name"}}},
      {"version checks of a plain file", {{"<UnzipMode>1</UnzipMode>\n    <Hash>47DEQ", "<UnzipMode>0</UnzipMode>\n    <Hash>47DEQ"}},
       {{17, "version checks of a file without UnzipMode are never used"}}},
      {"a self-update without UnzipMode", {{"<UnzipMode>1</UnzipMode>\n    <Hash>Yvl", "<UnzipMode>0</UnzipMode>\n    <Hash>Yvl"}},
       {{31, "a self-update entry without UnzipMode is never staged"}}},
      // What the reader refuses as a whole.
      {"a value with markup", {{"<Value>Sample.exe</Value>", "<Value>Sample<b/>.exe</Value>"}},
       {{3, "<Value> holds more than one text (markup or a comment beside it): the downloader refuses the whole "
            "document (要素 \"Value\" に単一のテキスト ノードが含まれていません)"}}},
      {"no XML", {{"</Application>", "</Applicatio>"}}, {{0, "the downloader cannot read it: "}}},
  };
  for (const Case &c : cases) {
    // Names the case in every failure below, which would otherwise show only a line and a text
    // from a long table.
    SCOPED_TRACE(c.name);
    const CheckResult r = Check(Edited(c.edits));
    // Fatal, because the loop indexes both lists by the same i. It ends the whole test, so cases
    // after the first one with a wrong count are not run; the message shows all findings of that
    // case.
    ASSERT_EQ(r.Findings.size(), c.expected.size()) << All(r);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const CheckFinding &f = r.Findings[i];
      EXPECT_EQ(f.Line, c.expected[i].Line) << f.Text;
      EXPECT_EQ(f.Warning, c.expected[i].Warning) << f.Text;
      // Only the beginning is compared. This lets a case stop before a long explanation, and lets
      // the one with broken XML leave out what follows "the downloader cannot read it: ".
      EXPECT_EQ(f.Text.rfind(c.expected[i].Start, 0), 0u) << "expected: " << c.expected[i].Start << "\ngot: " << f.Text;
    }
  }
}

// The counterpart of the table above: values close to a mistake that must pass without a line.
// UnzipMode takes TRUE in any letter case, whereas VerUpdate was refused for True. The path
// doc\old\..\readme.txt goes two folders down and one up and stays inside, whereas
// doc\..\..\readme.txt went one down and two up. <Info> passes as a settings entry because its
// name holds "Info".
TEST_F(DocumentCheck, WhatTheDownloaderReadsAsMeantPasses) {
  // In "%username% 50% /q:20%" the name is found in lower case, and the text between the two later
  // percent signs is not taken for a variable.
  const std::vector<Edits> cases = {
      {{"<UnzipMode>1</UnzipMode>", "<UnzipMode>TRUE</UnzipMode>"}},
      {{"<UpdateOnly>true</UpdateOnly>", "<UpdateOnly>False</UpdateOnly>"}},
      {{"<UnzipMode>0</UnzipMode>", "<UnzipMode/>"}},
      {{"<UnzipMode>0</UnzipMode>", ""}},
      {{"<VerUpdate>true</VerUpdate>", "<VerUpdate>0</VerUpdate>"}},
      {{"<Value>OnUpdate</Value>", "<Value>never</Value>"}},
      {{"<Value>OnUpdate</Value>", "<Value>ALWAYS</Value>"}},
      {{"<Value>splash.bmp</Value>", "<Value>https://cdn.example.com/art/Splash.JPEG?v=2</Value>"}},
      {{"%USERNAME%", "%username% 50% /q:20%"}},
      {{"<Value>%ZOVPRG%\\Sample</Value>", "<Value>%ProgramFiles(x86)%\\Sample</Value>"}},
      {{"<Value>%ZOVPRG%\\Sample\\Work</Value>", "<Value>%LOCALAPPDATA%\\Sample\\Work</Value>"}},
      {{"<LocalPath>doc\\readme.txt", "<LocalPath>doc\\old\\..\\readme.txt"}},
      {{"<URL>doc/readme.txt</URL>", "<URL>https://cdn.example.com/doc/readme.txt</URL>"}},
      {{"<AppInfo><Key>ErrorRetry</Key><Value>3</Value></AppInfo>", "<Info><Key>ErrorRetry</Key><Value>0</Value></Info>"}},
      {{"<AppInfo><Key>ImageURL</Key><Value>splash.bmp</Value></AppInfo>", "<!-- no picture -->"}},
      {{"<CheckFile>%ZOVSYS%\\Sample.ini", "<CheckFile>\\\\server\\share\\Sample.ini"}},
      {{"<Hash>47DEQ", "<Hash><![CDATA[47DEQ"}, {"uFU=</Hash>", "uFU=]]></Hash>"}},
      // The workstations find the programs without regard to letter case, and the archive anywhere in WorkFolder.
      {{"<LocalPath>Haulkit.zip", "<LocalPath>HAULGATE.zip"}},
      {{"<LocalPath>Haulkit.zip", "<LocalPath>sub\\haulkit.zip"}},
  };
  for (const Edits &edits : cases) {
    // These cases have no name, so the replacement text of the first edit labels them. Each case
    // therefore needs at least one edit: front() on an empty list is undefined.
    SCOPED_TRACE(edits.front().second);
    EXPECT_EQ(All(Check(Edited(edits))), "");
  }
}

TEST_F(DocumentCheck, VariablesTheWorkstationsDefineAreNamedOnce) {
  const std::string doc = Edited({{"%USERNAME%", "%SITE%"}, {"\\Sample</Value>", "\\%Dept%\\Sample</Value>"}});
  CheckResult r = Check(doc);
  ASSERT_EQ(r.Findings.size(), 2u) << All(r);
  // Unknown variables are warnings and not errors, since a workstation may define them; the two
  // counts are kept apart.
  EXPECT_EQ(r.Warnings(), 2u);
  EXPECT_EQ(r.Errors(), 0u);
  EXPECT_EQ(FormatFinding("app.xml", r.Findings[0]).rfind("app.xml:4: warning: StartAppParams: %SITE% is no variable", 0),
            0u);
  EXPECT_EQ(r.Findings[1].Line, 6);
  // The names are given as "site, DEPT" while the document writes %SITE% and %Dept%. Both must
  // match, so letter case does not count and the blank after the comma is not part of the name.
  r = Check(doc, {"", SplitNameList("site, DEPT")});
  EXPECT_EQ(All(r), "");
}

// The list rewrites the values before they are judged. In the last check AppFolder is written
// {ROOT}\Sample, so the first pair applies and gives A{USER}\Sample. The second pair does not,
// because {USER} was not in the value as written. StartAppParams does hold {USER} and takes in
// %NOT_DEFINED%, which is why that check looks for "AppFolder" instead of demanding no finding.
TEST_F(DocumentCheck, TheSubstitutionListIsAppliedFirst) {
  const std::string doc = Edited({{"<Value>%ZOVPRG%\\Sample</Value>", "<Value>{ROOT}\\Sample</Value>"},
                                  {"%USERNAME%", "{USER}"}});
  EXPECT_EQ(All(Check(doc, {"{ROOT}=%ZOVprg%;{USER}=%USERNAME%", {}})).rfind("app.xml:6: AppFolder: %ZOVprg% is not", 0),
            0u);
  EXPECT_EQ(All(Check(doc, {"{ROOT}=%ZOVPRG%;{USER}=%USERNAME%", {}})), "");
  // A pair counts only when the value as written holds its text.
  EXPECT_EQ(All(Check(doc, {"{ROOT}=A{USER};{USER}=%NOT_DEFINED%", {}})).find("AppFolder"), std::string::npos);
}

TEST_F(DocumentCheck, LinesCountInEveryEncodingTheReaderTakes) {
  // The Shift_JIS and UTF-16 fixtures: the same document, with an archive
  // entry on line 6 that has no Hash and a relative CheckFile on line 10.
  for (const char *name : {"shift_jis.xml", "utf16le.xml", "utf16be.xml", "utf8bom.xml"}) {
    SCOPED_TRACE(name);
    const CheckResult r = CheckDocument(PathUtf8(testenv::Fixture(std::string("config/") + name)), {});
    // At least two rather than exactly two: only the first two findings are pinned, and the access
    // to them needs both.
    ASSERT_GE(r.Findings.size(), 2u) << All(r);
    EXPECT_EQ(r.Findings[0].Line, 6);
    EXPECT_EQ(r.Findings[0].Text.rfind("no Hash", 0), 0u);
    EXPECT_EQ(r.Findings[1].Line, 10);
    // The file name holds a character outside ASCII, so this also proves that the text of each
    // encoding arrives as the same UTF-8 and not just that the lines are counted alike.
    EXPECT_EQ(r.Findings[1].Text.rfind("CheckFile 版.ini is relative", 0), 0u) << r.Findings[1].Text;
  }
}

// StartTagLines works on the raw text and returns the line of each start tag in document order.
// Anything that merely looks like a tag, in a comment or a quoted value for instance, would add an
// entry and put the lines of later elements out of step.
TEST(StartTagLines, PassOverWhatHoldsNoElement) {
  // Mixes CR LF, a bare LF and a lone CR. Each counts as one line break, so the CR LF pair must
  // not count twice.
  const std::string doc = "<?xml version=\"1.0\"?>\r\n"
                          "<!DOCTYPE a [\n<!ENTITY x \"<b>\">\n<!-- ]> -->\n]>\r\n" // lines 2-5
                          "<a k='>\n<c>'>\n"                                         // line 6, a quote over 7
                          "<!-- <d>\n-->\r"                                          // lines 8-9, a lone CR
                          "<e/><![CDATA[<f>\n]]><?pi <g>\n?>\n"                       // lines 10-12
                          "<h\n  x=\"1\">&x;</h></a>\n";                             // line 13
  EXPECT_EQ(StartTagLines(doc), (std::vector<int>{6, 10, 13}));
  // UTF-16 by its byte-order mark.
  std::string le = "\xFF\xFE";
  // Turns ASCII into UTF-16 with the low byte first, as the mark FF FE announces: each character
  // is followed by a zero byte. The zero is appended as a char, since appending the literal "\0"
  // would add nothing.
  for (const char c : std::string("<a>\n\n<b/></a>")) {
    le += c;
    le += '\0';
  }
  EXPECT_EQ(StartTagLines(le), (std::vector<int>{1, 3}));
}

TEST_F(DocumentCheck, MarkupFromAnEntityGivesNoLineRatherThanAWrongOne) {
  // Keeps the clean document from <Application> on and puts a new head before it. The old XML
  // declaration has to go, because one is allowed only at the very start.
  const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE Application [<!ENTITY f \"<File/>\">]>\n" +
                          std::string(kClean).substr(std::string(kClean).find("<Application>")) ;
  std::string withEntity = doc;
  // A replace of length 0 is an insertion: the reference lands just before the first <Files>, as a
  // child of <Application>. The <File/> it stands for has no start tag at that place in the text,
  // so no line would be right for it.
  withEntity.replace(withEntity.find("<Files>"), 0, "&f;\n  ");
  const CheckResult r = Check(withEntity);
  ASSERT_TRUE(r.Readable) << All(r);
  // libxml2 makes an element of the entity's markup, which the check reports
  // without a line; MSXML leaves it out of the tree, and so does the check.
  EXPECT_EQ(r.Findings.size(), testsupport::OnWindows() ? 0u : 1u) << All(r);
  for (const CheckFinding &f : r.Findings) {
    EXPECT_EQ(f.Line, 0);
    EXPECT_EQ(f.Text.rfind("<File> is ignored by the downloader", 0), 0u);
  }
}

TEST_F(DocumentCheck, AMissingFileIsOneLine) {
  const CheckResult r = CheckDocument(PathUtf8(dir / "none.xml"), {});
  EXPECT_FALSE(r.Readable);
  ASSERT_EQ(r.Findings.size(), 1u);
  // Without a line the formatted finding goes straight from the name to the text. The name is the
  // one passed in here, not the full path the check was given.
  EXPECT_EQ(FormatFinding("none.xml", r.Findings[0]), "none.xml: no such file");
}

TEST_F(DocumentCheck, TheFixtureWithEverySettingIsClean) {
  // Its StartAppParams names the variable USERKEY, which its workstations define.
  const std::string full = PathUtf8(testenv::Fixture("config/full.xml"));
  // The names can be given as a ready list too; SplitNameList is needed only for the
  // comma-separated form.
  CheckResult r = CheckDocument(full, {"", {"USERKEY"}});
  EXPECT_EQ(All(r), "");
  r = CheckDocument(full, {});
  // The second run leaves the name out and must give exactly one warning. That shows the first run
  // was clean because of the name and not because the variable went unnoticed.
  ASSERT_EQ(r.Findings.size(), 1u) << All(r);
  EXPECT_TRUE(r.Findings[0].Warning);
}

TEST_F(DocumentCheck, TheExampleOfTheFormatPageIsClean) {
  const std::string example = testsupport::FormatPageExample();
  // Stops before an empty text is checked, whose findings would say nothing about the example on
  // the page.
  ASSERT_FALSE(example.empty());
  const CheckResult r = Check(example);
  EXPECT_TRUE(r.Readable);
  EXPECT_EQ(All(r), "");
}

TEST_F(DocumentCheck, WhatPublishWritesIsClean) {
  testsupport::SampleRelease sample;
  sample.WriteDescription(sample.Description());
  // Ties the publisher to the check: a document that publishing writes may not contain anything
  // the check reports. A change to either side that breaks this agreement fails here, without any
  // variable names or substitutions to help.
  PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  EXPECT_EQ(All(CheckDocument(PathUtf8(sample.Www() / "app.xml"), {})), "");
}

using Outcome = testsupport::HaulpubOutcome;
// Goes through the command line instead of calling CheckDocument, so the tests below also cover
// reading the options, the printed form and the exit code.
Outcome Command(const std::vector<std::string> &args) { return testsupport::RunHaulpub(args); }

TEST_F(DocumentCheck, TheCommandPrintsOneLineEachAndExitsWithTheOutcome) {
  testenv::WriteFile(dir / "app.xml", kClean);
  const std::string file = PathUtf8(dir / "app.xml");
  Outcome r = Command({"check", file});
  EXPECT_EQ(r.Code, kExitOk);
  EXPECT_EQ(r.Out, "checked " + file + ": no problem\n");

  // One mistake of each weight: the misspelt AppFolder gives errors, the unknown %SITE% a warning.
  // The file is the same one that passed just before.
  testenv::WriteFile(dir / "app.xml", Edited({{"<Key>AppFolder</Key>", "<Key>Appfolder</Key>"}, {"%USERNAME%", "%SITE%"}}));
  r = Command({"check", file});
  EXPECT_EQ(r.Code, kExitFailed);
  // Findings are the result of the command and go to Out, even when it exits with kExitFailed. Err
  // stays empty.
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, file + ":4: warning: StartAppParams: %SITE% is no variable Windows defines; where a workstation "
                          "does not define it, the downloader leaves it as written (name it with --variables when "
                          "every workstation does)\n" +
                       file + ":6: the setting \"Appfolder\" is never used: names count with their letter case "
                              "(AppFolder)\n" +
                       file + ": no AppFolder setting: the application goes into the downloader's own folder\n"
                              "checked " + file + ": 2 problems, 1 warning\n");
  // Naming SITE removes the warning only, so the exit code stays the same. The line end right
  // after "2 problems" proves that the summary no longer mentions a warning.
  r = Command({"check", file, "--variables", "SITE", "--replace", "x=y"});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_NE(r.Out.find(": 2 problems\n"), std::string::npos) << r.Out;

  // No document, two documents and an unknown option are mistakes in the call, so they end in
  // kExitUsage rather than kExitFailed.
  for (const auto &args : std::vector<std::vector<std::string>>{{"check"}, {"check", "a", "b"}, {"check", file, "--x", "1"}})
    EXPECT_EQ(Command(args).Code, kExitUsage);
}

// Changes only the document and leaves the published files as they are. Every problem verify
// reports must therefore come from the check of the document, not from comparing files.
TEST_F(DocumentCheck, VerifyRunsTheCheckOnItsDocument) {
  testsupport::SampleRelease sample;
  sample.WriteDescription(sample.Description());
  PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  std::string doc = testenv::ReadFile(sample.Www() / "app.xml");
  const std::string from = "<UpdateOnly>1</UpdateOnly>";
  // Hits the first UpdateOnly in the document. Should the publisher stop writing this text, find
  // returns npos and replace throws, so the test cannot pass on an unchanged document.
  doc.replace(doc.find(from), from.size(), "<UpdateOnly>yes</UpdateOnly>");
  // 21 is the length of "<Key>ErrorRetry</Key>": 5 for the opening tag, 10 for the name, 6 for the
  // closing tag. It must change along with the text searched for.
  doc.replace(doc.find("<Key>ErrorRetry</Key>"), 21, "<Key>errorRetry</Key>");
  testenv::WriteFile(sample.Www() / "app.xml", doc);
  const std::string www = PathUtf8(sample.Www());
  const Outcome r = Command({"verify", www});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_NE(r.Out.find("app.xml:11: the setting \"errorRetry\" is never used"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("app.xml:12: UpdateOnly \"yes\" reads as false"), std::string::npos) << r.Out;
  // The summary counts the findings of the document check among its problems: two edits, 2
  // problems, with files and archives counted as usual.
  EXPECT_NE(r.Out.find("verified " + www + ": 4 files, 2 archives, 2 problems\n"), std::string::npos) << r.Out;
}

} // namespace
