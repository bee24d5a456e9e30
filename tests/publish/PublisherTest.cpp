// Release folders written by the tool, read back with the downloader's own
// document reader, our ZIP reader and Info-ZIP; bad input refused with
// nothing written; the previous release kept when a run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/ZipReader.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "platform/CodePage.h"
#include "publish/Publisher.h"
#include "publish/Release.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"
#include "publish/Verifier.h"
#include "support/ConfigDocument.h"
#include "support/ChildProcess.h"
#include "support/Hex.h"
#include "support/HostPaths.h"
#include "support/InfoZip.h"
#include "support/ReleaseFixture.h"

namespace fs = std::filesystem;
using namespace publish;

namespace {

// Runs the publishing tool on a small sample release and checks the folder it leaves behind. The
// fixture writes a description file, hands it to PublishRelease together with the application and
// output folders, and the tests then read the served files back through the downloader's document
// reader, the ZIP reader, unzip or plain file reads. Tests of refused input publish a good release
// first where they compare folders, take a snapshot of it, and expect the same snapshot after the
// refusal. The sample stays the same object within a test, so a second Publish meets the release
// of the first.
const std::string kJapaneseFile = "doc/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";

// Googletest builds a new fixture object for each test, so every test starts with its own sample.
// Within one test the sample keeps its files, and that is what lets the tests publish again over
// an earlier release.
class Publishing : public testsupport::FixedRootsTest {
protected:
  // Writes the description anew before the run, so the text passed here replaces that of an
  // earlier call. The paths go to PublishRelease by position: description file, application
  // folder, output folder. Swapping two of them would still compile, since all are strings.
  PublishReport Publish(const std::string &description) {
    sample.WriteDescription(description);
    return PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "9.9.9"});
  }
  PublishReport Publish() { return Publish(sample.Description()); }

  // The message of the refusal, or a failure when the run was accepted.
  std::string Refusal(const std::string &description) {
    // An EPublishError is the one accepted way to refuse. Any other exception leaves this helper
    // and fails the test through googletest.
    try {
      Publish(description);
    } catch (const EPublishError &e) {
      return e.Message();
    }
    // ADD_FAILURE is used because the fatal macros need a function returning void. The run goes on
    // with an empty message, so a caller searching it for the expected text fails as well.
    ADD_FAILURE() << "accepted:\n" << description;
    return {};
  }

  std::string Served(const std::string &relative) const { return testenv::ReadFile(sample.Www() / Utf8Path(relative)); }

  testsupport::SampleRelease sample;
};

// Keeps the order in which the archive lists its entries. The tests compare whole vectors, so a
// changed order fails them just as a missing entry does.
std::vector<std::string> EntryNames(const std::string &archiveBytes) {
  TMemoryZipSource source(archiveBytes);
  TZipReader zip(source);
  std::vector<std::string> names;
  for (size_t i = 0; i < zip.Count(); ++i) names.push_back(zip.Entry(i).Name);
  return names;
}

// A missing entry gives a marker text instead of an exception, so the comparison in the test fails
// and shows which name was absent.
std::string EntryText(const std::string &archiveBytes, const std::string &name) {
  TMemoryZipSource source(archiveBytes);
  TZipReader zip(source);
  const auto index = zip.IndexOf(name);
  if (!index) return "(no entry " + name + ")";
  auto stream = zip.OpenEntry(*index);
  std::string out;
  char buffer[4096];
  // Read may fill less than the buffer and returns 0 at the end, so just the n bytes of each round
  // are appended. An entry of 5000 bytes needs at least two rounds.
  for (size_t n; (n = stream->Read(buffer, sizeof buffer)) != 0;) out.append(buffer, n);
  return out;
}

