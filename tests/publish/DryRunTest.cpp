// What the downloader would do against an installed application, told
// without doing it.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/ZipReader.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "platform/CodePage.h"
#include "publish/DryRun.h"
#include "publish/Publisher.h"
#include "publish/ReleaseFiles.h"
#include "publish/ReleaseVersion.h"
#include "support/ConfigDocument.h"
#include "support/ReleaseFixture.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;
using namespace publish;

namespace {

// Each test starts from a freshly published sample release, arranges an installed folder beside it
// and reads the lines and counts of the plan made from the two.
class DryRunning : public testsupport::FixedRootsTest {
protected:
  void SetUp() override { Publish(); }

  // Can be called again after a source file was changed, which publishes the next release over the
  // first one in the same web folder.
  void Publish() {
    sample.WriteDescription(sample.Description("C:\\A", "C:\\W", PathUtf8(Ini())));
    PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  }

  fs::path Installed() const { return sample.Root() / "installed"; }
  // The description names this file as the place of the installed version, so tests set that
  // version by writing here.
  fs::path Ini() const { return sample.Root() / "installed" / "Sample.ini"; }

  // Puts every file of the list in place as the downloader leaves it: the
  // server's bytes and time, archives expanded beside themselves.
  void Install() {
    // Takes the list from the published document itself, so local paths and unzip flags are those
    // of the release. The self-update list is not installed.
    TDownloaderConfig config(PathUtf8(sample.Www() / "app.xml"), "");
    for (const TFileInfo &file : config.FileList()) {
      // The document holds the URL percent-encoded while the file on disk has the decoded name.
      // The one encoded URL of the sample is mapped by hand; the others serve as paths unchanged.
      const fs::path served = sample.Www() / Utf8Path(file.URL == "doc/%E6%97%A5%E6%9C%AC%E8%AA%9E.txt"
                                                          ? "doc/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"
                                                          : file.URL);
      const fs::path local = Installed() / Utf8Path(file.LocalPath);
      fs::create_directories(local.parent_path());
      fs::copy_file(served, local, fs::copy_options::overwrite_existing);
      // Must follow the copy, which gives the file a time of its own. With exact times a file
      // counts as current when its time equals the server's, so without this line every file would
      // be fetched again.
      fs::last_write_time(local, fs::last_write_time(served));
      if (!file.UnzipMode) continue;
      // The reader works on the source, which is therefore declared first and destroyed last.
      TFileZipSource source(PathUtf8(local));
      TZipReader zip(source);
      for (size_t i = 0; i < zip.Count(); ++i) {
        auto stream = zip.OpenEntry(i);
        std::string bytes;
        char buffer[4096];
        // Reads in blocks of up to 4096 bytes until a read returns 0; `n` may be smaller than the
        // buffer, so just that many bytes are appended.
        for (size_t n; (n = stream->Read(buffer, sizeof buffer)) != 0;) bytes.append(buffer, n);
        // Entry names are relative to the archive's own folder: Sample.exe from an app.zip in the
        // installed folder ends up next to app.zip.
        const fs::path target = local.parent_path() / Utf8Path(zip.Entry(i).Name);
        fs::create_directories(target.parent_path());
        testenv::WriteFile(target, bytes);
      }
    }
  }

  // With no `programs` folder the self-update is noted but not judged. `exact` chooses the
  // server's behaviour: true sends a file whenever the times differ, false keeps a local copy that
  // is later than the server's.
  DryRunResult Plan(bool exact = true, const std::string &programs = "") {
    DryRunOptions o;
    o.Folder = PathUtf8(sample.Www());
    o.Installed = PathUtf8(Installed());
    o.Programs = programs;
    o.ExactTimes = exact;
    return PlanClientRun(o);
  }

  // Joins the whole plan for a failure message, so a failed expectation shows what was planned
  // instead.
  static std::string All(const DryRunResult &r) {
    std::string text;
    for (const auto &line : r.Lines) text += line + "\n";
    return text;
  }
  // Both texts must be found in the same line, the first at its start. An empty `start` fits every
  // line and so searches the whole plan for `part`.
  static bool Has(const DryRunResult &r, const std::string &start, const std::string &part) {
    for (const auto &line : r.Lines)
      if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
  }

