/*
 * Builds TDownloaderConfig from small XML documents in a temporary folder and checks the file
 * lists, version checks and settings it gives back. The constructor parses the whole document, so
 * malformed XML and mixed content fail there, while a bad number or folder fails only in the
 * getter that uses it. Values of file entries are substituted once during loading; folder settings
 * are substituted again on every getter call. Expected paths under "\PF" and "\PD" depend on fixed
 * shell-folder roots, and later tests swap that lookup to see when it is used.
 */
#include "config/DownloaderConfigU.h"

#include <gtest/gtest.h>

#include <map>

#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "config/FolderU.h"
#include "base/Path.h"
#include "platform/XmlDom.h"

namespace {

using testsupport::ScopedEnvVar;

using testsupport::Doc;
using testsupport::Expect;
using testsupport::Info;
using testsupport::Native;
using platform::EXmlDomError;

class DownloaderConfigTest : public testsupport::FixedRootsTest {
protected:
  // The children are wrapped in a root element, written to the test's folder and parsed before
  // this returns. The replace text is a list of from=to pairs separated by semicolons.
  std::unique_ptr<TDownloaderConfig> Load(const std::string &children, const std::string &replace = "") {
    return std::make_unique<TDownloaderConfig>(testsupport::WriteDocument(FDir, Doc(children)), replace);
  }
  // The message of the error that loading the document raises.
  std::string LoadError(const std::string &children) {
    // Success gives a fixed text, so a missing error shows up as a failed comparison with the
    // expected message. Errors of another type are not caught and fail the test.
    try {
      Load(children);
    } catch (const EXmlDomError &e) {
      return e.Message();
    }
    return "(no error)";
  }
  // StartAppParams is substituted and not a path: the plain result of substitution.
  std::string Substituted(const std::string &value, const std::string &replace) {
    // ImageURL and ShowSplash would not do here, as they come back without substitution, and
    // StartApp would have its separators changed.
    return Load(Info("StartAppParams", value), replace)->GetAppParams();
  }

  testenv::TempDir FDir;
};

TEST_F(DownloaderConfigTest, EmptyDocumentGivesTheDefaults) {
  const auto config = Load("");
  EXPECT_TRUE(config->FileList().empty());
  EXPECT_TRUE(config->SelfUpdList().empty());
  EXPECT_EQ(config->ZipFileCount(), 0);
  // An unset folder is treated as "." and appended to the program folder, which already ends in a
  // separator. The dot is kept and not resolved.
  EXPECT_EQ(config->GetAppFolder(), GetProgramFolder() + ".");
  EXPECT_EQ(config->GetDownloadFolder(), GetProgramFolder() + ".");
  EXPECT_EQ(config->GetSplashOption(), "Always");
  EXPECT_EQ(config->GetRetryCount(), 2);
  EXPECT_EQ(config->GetImageUrl(), "");
  EXPECT_EQ(config->GetAppExePath(), "");
  EXPECT_EQ(config->GetAppParams(), "");
  try {
    // The size has no default, unlike the retry count. A missing entry gives an empty text, and
    // that cannot be converted.
    config->GetAppSize();
    ADD_FAILURE() << "GetAppSize did not fail";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), "'' は整数ではありません");
  }
}

TEST_F(DownloaderConfigTest, ChildrenAreClassifiedBySubstringOfTheirName) {
  // An element is sorted by what its name contains, with case significant. "MyFiles" and "FilesA"
  // contain "Files" and are taken, while "FILES" and "files" are not. "SelfUpdateFiles" contains
  // both words and goes into both lists. Comments and processing instructions between the entries
  // are passed over.
  const auto config = Load(R"(
    <MyFiles><URL>my</URL></MyFiles>
    <FilesA><URL>a</URL></FilesA>
    <!-- a comment between entries -->
    <?pi ignored?>
    <FILES><URL>upper</URL></FILES>
    <Files><URL>plain</URL></Files>
    <SelfUpdateFiles><URL>both</URL></SelfUpdateFiles>
    <files><URL>lower</URL></files>
    <SelfUpdate><URL>self</URL></SelfUpdate>
    <info><Key>ShowSplash</Key><Value>never</Value></info>
    <Other><URL>other</URL></Other>
  )");
  std::vector<std::string> files, self;
  for (const auto &f : config->FileList()) files.push_back(f.URL);
  for (const auto &f : config->SelfUpdList()) self.push_back(f.URL);
  // Both lists keep the order of the document.
  EXPECT_EQ(files, (std::vector<std::string>{"my", "a", "plain", "both"}));
  EXPECT_EQ(self, (std::vector<std::string>{"both", "self"}));
  EXPECT_EQ(config->GetSplashOption(), "Always"); // "info" is no settings entry
}

