// The description of a release, read without any file.
#include <gtest/gtest.h>

#include "publish/Description.h"
#include "support/TestEnv.h"

namespace {

using namespace publish;

const char *const kFull = "\xEF\xBB\xBF# The sample application\r\n"
                          "[Application]\r\n"
                          "Document = sample.xml\r\n"
                          "startapp = Sample.exe\r\n"
                          "StartAppParams = /mode:fast -x;y\r\n"
                          "AppFolder = %ZOVPRG%\\Sample\r\n"
                          "WorkFolder = %ZOVPRG%\\Sample\\Work\r\n"
                          "ShowSplash = onupdate\r\n"
                          "ErrorRetry = 3\r\n"
                          "Splash = art/splash.bmp\r\n"
                          "\r\n"
                          "[Archive bin\\Sample.zip]\r\n"
                          "Include = bin/Sample.exe\r\n"
                          "Include = bin/lib/**\r\n"
                          "Exclude = bin/lib/*.pdb\r\n"
                          "Version = 2019年04月版B\r\n"
                          "Check = %ZOVSYS%\\Sample.ini | INFO | Version | update\r\n"
                          "Check = C:\\Old\\old.ini|Setup|Release|keep\r\n"
                          "Check = D:\\plain.ini\r\n"
                          "UpdateOnly = false\r\n"
                          "URL = server/Sample.zip\r\n"
                          "Compression = store\r\n"
                          "[File doc/readme.txt]\r\n"
                          "; a comment inside\r\n"
                          "UpdateOnly = no\r\n"
                          "[Files]\r\n"
                          "Include = **\r\n"
                          "[SelfUpdate]\r\n"
                          "Program = ../build/Haulkit.exe\r\n"
                          "Program = ../build/Haulgate.exe\r\n";

TEST(Description, EveryKeyIsRead) {
  const Description d = ParseDescription(kFull, "sample.release");
  EXPECT_EQ(d.Document.Value, "sample.xml");
  EXPECT_EQ(d.StartApp.Value, "Sample.exe");
  // A semicolon inside a value belongs to the value; only the line that begins with one, further
  // down in the text, is passed over as a comment.
  EXPECT_EQ(d.StartAppParams.Value, "/mode:fast -x;y");
  EXPECT_EQ(d.AppFolder.Value, "%ZOVPRG%\\Sample");
  EXPECT_EQ(d.WorkFolder.Value, "%ZOVPRG%\\Sample\\Work");
  EXPECT_EQ(d.ShowSplash.Value, "OnUpdate"); // written in the case the downloader's documents use
  EXPECT_EQ(d.ErrorRetry.Value, "3");
  EXPECT_EQ(d.Splash.Value, "art/splash.bmp");
  // The key is written "startapp" in the text, so this also shows that keys are found without
  // regard to letter case.
  EXPECT_EQ(d.StartApp.Line, 4);

  // Fatal on purpose: the indexing below would run past the end of a shorter list.
  ASSERT_EQ(d.Items.size(), 3u);
  const ItemSpec &a = d.Items[0];
  EXPECT_EQ(a.Kind, ItemKind::Archive);
  // The header writes bin\Sample.zip; local paths come out with forward slashes. The CheckFile
  // values below keep their backslashes, since they are paths on the workstation and not in the
  // release.
  EXPECT_EQ(a.LocalPath, "bin/Sample.zip");
  EXPECT_EQ(a.Line, 12);
  ASSERT_EQ(a.Include.size(), 2u);
  EXPECT_EQ(a.Include[1].Pattern, "bin/lib/**");
  ASSERT_EQ(a.Exclude.size(), 1u);
  EXPECT_EQ(a.Version.Value, "2019年04月版B");
  ASSERT_EQ(a.Checks.size(), 3u);
  EXPECT_EQ(a.Checks[0].CheckFile, "%ZOVSYS%\\Sample.ini");
  // The fourth part of a Check decides this flag: "update" gives true here, "keep" gives false in
  // the second check.
  EXPECT_TRUE(a.Checks[0].Update);
  EXPECT_EQ(a.Checks[1].CheckFile, "C:\\Old\\old.ini");
  EXPECT_EQ(a.Checks[1].Section, "Setup");
  EXPECT_EQ(a.Checks[1].Entry, "Release");
  EXPECT_FALSE(a.Checks[1].Update);
  // The third Check names only a file, D:\plain.ini, so section, entry and the update flag come
  // from the defaults INFO, Version and true.
  EXPECT_EQ(a.Checks[2].Section, "INFO");
  EXPECT_EQ(a.Checks[2].Entry, "Version");
  EXPECT_TRUE(a.Checks[2].Update);
  EXPECT_FALSE(a.UpdateOnly);
  EXPECT_EQ(a.Url, "server/Sample.zip");
  EXPECT_EQ(a.Method, TZipMethod::Stored);

  EXPECT_EQ(d.Items[1].Kind, ItemKind::File);
  EXPECT_EQ(d.Items[1].LocalPath, "doc/readme.txt");
  EXPECT_FALSE(d.Items[1].UpdateOnly);
  EXPECT_EQ(d.Items[2].Kind, ItemKind::Files);
  // [Files] gives no UpdateOnly and gets true. The two items before it had to say "false" and
  // "no", both of which read as false.
  EXPECT_TRUE(d.Items[2].UpdateOnly);

  ASSERT_EQ(d.Programs.size(), 2u);
  // A program may lie outside through "..", unlike an Include, which the bad input below shows
  // refused for the same step up.
  EXPECT_EQ(d.Programs[0].Path, "../build/Haulkit.exe");
  EXPECT_EQ(d.Programs[1].Line, 30);
}

TEST(Description, TheExampleOfTheDocumentationReads) {
  const std::string doc = testenv::ReadFile(testenv::SourceDir() / "docs" / "PUBLISHING.md");
  const size_t start = doc.find("```ini\n");
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its line end is 7 characters long, so start + 7 is the first character
  // of the example. With start at 100 and end at 500 the text taken is the 393 characters from 107
  // to 499.
  const size_t end = doc.find("```\n", start + 7);
  ASSERT_NE(end, std::string::npos);
  const Description d = ParseDescription(doc.substr(start + 7, end - start - 7), "PUBLISHING.md");
  EXPECT_EQ(d.StartApp.Value, "Sample.exe");
  ASSERT_EQ(d.Items.size(), 3u);
  EXPECT_EQ(d.Items[0].Version.Value, "2019年04月版B");
  EXPECT_EQ(d.Items[0].Checks.size(), 1u);
  EXPECT_EQ(d.Programs.size(), 2u);
}

TEST(Description, TheDocumentIsAppXmlUnlessNamed) {
  const Description d = ParseDescription("[Application]\nStartApp=a.exe\nAppFolder=C:\\A\nWorkFolder=C:\\W\n"
                                         "[File a.exe]\n",
                                         "d");
  // A missing Document is filled in with a default value, while a missing ShowSplash stays
  // recognisable as not given.
  EXPECT_EQ(d.Document.Value, "app.xml");
  EXPECT_FALSE(d.ShowSplash.Given());
}

// Each bad description and a piece of the line that must report it.
TEST(Description, BadInputIsReportedWithItsLine) {
  const std::string head = "[Application]\nStartApp=a.exe\nAppFolder=C:\\A\nWorkFolder=C:\\W\n"; // lines 1-4
  struct Case {
    std::string text;
    const char *expected;
  };
  const Case cases[] = {
      {head + "[File a.exe]\nVersion = 2019年04月版\n", "d:6: [File] has no key \"version\""},
      {head + "[Archive a.zip]\nInclude=a.exe\nVersion = 2019年4月版\n", "d:7: Version \"2019年4月版\" is no release version"},
      {head + "[Archive a.zip]\nInclude=a.exe\nVersion = April 2019\n", "neither the long form"},
      {head + "[Archive a.zip]\nInclude=a.exe\nCheck = x.ini\n", "d:5: the archive has version checks but no Version"},
      {head + "[Archive a.zip]\nInclude = ../outside/x.dll\n", "d:6: ../outside/x.dll: the path leaves its folder"},
      {head + "[Archive a.zip]\nInclude = /etc/passwd\n", "d:6: /etc/passwd: the path is rooted"},
      {head + "[File C:\\x.exe]\n", "d:5: C:\\x.exe: the path names a drive"},
      {head + "[File ..\\x.exe]\n", "d:5: ..\\x.exe: the path leaves its folder"},
      {head + "[File a?.exe]\n", "d:5: a?.exe: \"a?.exe\" holds a character Windows does not allow"},
      {head + "[File COM0.log]\n", "d:5: COM0.log: \"COM0.log\" is a device name on Windows"},
      {head + "[File %APPDATA%.txt]\n", "d:5: %APPDATA%.txt: \"%APPDATA%.txt\" holds two \"%\": the downloader expands"},
      {head + "[File a\x01" "b.exe]\n", "d:5: the section header \"[File a\\u0001b.exe]\" holds a control character"},
      {head + "[Archive]\nInclude=a\n", "d:5: [Archive] needs the local path"},
      {head + "[Archive a.zip]\n", "d:5: the section names no file"},
      {head + "[Files]\nUpdateOnly = maybe\nInclude=**\n", "d:6: UpdateOnly is true or false"},
      {head + "[Files]\nInclude=**\nInclude=x\nUpdateOnly=1\nUpdateOnly=0\n", "d:9: updateonly is given twice"},
      {head + "[Archive a.zip]\nInclude=a\nCompression = lzma\n", "d:7: Compression is deflate or store"},
      {head + "[Archive a.zip]\nInclude=a\nCheck = x | y | z | always\n", "d:7: the last part of Check"},
      {head + "[Archive a.zip]\nInclude=a\nURL = https://cdn.example/a.zip\n", "d:7: URL is a path inside"},
      {head + "[Nonsense]\n", "d:5: unknown section [Nonsense]"},
      {head + "[File a.exe\n", "d:5: a section header must end"},
      {head + "just words\n", "d:5: a line that is neither"},
      {"StartApp = a.exe\n[Application]\n", "d:1: \"startapp\" stands before the first [Section]"},
      {"[Files]\nInclude=**\n", "d: the description has no [Application] section"},
      {"[Application]\nAppFolder=A\nWorkFolder=W\n[Files]\nInclude=**\n", "d:1: [Application] needs StartApp"},
      {"[Application]\nStartApp=a\nWorkFolder=W\n[Files]\nInclude=**\n", "d:1: [Application] needs AppFolder"},
      {"[Application]\nStartApp=a\nAppFolder=A\n[Files]\nInclude=**\n", "d:1: [Application] needs WorkFolder"},
      {head, "d: the description lists no files"},
      {head + "ShowSplash = Sometimes\n[Files]\nInclude=**\n", "d:5: ShowSplash is Always, OnUpdate or Never"},
      {head + "ErrorRetry = 0\n[Files]\nInclude=**\n", "d:5: ErrorRetry is the number of attempts"},
      {head + "ErrorRetry = two\n[Files]\nInclude=**\n", "d:5: ErrorRetry is the number of attempts"},
      {head + "Document = conf/app.xml\n[Files]\nInclude=**\n", "d:5: Document is a file name without folders"},
      {head + "Colour = red\n[Files]\nInclude=**\n", "d:5: [Application] has no key \"colour\""},
      {head + "StartApp = b.exe\n[Files]\nInclude=**\n", "d:5: startapp is given twice"},
      {head + "[Application]\n[Files]\nInclude=**\n", "d:5: a second [Application] section"},
      {head + "[SelfUpdate]\nHaulkit = x.exe\n", "d:6: [SelfUpdate] has no key \"haulkit\""},
      {head + "[Files]\nInclude=**\nStartApp=\x01x\n", "d:7: the value of startapp holds a control character"},
      {"\xff\xfe[Application]\n", "d: the description is not UTF-8 text"},
  };
  for (const Case &c : cases) {
    try {
      ParseDescription(c.text, "d");
      // Not fatal, so the remaining cases still run after one description was wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EPublishError &e) {
      EXPECT_NE(e.Message().find(c.expected), std::string::npos) << "expected: " << c.expected << "\ngot: " << e.Message();
    }
  }
}

// The parser collects its problems and throws once at the end. The two bound to a line come first,
// in the order of the text; the missing AppFolder and WorkFolder follow.
TEST(Description, EveryProblemIsReportedAtOnce) {
  try {
    ParseDescription("[Application]\nStartApp=a\n[Archive ../a.zip]\nInclude=x\n[Bogus]\n", "d");
    FAIL() << "accepted";
  } catch (const EPublishError &e) {
    ASSERT_EQ(e.Lines().size(), 4u) << e.Message(); // the archive's path, the section, AppFolder, WorkFolder
    EXPECT_NE(e.Lines()[0].find("d:3:"), std::string::npos) << e.Lines()[0];
    EXPECT_NE(e.Lines()[1].find("d:5:"), std::string::npos) << e.Lines()[1];
  }
}

} // namespace