  testsupport::SampleRelease sample;
};

TEST_F(DryRunning, AFirstInstallFetchesEverythingAndExpandsTheArchive) {
  fs::create_directories(Installed());
  const DryRunResult r = Plan();
  EXPECT_TRUE(Has(r, "fetch  app.xml", "fetched whole in every run")) << All(r);
  EXPECT_TRUE(Has(r, "fetch  app.zip", ", new")) << All(r);
  // Nothing is installed, so there is no version to compare with and the stamp's version wins. The
  // line also names the file the version is written into afterwards.
  EXPECT_TRUE(Has(r, "expand app.zip", "version 2019年04月版B is newer than every installed one; then written into " +
                                           PathUtf8(Ini())))
      << All(r);
  EXPECT_TRUE(Has(r, "fetch  " + testsupport::Native("doc\\readme.txt"), ", new")) << All(r);
  EXPECT_TRUE(Has(r, "note   (self-update)", "not judged")) << All(r);
  // The document app.xml has a fetch line as well but is left out of this count, which is why an
  // up-to-date installation can report 0 files.
  EXPECT_EQ(r.Fetched, 3u);
  EXPECT_EQ(r.Expanded, 1u);
  EXPECT_EQ(r.Lines.back().rfind("summary: 3 files fetched, ", 0), 0u) << r.Lines.back();
}

TEST_F(DryRunning, AnUpToDateInstallationFetchesNothing) {
  Install();
  const DryRunResult r = Plan();
  EXPECT_EQ(r.Fetched, 0u) << All(r);
  EXPECT_EQ(r.Expanded, 0u) << All(r);
  EXPECT_TRUE(Has(r, "keep   app.zip", "unchanged")) << All(r);
  EXPECT_EQ(r.Lines.back(), "summary: 0 files fetched, 0 bytes; 0 archives expand (every file is answered \"not modified\")");
}

TEST_F(DryRunning, AChangedFileIsTheOneFetched) {
  Install();
  // The new text is 19 bytes long, as is the installed one, so the size alone cannot reveal the
  // change.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  Publish();
  const DryRunResult r = Plan();
  EXPECT_EQ(r.Fetched, 1u) << All(r);
  EXPECT_TRUE(Has(r, "fetch  " + testsupport::Native("doc\\readme.txt"),
                  "19 bytes, changed (other bytes of the same size; server "))
      << All(r);
  // Publishing again must not give the unchanged archive a new time, or every release would send
  // it to every workstation.
  EXPECT_TRUE(Has(r, "keep   app.zip", "unchanged")) << All(r);

  // There is no Install between the two releases, so the third text of 27 bytes is compared with
  // the 19 bytes of the first.
  sample.Write("app/doc/readme.txt", "Read me, release 2, longer\n");
  Publish();
  const DryRunResult longer = Plan();
  EXPECT_TRUE(Has(longer, "fetch  " + testsupport::Native("doc\\readme.txt"), "27 bytes, changed (19 bytes installed; "))
      << All(longer);
}

TEST_F(DryRunning, ALocalChangeUnderTheReleaseTimeIsKeptAndWarnedAbout) {
  Install();
  const fs::path readme = Installed() / "doc" / "readme.txt";
  const auto time = fs::last_write_time(readme);
  testenv::WriteFile(readme, "edited on the workstation\n");
  // Writing the file has changed its time, so the old one is put back last. The server is asked by
  // time, answers that nothing changed, and the edit survives; the plan can then only warn that
  // the bytes differ.
  fs::last_write_time(readme, time);
  const DryRunResult r = Plan();
  EXPECT_EQ(r.Fetched, 0u) << All(r);
  EXPECT_EQ(r.Warnings, 1u) << All(r);
  EXPECT_TRUE(Has(r, "warn   " + testsupport::Native("doc\\readme.txt"), "its time says it is current")) << All(r);
}

TEST_F(DryRunning, AnArchiveNotNewerThanTheInstalledVersionIsFetchedButNotExpanded) {
  Install();
  // Removing the local archive forces the fetch, while the version file decides separately about
  // the expansion. 2020年01月版 is later than 2019年04月版B, so the archive arrives and stays packed.
  // Sample.exe remains in place from Install, which keeps the missing start program from forcing
  // an expansion.
  fs::remove(Installed() / "app.zip");
  testenv::WriteFile(Ini(), platform::Utf8ToAnsi("[INFO]\r\nVersion=2020年01月版\r\n"));
  const DryRunResult r = Plan();
  EXPECT_TRUE(Has(r, "fetch  app.zip", ", new")) << All(r);
  EXPECT_TRUE(Has(r, "keep   app.zip", "not expanded: version 2019年04月版B is not newer than 2020年01月版 in " +
                                           PathUtf8(Ini())))
      << All(r);
  EXPECT_EQ(r.Expanded, 0u);
}

TEST_F(DryRunning, AMissingStartProgramExpandsEveryArchiveAgain) {
  Install();
  // All times are still equal, so nothing is fetched; the absent start program alone causes the
  // expansion. The count of 1 is the single archive of the sample.
  fs::remove(Installed() / "Sample.exe");
  const DryRunResult r = Plan();
  EXPECT_EQ(r.Fetched, 0u) << All(r);
  EXPECT_TRUE(Has(r, "expand (every archive)", "StartApp Sample.exe is still missing")) << All(r);
  EXPECT_EQ(r.Expanded, 1u);
}

// The version rules as the downloader applies them: a stamp or an installed
// version that its reading cannot take ends the run, where a reading of its
// own would have told an expansion or a keep.
TEST_F(DryRunning, VersionsTheDownloaderCannotTakeEndTheRun) {
  fs::create_directories(Installed());
  // Replaces the served archive directly, without publishing, so stamps can be tried that a
  // release would not hold. Since nothing is installed, each plan fetches the archive as new and
  // reads its stamp.
  auto archiveWithStamp = [&](const std::string &stampBytes) {
    testzip::Entry stamp;
    stamp.Name = "app.VER";
    stamp.Data = stampBytes;
    testzip::Entry program;
    program.Name = "Sample.exe";
    program.Data = "program\n";
    testenv::WriteFile(sample.Www() / "app.zip", testzip::Make({stamp, program}));
  };
  // A year that is not a number: the downloader's conversion fails (6009).
  archiveWithStamp(platform::Utf8ToAnsi("[INFO]\r\nVersion=20AB年04月版\r\n"));
  DryRunResult r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "cannot be compared: '20AB' は整数ではありません; the run stops here (6009)")) << All(r);
  EXPECT_EQ(r.Expanded, 0u);

  // A stamp without a version: 6007.
  archiveWithStamp(platform::Utf8ToAnsi("[INFO]\r\nRelease=2019年04月版\r\n"));
  r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "the archive has no version in app.VER: the run stops here (6007)")) << All(r);

  // A stamp this machine's code page cannot decode: no version can be told.
  archiveWithStamp(platform::Utf8ToAnsi("[INFO]\r\nVersion=2019年04月版") + "\x81\r\n");
  r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "cannot be decoded in this system's code page " + platform::AnsiCodePageName()))
      << All(r);

  // The installed version: the same rules.
  archiveWithStamp(platform::Utf8ToAnsi("[INFO]\r\nVersion=2019年04月版\r\n"));
  testenv::WriteFile(Ini(), platform::Utf8ToAnsi("[INFO]\r\nVersion=20CD年01月版\r\n"));
  r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "cannot be compared: '20CD' は整数ではありません")) << All(r);
  testenv::WriteFile(Ini(), platform::Utf8ToAnsi("[INFO]\r\nVersion=2000年01月版") + "\x81\r\n");
  r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "the installed version in " + PathUtf8(Ini()) + " cannot be decoded")) << All(r);
  // A version in neither form is no version at all, older than every one: the archive expands.
  testenv::WriteFile(Ini(), "[INFO]\r\nVersion=none\r\n");
  r = Plan();
  EXPECT_TRUE(Has(r, "expand app.zip", "version 2019年04月版 is newer than every installed one")) << All(r);
}