TEST_F(DownloaderConfigTest, AnInfoAndFilesNameIsReadIntoBothLists) {
  // The name contains "Info" as well as "Files", so the same element is read once as a setting and
  // once as a file entry.
  const auto config = Load("<InfoFiles><Key>ImageURL</Key><Value>s.png</Value><URL>u</URL></InfoFiles>");
  EXPECT_EQ(config->GetImageUrl(), "s.png");
  ASSERT_EQ(config->FileList().size(), 1u);
  EXPECT_EQ(config->FileList()[0].URL, "u");
}

TEST_F(DownloaderConfigTest, BooleansLowerCaseOnlyUpdateOnlyAndUnzipMode) {
  // The result expected from the two readings of a boolean: "lowered" for elements compared
  // without regard to case, "exact" for the one that must be written precisely as "1" or "true".
  struct Case {
    const char *text;
    bool lowered, exact;
  };
  const Case cases[] = {
      {"1", true, true},       {"true", true, true},    {"TRUE", true, false}, {"True", true, false},
      {"yes", false, false},   {"0", false, false},     {"false", false, false}, {"", false, false},
      {" true", false, false}, {"1 ", false, false},    {"2", false, false},
  };
  std::string children;
  for (const auto &c : cases) {
    // The same text goes into all three elements of one entry, so each row shows the difference
    // directly: "TRUE" turns on UpdateOnly and UnzipMode but not VerUpdate. Blanks are not
    // trimmed, so "1 " is false in all three.
    children += std::string("<Files><UpdateOnly>") + c.text + "</UpdateOnly><UnzipMode>" + c.text +
                "</UnzipMode><VerCheck><VerUpdate>" + c.text + "</VerUpdate></VerCheck></Files>\n";
  }
  // One more entry has none of the three elements; absent means false.
  children += "<Files><URL>none</URL><VerCheck/></Files>";
  const auto config = Load(children);
  const auto &files = config->FileList();
  ASSERT_EQ(files.size(), std::size(cases) + 1);
  int zips = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(files[i].UpdateOnly, cases[i].lowered) << cases[i].text;
    EXPECT_EQ(files[i].UnzipMode, cases[i].lowered) << cases[i].text;
    ASSERT_EQ(files[i].VerCheckList.size(), 1u);
    EXPECT_EQ(files[i].VerCheckList[0].PCVerUpdate, cases[i].exact) << cases[i].text;
    zips += cases[i].lowered ? 1 : 0;
  }
  EXPECT_FALSE(files.back().UpdateOnly);
  EXPECT_FALSE(files.back().UnzipMode);
  EXPECT_FALSE(files.back().VerCheckList[0].PCVerUpdate);
  // Four texts count as true when case is ignored: "1", "true", "TRUE" and "True". The count must
  // follow the same loose reading as UnzipMode itself.
  EXPECT_EQ(config->ZipFileCount(), zips);
}

TEST_F(DownloaderConfigTest, ZipFileCountLeavesSelfUpdateEntriesOut) {
  const auto config = Load(R"(
    <Files><UnzipMode>1</UnzipMode></Files>
    <Files><UnzipMode>0</UnzipMode></Files>
    <SelfUpdate><UnzipMode>1</UnzipMode></SelfUpdate>
    <SelfUpdateFiles><UnzipMode>true</UnzipMode></SelfUpdateFiles>)");
  // The first entry and "SelfUpdateFiles" count, the latter because it is in the file list too.
  // The plain "SelfUpdate" entry has the mode set but is not in that list.
  EXPECT_EQ(config->ZipFileCount(), 2);
  EXPECT_EQ(config->SelfUpdList().size(), 2u);
}