TEST_F(Publishing, TheDocumentReadsBackWithEveryHashAndAppSize) {
  const PublishReport report = Publish();
  // The served document is opened with the downloader's own reader, so the expectations below
  // state what a workstation would see and not how the XML is laid out.
  TDownloaderConfig config(PathUtf8(sample.Www() / "app.xml"), "");
  EXPECT_EQ(config.GetAppExePath(), "Sample.exe");
  EXPECT_EQ(config.GetAppParams(), "/fast");
  EXPECT_EQ(config.GetAppFolder(), testsupport::Native("\\PF\\ZOV\\Shared Files\\Sample"));
  EXPECT_EQ(config.GetDownloadFolder(), testsupport::Native("\\PF\\ZOV\\Shared Files\\Sample\\Work"));
  EXPECT_EQ(config.GetSplashOption(), "Always");
  EXPECT_EQ(config.GetRetryCount(), 3);
  EXPECT_EQ(config.GetImageUrl(), "splash.bmp");

  // The archive, the single file, then the rest of doc/ in the folder's order.
  ASSERT_EQ(config.FileList().size(), 3u);
  const TFileInfo &archive = config.FileList()[0];
  EXPECT_EQ(archive.URL, "app.zip");
  EXPECT_EQ(archive.LocalPath, "app.zip");
  EXPECT_TRUE(archive.UnzipMode);
  EXPECT_TRUE(archive.UpdateOnly);
  // A fatal check, because the next lines index element 0. The same holds for the other size
  // checks made with ASSERT_EQ in this test.
  ASSERT_EQ(archive.VerCheckList.size(), 1u);
  EXPECT_EQ(archive.VerCheckList[0].PCVerFile, testsupport::Native("\\PD\\ZOV\\Common\\Sample.ini"));
  EXPECT_EQ(archive.VerCheckList[0].PCVerSection, "INFO");
  EXPECT_EQ(archive.VerCheckList[0].PCVerEntry, "Version");
  EXPECT_TRUE(archive.VerCheckList[0].PCVerUpdate);
  EXPECT_EQ(config.FileList()[1].URL, "doc/readme.txt");
  EXPECT_EQ(config.FileList()[1].LocalPath, testsupport::Native("doc\\readme.txt"));
  EXPECT_FALSE(config.FileList()[1].UnzipMode);
  // The address carries each UTF-8 byte of the name as an escape, so 日 (E6 97 A5) becomes
  // %E6%97%A5. The local path keeps the bytes themselves and takes the native separator.
  EXPECT_EQ(config.FileList()[2].URL, "doc/%E6%97%A5%E6%9C%AC%E8%AA%9E.txt");
  EXPECT_EQ(config.FileList()[2].LocalPath, testsupport::Native("doc\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"));

  // The size is recomputed from the served files in the document's file list. An archive therefore
  // counts with its packed size, and the self-update archive, which stands in a list of its own,
  // is not part of the sum.
  int64_t total = 0;
  for (const TFileInfo &file : config.FileList()) {
    std::string relative, why;
    ASSERT_TRUE(DecodeUrlPath(file.URL, relative, why)) << why;
    const std::string bytes = Served(relative);
    // The hash covers the bytes as served. For an archive that is the ZIP file itself and not the
    // files in it.
    EXPECT_EQ(file.HashValue, Sha256Base64(bytes)) << file.URL;
    total += static_cast<int64_t>(bytes.size());
  }
  EXPECT_EQ(config.GetAppSize(), total);

  ASSERT_EQ(config.SelfUpdList().size(), 1u);
  const TFileInfo &self = config.SelfUpdList()[0];
  // The program name depends on the platform, so the expected names are built from its stem. A
  // program called Tool.exe would be expected as selfupdate/Tool.zip, holding the single entry
  // Tool.exe.
  const std::string stem = path::Stem(testsupport::DownloaderProgramName());
  EXPECT_EQ(self.URL, "selfupdate/" + stem + ".zip");
  EXPECT_EQ(self.LocalPath, stem + ".zip");
  EXPECT_TRUE(self.UnzipMode);
  EXPECT_TRUE(self.UpdateOnly);
  EXPECT_EQ(self.HashValue, Sha256Base64(Served(self.URL)));
  EXPECT_EQ(EntryNames(Served(self.URL)), std::vector<std::string>{testsupport::DownloaderProgramName()});

  EXPECT_EQ(Served("splash.bmp"), testenv::ReadFile(sample.Root() / "splash.bmp"));
  // lib/core.pdb was excluded and nothing else took it.
  ASSERT_EQ(report.Notes.size(), 1u);
  EXPECT_NE(report.Notes[0].find("lib/core.pdb"), std::string::npos);
  EXPECT_EQ(sample.Strays(), std::vector<std::string>{});
}