// An archive whose entries the expander refuses: told as the failure it is,
// not as an expansion.
TEST_F(DryRunning, AnArchiveTheExpanderRefusesEndsTheRun) {
  // The stamp is valid and newer than anything installed, so the plan gets past the version
  // comparison and has to look at the entries.
  fs::create_directories(Installed());
  testzip::Entry stamp;
  stamp.Name = "app.VER";
  stamp.Data = StampBytes("2019年04月版B");
  testzip::Entry evil;
  evil.Name = "../evil.txt";
  // The entry carries two different names, and the harmless one in CentralName must not hide the
  // other: the failure quotes `Name`.
  evil.CentralName = "Sample.exe";
  evil.Data = "x\n";
  testenv::WriteFile(sample.Www() / "app.zip", testzip::Make({stamp, evil}));
  DryRunResult r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "the downloader cannot expand the archive: the entry ../evil.txt leaves its "
                                       "folder through \"..\"; the run stops here (6006, the archive deleted)"))
      << All(r);
  EXPECT_EQ(r.Expanded, 0u) << All(r);

  // This name stays inside the folder but ends in a Windows console device name, so it is refused
  // by a different rule. Resetting CentralName leaves the entry with one name.
  evil.Name = "lib/CONOUT$";
  evil.CentralName.reset();
  testenv::WriteFile(sample.Www() / "app.zip", testzip::Make({stamp, evil}));
  r = Plan();
  EXPECT_TRUE(Has(r, "fail   app.zip", "the entry lib/CONOUT$ holds a name the downloader refuses")) << All(r);
}