TEST_F(DownloaderConfigTest, VersionChecksComeFromEveryChildNamedWithVerCheck) {
  const auto config = Load(R"(
    <Files>
      <VerCheck><CheckFile>%ZOVSYS%\a.ini</CheckFile><Section>INFO</Section><Entry>Version</Entry><VerUpdate>true</VerUpdate></VerCheck>
      <URL>bin/Sample.zip</URL>
      <VerCheck><CheckFile>b.ini</CheckFile><Section>S2</Section><Entry>E2</Entry></VerCheck>
      <Other><CheckFile>no.ini</CheckFile></Other>
      <VerCheckX><CheckFile>c.ini</CheckFile><VerUpdate>1</VerUpdate></VerCheckX>
    </Files>)");
  ASSERT_EQ(config->FileList().size(), 1u);
  const auto &checks = config->FileList()[0].VerCheckList;
  // "VerCheckX" is accepted because its name contains "VerCheck"; "Other" is skipped although it
  // has a CheckFile. Checks may stand before and after other elements and keep their order.
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].PCVerFile, Native("\\PD\\ZOV\\Common\\a.ini"));
  EXPECT_EQ(checks[0].PCVerSection, "INFO");
  EXPECT_EQ(checks[0].PCVerEntry, "Version");
  EXPECT_TRUE(checks[0].PCVerUpdate);
  // A relative file name is left relative here and is not joined to the program folder.
  EXPECT_EQ(checks[1].PCVerFile, "b.ini");
  EXPECT_EQ(checks[1].PCVerSection, "S2");
  EXPECT_FALSE(checks[1].PCVerUpdate);
  EXPECT_EQ(checks[2].PCVerFile, "c.ini");
  // An element missing from the check gives an empty text, not an error.
  EXPECT_EQ(checks[2].PCVerSection, "");
  EXPECT_TRUE(checks[2].PCVerUpdate);
}

TEST_F(DownloaderConfigTest, FirstChildOfTheExactNameCounts) {
  const auto config = Load(R"(
    <Files><url>lower</url><URL>first</URL><URL>second</URL><Hash/><Hash>later</Hash></Files>
    <Files><URL>x</URL><URL><b>ignored because not read</b></URL></Files>)");
  ASSERT_EQ(config->FileList().size(), 2u);
  EXPECT_EQ(config->FileList()[0].URL, "first");
  // The empty Hash element comes first and therefore counts. The search does not go on to a later
  // one that has text.
  EXPECT_EQ(config->FileList()[0].HashValue, "");
  // The second URL holds an element and would fail the load if it were read, so this also shows
  // that reading stops at the first match.
  EXPECT_EQ(config->FileList()[1].URL, "x");
}

TEST_F(DownloaderConfigTest, SettingsLookupTakesTheFirstExactKey) {
  const auto config = Load(Info("ShowSplash", "OnUpdate") + Info("ShowSplash", "Never") +
                           Info("imageurl", "lower.png") + Info("Unused", "kept") +
                           "<AppInfo><Key>ImageURL</Key></AppInfo>" + Info("ImageURL", "later.png"));
  // A later entry with the same key does not override an earlier one.
  EXPECT_EQ(config->GetSplashOption(), "OnUpdate");
  EXPECT_EQ(config->GetImageUrl(), ""); // the first ImageURL entry has no value
}