TEST_F(Publishing, TheArchiveHoldsItsStampAndItsFilesBelowItsFolder) {
  Publish();
  const std::string zip = Served("app.zip");
  // The stamp comes first, ahead of the application's files. Files of doc/ are absent because they
  // are published singly.
  EXPECT_EQ(EntryNames(zip), (std::vector<std::string>{"app.VER", "Sample.exe", "lib/core.dll"}));
  EXPECT_EQ(EntryText(zip, "Sample.exe"), "Sample application program, release 1\n");
  const std::string stamp = EntryText(zip, "app.VER");
  // The stamp is compared as raw bytes in the ANSI code page. The next check reads it back through
  // IniValue, which returns the version as UTF-8.
  EXPECT_EQ(stamp, platform::Utf8ToAnsi("[INFO]\r\nVersion=2019年04月版B\r\n"));
  EXPECT_EQ(IniValue(stamp, "INFO", "Version"), "2019年04月版B");

  // unzip -t unpacks every entry and checks its CRC without writing files. Exit code 0 from a
  // second implementation shows that the archive does not merely suit our own reader.
  const auto test = testsupport::RunUnzip({"-t"}, sample.Www() / "app.zip");
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  const auto self = testsupport::RunUnzip({"-t"}, sample.Www() / "selfupdate" /
                                                      (path::Stem(testsupport::DownloaderProgramName()) + ".zip"));
  EXPECT_EQ(self.exitCode, 0) << self.out << self.err;
}

TEST_F(Publishing, AnArchiveInAFolderExpandsThereAndNamesItsFilesFromThere) {
  sample.Write("app/bin/tool.exe", "tool\n");
  sample.Write("app/bin/sub/data.txt", "data\n");
  // The section name gives the place of the archive on the workstation, and URL its place on the
  // server. Entries are named from the archive's folder: app/bin/sub/data.txt is stored as
  // sub/data.txt and lands in bin/sub again. StartApp is met by a file inside the archive, bin/
  // plus tool.exe.
  Publish("[Application]\nStartApp=bin\\tool.exe\nAppFolder=C:\\A\nWorkFolder=C:\\W\n"
          "[Archive bin/tools.zip]\nInclude = bin\nURL = archives/tools.zip\nCompression = store\n");
  TDownloaderConfig config(PathUtf8(sample.Www() / "app.xml"), "");
  ASSERT_EQ(config.FileList().size(), 1u);
  EXPECT_EQ(config.FileList()[0].URL, "archives/tools.zip");
  EXPECT_EQ(config.FileList()[0].LocalPath, testsupport::Native("bin\\tools.zip"));
  EXPECT_TRUE(config.FileList()[0].VerCheckList.empty());
  const std::string zip = Served("archives/tools.zip");
  // No Version: no stamp.
  EXPECT_EQ(EntryNames(zip), (std::vector<std::string>{"sub/data.txt", "tool.exe"}));
  TMemoryZipSource source(zip);
  TZipReader reader(source);
  // Compression = store must reach each entry, not just the first.
  for (size_t i = 0; i < reader.Count(); ++i) EXPECT_EQ(reader.Entry(i).Method, kZipMethodStored);
}

TEST_F(Publishing, UnchangedFilesKeepTheirTimesAndChangedOnesComeLater) {
  Publish();
  // Make the first release look an hour old, as one published earlier would.
  const auto old = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(2));
  // These times are set on the served copies alone. The sources keep theirs, so a second run that
  // simply copied source times would be noticed.
  for (const char *name : {"app.zip", "doc/readme.txt", "splash.bmp"}) fs::last_write_time(sample.Www() / name, old);

  PublishReport report = Publish();
  EXPECT_EQ(fs::last_write_time(sample.Www() / "app.zip"), old);
  EXPECT_EQ(fs::last_write_time(sample.Www() / "doc/readme.txt"), old);
  // rfind with position 0 is a test for a prefix: it matches at the start of the line or not at
  // all.
  EXPECT_EQ(report.Lines[0].rfind("unchanged", 0), 0u) << report.Lines[0];

  // A changed file whose source is older than the served copy still comes later.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  // The source is five hours older than the served copy but its content differs. Its own time
  // would make the new file look older than the one it replaces, so the run is expected to give it
  // the served time plus one second.
  fs::last_write_time(sample.App() / "doc/readme.txt", old - std::chrono::hours(5));
  sample.Write("app/lib/core.dll", "core library, release 2\n");
  // old lies two hours before the clock reading, so three hours after old is about one hour ahead
  // of it. The archive must take exactly this time, which neither the time of the run nor the
  // served time plus one second would give.
  fs::last_write_time(sample.App() / "lib/core.dll", old + std::chrono::hours(3));
  report = Publish();
  EXPECT_EQ(fs::last_write_time(sample.Www() / "doc/readme.txt"), old + std::chrono::seconds(1));
  EXPECT_EQ(Served("doc/readme.txt"), "Read me, release 2\n");
  // The archive takes the newest time of its files.
  EXPECT_EQ(fs::last_write_time(sample.Www() / "app.zip"), old + std::chrono::hours(3));
  EXPECT_EQ(fs::last_write_time(sample.Www() / "splash.bmp"), old);
  bool changedLine = false;
  for (const std::string &line : report.Lines)
    if (line.rfind("changed", 0) == 0 && line.find("app.zip") != std::string::npos) changedLine = true;
  EXPECT_TRUE(changedLine);
}