TEST_F(DryRunning, ServersDifferOnAnOlderCopy) {
  Install();
  // The workstation's copy is later than the server's, as after a restore from a backup.
  const fs::path readme = Installed() / "doc" / "readme.txt";
  // One hour is added to the time alone; the bytes stay equal. The same installation is then
  // planned for both kinds of server: the exact one sends the file again, the other sees a later
  // copy and keeps it.
  fs::last_write_time(readme, fs::last_write_time(readme) + std::chrono::hours(1));
  const DryRunResult exact = Plan(true);
  EXPECT_TRUE(Has(exact, "fetch  " + testsupport::Native("doc\\readme.txt"), "same bytes, but the times differ"))
      << All(exact);
  const DryRunResult newer = Plan(false);
  EXPECT_TRUE(Has(newer, "keep   " + testsupport::Native("doc\\readme.txt"), "unchanged")) << All(newer);
}

TEST_F(DryRunning, TheSelfUpdateIsJudgedAgainstTheInstalledPrograms) {
  Install();
  const fs::path programs = sample.Root() / "installed" / "programs";
  fs::create_directories(programs);
  const std::string name = testsupport::DownloaderProgramName();
  // The folder exists but is empty. Once a programs folder is given, a missing program is a
  // failure and no longer a note.
  DryRunResult r = Plan(true, PathUtf8(programs));
  EXPECT_TRUE(Has(r, "fail", "no installed program")) << All(r);

  testenv::WriteFile(programs / name, "the installed downloader\n");
  // The installed program's own time is what the server's archive is compared with. Being 24 hours
  // older makes the self-update due, and the run then ends with exit code 9.
  fs::last_write_time(programs / name, fs::last_write_time(sample.Www() / "selfupdate" / (path::Stem(name) + ".zip")) -
                                           std::chrono::hours(24));
  r = Plan(true, PathUtf8(programs));
  EXPECT_TRUE(Has(r, "fetch  " + path::Stem(name) + ".zip", "self-update of " + name)) << All(r);
  EXPECT_TRUE(Has(r, "", "ends with exit code 9")) << All(r);

  // Equal times make the program current, and as Install has put the other files in place, the
  // whole plan fetches nothing.
  fs::last_write_time(programs / name, fs::last_write_time(sample.Www() / "selfupdate" / (path::Stem(name) + ".zip")));
  r = Plan(true, PathUtf8(programs));
  EXPECT_TRUE(Has(r, "keep   " + path::Stem(name) + ".zip", "is current")) << All(r);
  EXPECT_EQ(r.Fetched, 0u) << All(r);

  // An archive that holds no program of its name stages nothing: the run fails.
  const fs::path served = sample.Www() / "selfupdate" / (path::Stem(name) + ".zip");
  testenv::WriteFile(served, testzip::MakeFiles({{"readme.txt", "no program here\n"}}));
  // Rewriting the archive changed its time, so the program is set to 24 hours before the new one.
  // The update is due again, and this time it fails on the archive's content, so exit code 9 must
  // not be told.
  fs::last_write_time(programs / name, fs::last_write_time(served) - std::chrono::hours(24));
  r = Plan(true, PathUtf8(programs));
  EXPECT_TRUE(Has(r, "fail   " + path::Stem(name) + ".zip", "the archive holds no program " + path::Stem(name))) << All(r);
  EXPECT_FALSE(Has(r, "", "ends with exit code 9")) << All(r);
}

TEST_F(DryRunning, ASelfUpdateOfAnotherProgramIsAFailure) {
  Install();
  std::string doc = testenv::ReadFile(sample.Www() / "app.xml");
  const std::string stem = path::Stem(testsupport::DownloaderProgramName());
  // The length replaced is 11 characters for "<LocalPath>", then the stem, then 4 for ".zip". Only
  // the local name changes and the URL still leads to the served archive, so the failure comes
  // from the name. If the text were not found, `replace` would throw and the test would fail.
  doc.replace(doc.find("<LocalPath>" + stem + ".zip"), 11 + stem.size() + 4, "<LocalPath>hostname.zip");
  testenv::WriteFile(sample.Www() / "app.xml", doc);
  // A programs folder has to be passed here, since without one the self-update would not be
  // judged.
  const DryRunResult r = Plan(true, PathUtf8(sample.Root() / "installed"));
  EXPECT_TRUE(Has(r, "fail   hostname.zip", "names neither program a self-update may carry")) << All(r);
}

} // namespace