TEST_F(DownloaderConfigTest, ValueElementMustHoldOneTextAtMost) {
  struct Case {
    // The value element as written, and the text expected from it.
    const char *value;
    const char *text; // nullptr: construction fails
  };
  // The element may hold no node or a single text or CDATA node. Plain text made only of blanks is
  // dropped and gives an empty string, but blanks in a CDATA section are kept. A comment or
  // processing instruction counts as a node too, so "x" followed by a comment is refused.
  const Case cases[] = {
      {"<Value>plain</Value>", "plain"},
      {"<Value></Value>", ""},
      {"<Value/>", ""},
      {"<Value>   \n\t </Value>", ""},
      {"<Value> a b </Value>", " a b "},
      {"<Value><![CDATA[a<b>&c]]></Value>", "a<b>&c"},
      {"<Value><![CDATA[  ]]></Value>", "  "},
      {"<Value>&amp;&lt;&gt;&quot;&apos;&#x3042;&#12354;</Value>", "&<>\"'ああ"},
      {"<Value>\n  <!-- c -->\n  x</Value>", nullptr},
      {"<Value>x<!-- c --></Value>", nullptr},
      {"<Value><!-- c --></Value>", nullptr},
      {"<Value><?pi x?></Value>", nullptr},
      {"<Value>x<![CDATA[y]]></Value>", nullptr},
      {"<Value><b>x</b></Value>", nullptr},
      {"<Value>\n  <b/>\n</Value>", nullptr},
  };
  for (const auto &c : cases) {
    const std::string entry = std::string("<AppInfo><Key>ImageURL</Key>") + c.value + "</AppInfo>";
    if (c.text != nullptr) {
      // ImageURL comes back without substitution, so the comparison sees exactly what the parser
      // delivered.
      EXPECT_EQ(Load(entry)->GetImageUrl(), c.text) << c.value;
    } else {
      EXPECT_EQ(LoadError(entry), "要素 \"Value\" に単一のテキスト ノードが含まれていません") << c.value;
    }
  }
}

TEST_F(DownloaderConfigTest, MixedContentInAnyReadValueFailsConstruction) {
  // The message names the element that holds the mixed content, not the entry around it. The same
  // rule applies at every level: file entries, checks inside them, and keys of settings.
  EXPECT_EQ(LoadError("<Files><LocalPath>a<b/></LocalPath></Files>"),
            "要素 \"LocalPath\" に単一のテキスト ノードが含まれていません");
  EXPECT_EQ(LoadError("<SelfUpdate><Hash><x/></Hash></SelfUpdate>"),
            "要素 \"Hash\" に単一のテキスト ノードが含まれていません");
  EXPECT_EQ(LoadError("<Files><VerCheck><Entry>a<!--b--></Entry></VerCheck></Files>"),
            "要素 \"Entry\" に単一のテキスト ノードが含まれていません");
  EXPECT_EQ(LoadError("<AppInfo><Key><k/></Key></AppInfo>"), "要素 \"Key\" に単一のテキスト ノードが含まれていません");
  // Elements that are never read may hold anything.
  EXPECT_NO_THROW(Load("<Files><Notes>a<b/>c</Notes></Files><Other><Key><x/></Key></Other>"));
}

TEST_F(DownloaderConfigTest, ReplaceListBuildsOnlyWellFormedPairs) {
  // A pair needs exactly one equals sign. "A=B" works; "C" has none and "D=E=F" has two, so both
  // are ignored along with the empty part. "G=" is valid and deletes every G, which leaves the two
  // bars side by side.
  EXPECT_EQ(Substituted("A|C|D|E|F|G|x", "A=B;C;D=E=F;;G="), "B|C|D|E|F||x");
  EXPECT_EQ(Substituted("A", ""), "A");
  EXPECT_EQ(Substituted("xy", "=Z"), "xy"); // an empty FromStr never matches
}

TEST_F(DownloaderConfigTest, ReplaceTextAppliesPairsToTheValueAsWritten) {
  // A pair applies only if its left side occurs in the value as written, but it then works on the
  // result so far. With "A=B;B=C", "A" becomes "B" and stops, as the original has no B. "AB" does
  // contain one, so it turns into "BB" and then "CC". The caller's pairs run before the folder
  // names: they can override %ZOVPRG%, and a %ZOVSYS% that they bring in is still expanded.
  const std::tuple<const char *, const char *, std::string> cases[] = {
      {"A", "A=B;B=C", "B"},
      {"AB", "A=B;B=C", "CC"},
      {"xAyA", "A=", "xy"},
      {"aaa", "aa=b", "ba"},
      {"", "A=B", ""},
      {"%ZOVPRG%\\App", "%ZOVPRG%=D:\\Apps", "D:\\Apps\\App"},
      {"%ZOVPRG%\\App", "", Native("\\PF\\ZOV\\Shared Files") + "\\App"},
      {"%ZOVSYS%\\x.ini", "", Native("\\PD\\ZOV\\Common") + "\\x.ini"},
      {"%ZOVPRG%|%ZOVSYS%|%ZOVPRG%", "", Native("\\PF\\ZOV\\Shared Files") + "|" + Native("\\PD\\ZOV\\Common") + "|" +
                                             Native("\\PF\\ZOV\\Shared Files")},
      {"%ZOVprg%\\App", "", "%ZOVprg%\\App"},
      {"root:R", "R=%ZOVSYS%", "root:" + Native("\\PD\\ZOV\\Common")},
      {"%NO_SUCH_VARIABLE%", "", "%NO_SUCH_VARIABLE%"},
      {"Case", "case=x", "Case"},
      {"山田さん", "山田=佐藤", "佐藤さん"},
  };
  for (const auto &[value, replace, expected] : cases)
    EXPECT_EQ(Substituted(value, replace), expected) << value << " with " << replace;
}