// The application's files stay as they are between the two runs. The version is stored in the
// stamp inside the archive, so changing it must still give different archive bytes.
TEST_F(Publishing, ANewVersionChangesTheArchiveAlone) {
  Publish();
  const std::string before = Served("app.zip");
  Publish(sample.Description("%ZOVPRG%\\Sample", "%ZOVPRG%\\Sample\\Work", "%ZOVSYS%\\Sample.ini", "第19.05版A"));
  const std::string after = Served("app.zip");
  EXPECT_NE(before, after);
  EXPECT_EQ(IniValue(EntryText(after, "app.VER"), "INFO", "Version"), "第19.05版A");
}

TEST_F(Publishing, BadInputIsRefusedAndNothingIsWritten) {
  // Puts a real app.VER into the application folder. The case about the stamp's place then fails
  // on the collision with the stamp and not on a missing file.
  sample.Write("app/app.VER", "[INFO]\r\nVersion=2000年01月版\r\n");
  Publish();
  // Taken after a good release, so that each refusal is shown to leave an existing release
  // untouched, which says more than an output folder that stays empty.
  const auto before = testsupport::SampleRelease::Snapshot(sample.Www());
  const std::string head = "[Application]\nStartApp=Sample.exe\nAppFolder=C:\\A\nWorkFolder=C:\\W\n"; // lines 1-4
  struct Case {
    const char *name;
    std::string description;
    // A part of the message, not all of it. Several cases stop at "here and by " because a fuller
    // location follows.
    std::string expected;
  };
  // Collisions are judged by where a file arrives, whatever section brings it: singly, inside an
  // archive, or as a stamp. Local paths are compared without regard to letter case, so Sample.exe
  // and sample.EXE clash. Addresses are checked separately, and the document occupies one of them
  // too.
  const Case cases[] = {
      {"a missing file", head + "[File Sample.exe]\n[File doc/missing.txt]\n",
       "sample.release:6: doc/missing.txt: no such file in the application folder"},
      {"a pattern that takes nothing", head + "[Archive a.zip]\nInclude = Sample.exe\nInclude = lib/*.so\n",
       "sample.release:7: lib/*.so matches no file"},
      {"a version in neither form", head + "[Archive a.zip]\nInclude = Sample.exe\nVersion = 2019.04\n",
       "sample.release:7: Version \"2019.04\" is no release version"},
      {"a path that leaves the folder", head + "[Files]\nInclude = ../build\n", "sample.release:6: ../build: the path leaves"},
      {"a duplicate local path", head + "[File Sample.exe]\n[File Sample.exe]\n", "Sample.exe would be installed twice: here and by "},
      {"a duplicate in any letter case", head + "[File Sample.exe]\n[Archive sample.EXE]\nInclude=lib\n",
       "sample.EXE would be installed twice: here and by "},
      {"a file in an archive and on its own", head + "[Archive a.zip]\nInclude=Sample.exe\n[File Sample.exe]\n",
       "Sample.exe would be installed twice: here and by "},
      {"a file in two archives", head + "[Archive a.zip]\nInclude=lib\n[Archive b.zip]\nInclude=Sample.exe\nInclude=lib\n",
       "lib/core.dll would be installed twice: here and by "},
      {"two entries at one address", head + "[File Sample.exe]\n[File doc/readme.txt]\nURL = Sample.exe\n",
       "Sample.exe would be published twice: here and by "},
      {"an archive beside its files", head + "[Archive lib/l.zip]\nInclude = Sample.exe\n",
       "Sample.exe is not below lib/, the folder of the archive"},
      {"a file where the stamp goes", head + "[File app.VER]\n[Archive app.zip]\nInclude=Sample.exe\nVersion=2019年04月版\n",
       "app.VER would be installed twice: here and by "},
      {"a start program that does not arrive", "[Application]\nStartApp=Other.exe\nAppFolder=A\nWorkFolder=W\n[File Sample.exe]\n",
       "StartApp Other.exe is not among the files of the release"},
      {"a missing program build", head + "[File Sample.exe]\n[SelfUpdate]\nProgram = build/Haulgate.exe\n",
       "Haulgate.exe: no such program file"},
      // Every workstation would ask for its installed "hostname" in every run and fail.
      {"a program that is neither of ours", head + "[File Sample.exe]\n[SelfUpdate]\nProgram = " +
                                               PathUtf8(sample.App() / "Sample.exe") + "\n",
       "sample.release:7: Sample.exe is neither of the programs a self-update carries: name the new build of the "
       "downloader or the starter, Haulkit.exe, Haulgate.exe (Windows) or haulkit, haulgate (Linux)"},
      {"a file that is no program", head + "[File Sample.exe]\n[SelfUpdate]\nProgram = doc/readme.txt\n",
       "sample.release:7: readme.txt is neither of the programs"},
      {"builds for two targets", head + "[File Sample.exe]\n[SelfUpdate]\nProgram = build/Haulkit.exe\nProgram = build/haulgate\n",
       "sample.release:8: haulgate is a build for Linux, but Haulkit.exe (line 7) is one for Windows"},
      {"a missing splash picture", "[Application]\nStartApp=Sample.exe\nAppFolder=A\nWorkFolder=W\nSplash=none.bmp\n[File Sample.exe]\n",
       "no such picture file"},
      {"the document as a file of the release", head + "[File Sample.exe]\nURL = app.xml\n", "app.xml would be published twice: here and by "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = Refusal(c.description);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // Compared in every round, so a case that writes something is reported under its own name.
    EXPECT_EQ(testsupport::SampleRelease::Snapshot(sample.Www()), before);
    EXPECT_EQ(sample.Strays(), std::vector<std::string>{});
  }
}

// Makes a file on the Linux side of the machine (under Wine too), where any
// name but "/" and NUL can be made: printf's escapes in `name`.
void MakeLinuxFile(const fs::path &folder, const std::string &name) {
  // The name stands inside single quotes as printf's format, so it must hold no single quote and
  // must write a percent sign as %%. The shell's $(...) drops line breaks at the end, so a name
  // ending in one cannot be made this way. The redirection creates an empty file.
  const auto r = testsupport::RunProcess(
      testsupport::ShellProgram(),
      {"-c", "cd " + testsupport::ShellQuote(testsupport::UnixPathOf(folder)) + " && : > \"$(printf '" + name + "')\""});
  // A fatal failure leaves this helper but not the test that called it.
  ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
}

// A file of the application folder whose name cannot arrive as it is on
// every workstation (a line break in it, a device name, bytes that are no
// UTF-8, an environment reference the downloader would expand) is refused,
// the name shown so that it cannot break or fake a line of the report, and
// nothing is written. Windows, under Wine, lists such Linux names too.
TEST_F(Publishing, NamesThatCannotArriveAsTheyAreAreRefused) {
  Publish();
  const auto before = testsupport::SampleRelease::Snapshot(sample.Www());
  struct Case {
    const char *printf;   // the name, as printf makes it
    std::string shown;    // how the refusal shows it
    const char *why;
  };
  // Backslashes pass through two readers. The literal "a\\nb.txt" reaches printf as a\nb.txt,
  // which makes a real line break, and the report must show it as \n within quotes. Names that
  // cannot disturb a line, such as COM0.txt, are shown bare.
  const Case cases[] = {
      {"a\\nb.txt", "\"doc/a\\nb.txt\"", "holds \\n, a control character or line break"},
      {"x\\r.txt", "\"doc/x\\r.txt\"", "holds \\r, a control character or line break"},
      {"tab\\tx.txt", "\"doc/tab\\tx.txt\"", "holds \\t, a control character or line break"},
      {"COM0.txt", "doc/COM0.txt", "is a device name on Windows"},
      {"CONIN$", "doc/CONIN$", "is a device name on Windows"},
      {"CON .txt", "doc/CON .txt", "is a device name on Windows"},
      {"x.txt.", "doc/x.txt.", "ends with a blank or a dot"},
      {"%%USERNAME%%.txt", "doc/%USERNAME%.txt", "the downloader expands %NAME% in local paths"},
      {"a\\\\b.txt", "doc/a\\b.txt", "holds a character Windows does not allow"},
      // Linux refuses the bytes, Wine lists them as U+FFFD.
      {"caf\\351.txt", testsupport::RunningUnderWine() ? "doc/caf\xef\xbf\xbd.txt" : "\"doc/caf\\xE9.txt\"",
       testsupport::RunningUnderWine() ? "holds U+FFFD" : "is not UTF-8 text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    fs::create_directories(sample.App() / "doc");
    MakeLinuxFile(sample.App() / "doc", c.printf);
    // The sample's description takes the remaining files of doc/ as a group, so the new file is
    // met without being named there.
    const std::string message = Refusal(sample.Description());
    // The surrounding colons pin the whole name. A name shown in part, or with quotes it should
    // not have, would not match.
    EXPECT_NE(message.find(": " + c.shown + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    // One line per problem, each with the description's line: no name broke one.
    size_t start = 0;
    // Walks the message line by line and demands the description's path and a colon at the start
    // of each. A raw line break from a file name would begin a line with the rest of that name and
    // fail here.
    while (start < message.size()) {
      const std::string where = PathUtf8(sample.DescriptionFile()) + ":";
      EXPECT_EQ(message.compare(start, where.size(), where), 0) << message.substr(start);
      const size_t end = message.find('\n', start);
      // The last line may lack a line break, and the walk then ends by moving start to the end of
      // the text.
      start = end == std::string::npos ? message.size() : end + 1;
    }
    EXPECT_EQ(testsupport::SampleRelease::Snapshot(sample.Www()), before);
    // Gone again by the Linux name, which the test program itself may not be able to name.
    const auto removed = testsupport::RunProcess(
        testsupport::ShellProgram(),
        {"-c", "cd " + testsupport::ShellQuote(testsupport::UnixPathOf(sample.App() / "doc")) + " && rm -- \"$(printf '" +
                   c.printf + "')\""});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
  }
  // With the odd files removed the same description is accepted, so the refusals came from the
  // names alone.
  EXPECT_NO_THROW(Publish());
}

TEST_F(Publishing, AFolderThatIsNoReleaseIsNeverReplaced) {
  // There is no earlier Publish in this test: the output folder holds just this foreign file,
  // which must survive.
  sample.Write("www/precious.txt", "not a release\n");
  const std::string message = Refusal(sample.Description());
  EXPECT_NE(message.find("no release folder written by haulpub"), std::string::npos) << message;
  EXPECT_EQ(Served("precious.txt"), "not a release\n");
  EXPECT_EQ(sample.Strays(), std::vector<std::string>{});

  sample.WriteDescription(sample.Description());
  for (const fs::path &out : {sample.App(), sample.App() / "inner", sample.Root()}) {
    EXPECT_THROW(PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(out), "1"}),
                 EPublishError)
        << PathUtf8(out);
  }
  // The refusal has to come before the output folder is created.
  EXPECT_FALSE(fs::exists(sample.App() / "inner"));
}

TEST_F(Publishing, ARepublishReplacesTheWholeFolder) {
  Publish();
  // A file the next release does not carry is gone with the old release.
  Publish("[Application]\nStartApp=Sample.exe\nAppFolder=C:\\A\nWorkFolder=C:\\W\n[File Sample.exe]\n");
  EXPECT_FALSE(fs::exists(sample.Www() / "app.zip"));
  EXPECT_FALSE(fs::exists(sample.Www() / "selfupdate"));
  EXPECT_TRUE(fs::exists(sample.Www() / "Sample.exe"));
  EXPECT_EQ(sample.Strays(), std::vector<std::string>{});
  // The verifier confirms that the document and the files of the new folder agree, which the
  // existence checks above do not show.
  const VerifyResult check = VerifyRelease({PathUtf8(sample.Www()), "", "", {}});
  EXPECT_TRUE(check.Problems.empty());
}

TEST_F(Publishing, TheDocumentNameComesFromTheDescription) {
  Publish("[Application]\nDocument=sample.xml\nStartApp=Sample.exe\nAppFolder=C:\\A\nWorkFolder=C:\\W\n"
          "[File Sample.exe]\n");
  EXPECT_TRUE(fs::exists(sample.Www() / "sample.xml"));
  EXPECT_FALSE(fs::exists(sample.Www() / "app.xml"));
  // The name is found from the release folder alone, with no description at hand.
  EXPECT_EQ(ReleaseDocumentName(PathUtf8(sample.Www())), "sample.xml");
}

} // namespace