TEST_F(DownloaderConfigTest, EnvironmentReferencesExpandInSubstitutedValuesOnly) {
  // The value has a blank and a leading backslash, so the tests below can tell text taken from the
  // variable from text converted as a path.
  const ScopedEnvVar env("HAULO_TEST_DIR", "\\Env Dir");
  const auto config = Load(R"(
    <AppInfo><Key>ImageURL</Key><Value>%HAULO_TEST_DIR%/s.png</Value></AppInfo>
    <AppInfo><Key>ShowSplash</Key><Value>%HAULO_TEST_DIR%</Value></AppInfo>
    <AppInfo><Key>StartApp</Key><Value>%haulo_test_dir%\bin\App.exe</Value></AppInfo>
    <Files>
      <URL>http://h/%HAULO_TEST_DIR%</URL>
      <LocalPath>%HAULO_TEST_DIR%\x.dll</LocalPath>
      <Hash>%HAULO_TEST_DIR%</Hash>
      <VerCheck><CheckFile>%HAULO_TEST_DIR%\v.ini</CheckFile><Section>%HAULO_TEST_DIR%</Section><Entry>%HAULO_TEST_DIR%</Entry></VerCheck>
    </Files>)");
  const TFileInfo &file = config->FileList().at(0);
  // A URL is substituted but is not a path, so the backslash from the variable stays on both
  // platforms.
  EXPECT_EQ(file.URL, "http://h/\\Env Dir");
  // The variable's value is the system's text: on Linux its "\" stays.
  EXPECT_EQ(file.LocalPath, Expect("\\Env Dir\\x.dll", "\\Env Dir/x.dll"));
  // Hash, section and entry are compared or looked up as plain text, so they come back unexpanded.
  EXPECT_EQ(file.HashValue, "%HAULO_TEST_DIR%");
  EXPECT_EQ(file.VerCheckList.at(0).PCVerFile, Expect("\\Env Dir\\v.ini", "\\Env Dir/v.ini"));
  EXPECT_EQ(file.VerCheckList.at(0).PCVerSection, "%HAULO_TEST_DIR%");
  EXPECT_EQ(file.VerCheckList.at(0).PCVerEntry, "%HAULO_TEST_DIR%");
  EXPECT_EQ(config->GetImageUrl(), "%HAULO_TEST_DIR%/s.png");
  EXPECT_EQ(config->GetSplashOption(), "%HAULO_TEST_DIR%");
  // The document writes this variable in lower case, and it still expands on either platform.
  // Names of environment variables are thus matched without regard to case.
  EXPECT_EQ(config->GetAppExePath(), Expect("\\Env Dir\\bin\\App.exe", "\\Env Dir/bin/App.exe"));
}

TEST_F(DownloaderConfigTest, FileValuesAreSubstitutedOnceSettingsOnEveryCall) {
  const auto config = Load(Info("AppFolder", "%ZOVPRG%\\Sample") + "<Files><LocalPath>%ZOVPRG%\\a.dll</LocalPath></Files>");
  EXPECT_EQ(config->GetAppFolder(), Native("\\PF\\ZOV\\Shared Files\\Sample"));
  // The lookup is replaced after loading. The setting follows the new root at the next call, while
  // the path in the file list keeps the root that was in force when the document was read.
  const testsupport::FolderProbe other([](int32_t) { return Native("\\Other"); });
  EXPECT_EQ(config->GetAppFolder(), Native("\\Other\\ZOV\\Shared Files\\Sample"));
  EXPECT_EQ(config->FileList()[0].LocalPath, Native("\\PF\\ZOV\\Shared Files\\a.dll"));
}

// A shell-folder lookup is a system call that an update run would otherwise
// make several times for every file: only a value that names a folder looks
// it up, and it does so on every read.
TEST_F(DownloaderConfigTest, ShellFoldersAreLookedUpOnlyForValuesThatNameThem) {
  const auto config = Load(Info("AppFolder", "\\Apps\\Sample") + Info("WorkFolder", "%ZOVSYS%\\Work") +
                           "<Files><URL>a.dll</URL><LocalPath>bin\\a.dll</LocalPath></Files>");
  // Declared before the probe because the probe's function holds a reference to it and must not
  // outlive it.
  std::map<int32_t, int> lookups;
  // Installed after loading, so lookups made by the constructor are not counted. It passes each
  // request on to the fixed roots, which keeps the results unchanged.
  const testsupport::FolderProbe counting([&lookups](int32_t id) {
    ++lookups[id];
    return testsupport::FolderProbe::FixedRoots()(id);
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(config->GetAppFolder(), Native("\\Apps\\Sample"));
    EXPECT_EQ(config->GetAppExePath(), "");
  }
  // Six getter calls made no lookup at all: one value names no folder and the other setting is
  // absent.
  EXPECT_TRUE(lookups.empty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(config->GetDownloadFolder(), Native("\\PD\\ZOV\\Common\\Work"));
  // Three reads make three lookups, and just for the folder the value names. The program files
  // folder is not asked for along the way.
  EXPECT_EQ(lookups, (std::map<int32_t, int>{{csidl::CommonAppData, 3}}));
}

TEST_F(DownloaderConfigTest, FoldersResolveAgainstTheProgramFolderWhenRelative) {
  const std::string prog = GetProgramFolder();
  // What counts as absolute depends on the platform. Linux knows no drives, so "C:\Data" is a
  // relative name there and is put under the program folder with its separator converted. A
  // leading backslash is absolute on both. Dots are kept, and "D:" counts as absolute on Windows
  // even without a separator.
  const std::pair<const char *, std::string> cases[] = {
      {"C:\\Data", Expect("C:\\Data", prog + "C:/Data")},
      {"\\\\srv\\share\\App", Expect("\\\\srv\\share\\App", "//srv/share/App")},
      {"\\Root", Expect("\\Root", "/Root")},
      {"Data", prog + "Data"},
      {"Data\\Sub", prog + Native("Data\\Sub")},
      {".", prog + "."},
      {"/abs/path", "/abs/path"},
      {"%ZOVPRG%\\Sample", Native("\\PF\\ZOV\\Shared Files\\Sample")},
      {"D:", Expect("D:", prog + "D:")},
  };
  for (const auto &[value, expected] : cases) {
    // Both settings get the same text, since the two getters must resolve it by the same rules.
    const auto config = Load(Info("AppFolder", value) + Info("WorkFolder", value));
    EXPECT_EQ(config->GetAppFolder(), expected) << value;
    EXPECT_EQ(config->GetDownloadFolder(), expected) << value;
  }
}

TEST_F(DownloaderConfigTest, RelativeFolderWithForbiddenCharacterFailsTheGetter) {
  // Both values contain the forbidden "|". The difference is the leading backslash, which makes
  // the second one absolute.
  const auto config = Load(Info("AppFolder", "Da|ta") + Info("WorkFolder", "\\Da|ta"));
  try {
    config->GetAppFolder();
    ADD_FAILURE() << "no error";
  } catch (const EArgumentException &e) {
    EXPECT_STREQ(e.what(), "パスに無効な文字が含まれています");
  }
  // An absolute folder is returned without the join's check.
  EXPECT_EQ(config->GetDownloadFolder(), Native("\\Da|ta"));
}

TEST_F(DownloaderConfigTest, WindowsTreatsALeadingSlashAsRelativeButTheJoinKeepsIt) {
  // The parser turns "&lt;" into "<", a character the join refuses. On Windows a leading "/" sends
  // the value through the join, so it fails. On Linux the value is absolute and is returned
  // unchecked. Without a forbidden character the join gives back "/abs/path" unchanged, as the
  // folder table above expects.
  const auto config = Load(Info("AppFolder", "/x&lt;y"));
  if (testsupport::OnWindows())
    EXPECT_THROW(config->GetAppFolder(), EArgumentException);
  else
    EXPECT_EQ(config->GetAppFolder(), "/x<y");
}

TEST_F(DownloaderConfigTest, IntegerSettings) {
  // Text that is not a plain 32-bit number gives the default 2 instead of an error. That covers
  // blanks, hex, full-width digits and overflow: 2147483647 is accepted, one more gives 2.
  // Negative numbers are passed through as they are.
  const std::pair<const char *, int32_t> retries[] = {
      {"0", 0},           {"5", 5},
      {"-3", -3},         {"+7", 7},
      {"abc", 2},         {"", 2},
      {" 5", 2},          {"5 ", 2},
      {"1.5", 2},         {"0x10", 2},
      {"2147483647", 2147483647}, {"2147483648", 2},
      {"-2147483648", INT32_MIN}, {"-2147483649", 2},
      {"-", 2},           {"００５", 2},
  };
  for (const auto &[text, expected] : retries)
    EXPECT_EQ(Load(Info("ErrorRetry", text))->GetRetryCount(), expected) << text;

  // The size is read as a 64-bit number, so both ends of that range are valid. Leading zeros and a
  // plus sign are accepted.
  const std::pair<const char *, int64_t> sizes[] = {
      {"0", 0}, {"123456789012", 123456789012LL}, {"-1", -1}, {"+42", 42},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"007", 7},
  };
  for (const auto &[text, expected] : sizes) EXPECT_EQ(Load(Info("AppSize", text))->GetAppSize(), expected) << text;

  // The same kinds of bad text that fall back to a default for the retry count raise an error
  // here. The first case is one above the 64-bit maximum.
  for (const char *bad : {"9223372036854775808", "abc", "1.5", " 1", "1e3", "", "+", "１２"}) {
    try {
      Load(Info("AppSize", bad))->GetAppSize();
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' は整数ではありません");
    }
  }
}

TEST_F(DownloaderConfigTest, BadDocumentsFailConstruction) {
  const testenv::TempDir dir;
  // Each case breaks the document in another way: structure, encoding or an undefined name. The
  // last one needs its explicit length, because it starts with a zero byte and would otherwise be
  // the same as the empty case.
  const std::pair<const char *, std::string> cases[] = {
      {"empty", ""},
      {"not xml", "this is not XML"},
      {"unclosed", "<Application><Files></Application>"},
      {"two roots", "<a/><b/>"},
      {"bad utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xff\xfe</a>"},
      {"undefined entity", "<a>&nosuch;</a>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><a/>"},
      {"binary", std::string("\x00\x01\x02\x03", 4)},
  };
  for (const auto &[what, bytes] : cases) {
    const std::string path = testsupport::WriteDocument(dir, bytes, "bad.xml");
    try {
      TDownloaderConfig config(path, "");
      ADD_FAILURE() << "no error for " << what;
    } catch (const EXmlDomError &e) {
      // The wording is left open, as it comes from the parser. The error type and the presence of
      // a message are what callers can rely on.
      EXPECT_FALSE(e.Message().empty()) << what;
    }
  }
}

TEST_F(DownloaderConfigTest, MissingOrUnreadableFileFailsConstruction) {
  const testenv::TempDir dir;
  EXPECT_THROW(TDownloaderConfig(PathUtf8(dir / "missing.xml"), ""), EXmlDomError);
  // A folder given in place of a file has to raise the same error type as a missing file, and so
  // does an empty path below.
  EXPECT_THROW(TDownloaderConfig(dir.Str(), ""), EXmlDomError);
  EXPECT_THROW(TDownloaderConfig("", ""), EXmlDomError);
}

TEST_F(DownloaderConfigTest, InternalEntitiesResolveExternalOnesAreNotFetched) {
  const testenv::TempDir dir;
  testenv::WriteFile(dir / "secret.txt", "SECRET-CONTENT");
  // The entity is defined inside the document itself, so resolving it needs no other file.
  const std::string internal = "<?xml version=\"1.0\"?>\n<!DOCTYPE Application [<!ENTITY app \"Sample.exe\">]>\n"
                               "<Application>" + Info("StartApp", "&app;") + "</Application>";
  EXPECT_EQ(TDownloaderConfig(testsupport::WriteDocument(dir, internal, "i.xml"), "").GetAppExePath(), "Sample.exe");

  const std::string uri = "file:///" + PathUtf8(dir / "secret.txt");
  const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE Application [<!ENTITY s SYSTEM \"" + uri +
                               "\">]>\n<Application>" + Info("StartApp", "&s;") + "</Application>";
  // Two outcomes pass: the document is refused, or it loads without the content of the other file.
  // The test fails only if that content reaches the setting.
  try {
    const TDownloaderConfig config(testsupport::WriteDocument(dir, external, "e.xml"), "");
    EXPECT_EQ(config.GetAppExePath().find("SECRET"), std::string::npos);
  } catch (const EXmlDomError &) {
    // Refusing the document is as good as leaving the entity out.
  }
}

TEST_F(DownloaderConfigTest, DocumentLargerThanTheLimitIsRefusedWithItsOwnError) {
  const testenv::TempDir dir;
  // A well-formed document just over the limit, mostly elements nobody reads.
  std::string xml = "<Application>" + Info("StartApp", "Sample.exe");
  const std::string pad = "<Pad>" + std::string(1000, 'x') + "</Pad>";
  const std::string end = "</Application>";
  while (xml.size() + pad.size() + end.size() <= static_cast<size_t>(kMaxConfigDocumentBytes)) xml += pad;
  // The tags of the last block take 11 bytes and the filler is the gap minus 10, so the document
  // ends up exactly one byte over the limit.
  xml += "<Pad>" + std::string(static_cast<size_t>(kMaxConfigDocumentBytes) - xml.size() - end.size() - 10, 'x') +
         "</Pad>" + end;
  ASSERT_EQ(xml.size(), static_cast<size_t>(kMaxConfigDocumentBytes) + 1);
  const std::string path = testsupport::WriteDocument(dir, xml, "large.xml");
  try {
    TDownloaderConfig config(path, "");
    ADD_FAILURE() << "no error";
  } catch (const EXmlDomError &e) {
    // The message must say that the document is too large and name the limit, so the refusal
    // cannot be mistaken for a syntax error. The failure output is cut to 200 bytes.
    EXPECT_NE(e.Message().find("大きすぎます"), std::string::npos) << e.Message().substr(0, 200);
    EXPECT_NE(e.Message().find(std::to_string(kMaxConfigDocumentBytes)), std::string::npos);
  }
  // One byte shorter, at the limit, the same document is read.
  xml.erase(xml.size() - end.size() - 7, 1);
  ASSERT_LE(xml.size(), static_cast<size_t>(kMaxConfigDocumentBytes));
  EXPECT_EQ(TDownloaderConfig(testsupport::WriteDocument(dir, xml, "fits.xml"), "").GetAppExePath(), "Sample.exe");
}

TEST_F(DownloaderConfigTest, NamesAreCaseSensitiveInsideEntries) {
  const auto config = Load(R"(
    <AppInfo><key>StartApp</key><Value>lower-key</Value></AppInfo>
    <AppInfo><Key>StartApp</Key><value>lower-value</value></AppInfo>
    <Files><Url>u</Url><localpath>l</localpath><URL>U</URL></Files>)");
  // The first entry has "key" instead of "Key" and so matches no name. The search ends at the
  // second entry, whose "value" is not read either.
  EXPECT_EQ(config->GetAppExePath(), ""); // the second entry has Key but no Value
  EXPECT_EQ(config->FileList()[0].URL, "U");
  EXPECT_EQ(config->FileList()[0].LocalPath, "");
}

} // namespace
