// The publishing tool as a release engineer uses it: haulpub writes the
// release folder, nginx serves it, the real haulkit installs from it; verify
// and dry-run judge it; a failed publish leaves the served release working.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/TextUtf.h"
#include "platform/CodePage.h"
#include "platform/PathRules.h"
#include "platform/SingleInstance.h"
#include "publish/ReleaseVersion.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/Hex.h"
#include "support/InfoZip.h"
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
#include "support/ReleaseFixture.h"
#include "support/TestApp.h"
#include "support/TestEnv.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// An empty suffix also selects the lower-case program name, for haulpub here and for the starter
// in the last test, so one value decides both the spelling and the ending.
const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kHaulpub = (kSuffix.empty() ? "haulpub" : "Haulpub") + kSuffix;
// Spelled as UTF-8 bytes so that the source's own encoding cannot alter the name; the same nine
// bytes come back percent-encoded in the expected request lines.
const std::string kJapanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";

// Drives one release through its whole life inside the sample's root: Publish writes the release
// folder, Serve puts nginx in front of it, and Haulkit runs the copied downloader, which installs
// into app and work. The order matters. DownloaderIsCurrent reads the time of a published archive
// and so needs a Publish first, while Haulkit and NewRequests dereference server, which stays null
// until Serve. Since nginx serves the very folder Publish writes, a later Publish changes the
// served release without a restart.
class HaulpubRun : public ::testing::Test {
protected:
  // Runs also after a fatal assertion has ended a test early, and before the fixture's members are
  // destroyed, so the programs are ended while the sample is still there.
  void TearDown() override { testsupport::EndProgramsUnder(sample.Root()); }

  void SetUp() override {
    const fs::path root = sample.Root();
    ws = root / "ws";
    app = root / "installed" / "app";
    work = root / "installed" / "work";
    tmp = root / "tmp";
    run = root / "run";
    // The folders app and work are left out on purpose of the list: they do not exist before the
    // first run, so the tests also cover an installation from nothing.
    for (const auto &d : {ws, tmp, run}) fs::create_directories(d);
    // XDG_RUNTIME_DIR has to belong to its user alone, so the mode is replaced rather than added
    // to; whatever the umask left for others is taken away.
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    exe = ws / testsupport::DownloaderProgramName();
    fs::copy_file(testenv::BinDir() / testsupport::DownloaderProgramName(), exe);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    // The default description; a test that needs another one writes it over this before it calls
    // Publish.
    sample.WriteDescription(Description());
  }

  std::string Description() const { return sample.Description(PathUtf8(app), PathUtf8(work), ""); }

  // The changes to the environment for each program the fixture starts. Runtime and temporary
  // folders lie under the sample's root, so a run shares no locks or leftovers there with other
  // tests or with the user's own session.
  testsupport::Environment Env() const {
    testsupport::Environment env;
    env.set["HAULO_UNATTENDED"] = "1";
    env.set["XDG_RUNTIME_DIR"] = PathUtf8(run);
    if (testsupport::OnWindows()) {
      // TMPDIR would give the Windows programs a wineserver of their own.
      env.set["TMP"] = env.set["TEMP"] = PathUtf8(tmp);
    } else {
      env.set["TMPDIR"] = PathUtf8(tmp);
    }
    // Stamps are written and read in the ANSI code page: one for both sides
    // (under Wine the suite's Japanese code page).
    if (!testsupport::OnWindows()) {
      env.set["LANG"] = "C.UTF-8";
      // LC_ALL outranks LANG, so a value inherited from the caller would override the line above.
      env.unset.push_back("LC_ALL");
    }
    return env;
  }

  // A timeout is a non-fatal failure, so the caller still gets the result and its output. The exit
  // code is left to the caller, because many tests expect 1.
  testsupport::ProcessResult Haulpub(const std::vector<std::string> &args) {
    auto r = testsupport::RunProcess(PathUtf8(testenv::BinDir() / kHaulpub), args, Env(), 120000);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  testsupport::ProcessResult Publish() {
    return Haulpub({"publish", PathUtf8(sample.DescriptionFile()), "--app", PathUtf8(sample.App()), "--out",
                    PathUtf8(sample.Www())});
  }

  void Serve() { server = std::make_unique<testsupport::NginxServer>(sample.Www()); }

  // Runs the copy in ws, not the one in the build folder: the self-update compares against this
  // copy's modification time and stages its new program beside it.
  testsupport::ProcessResult Haulkit() {
    auto r = testsupport::RunProcess(PathUtf8(exe), {server->BaseUrl() + "/", "app.xml", ""}, Env(), 120000);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  // The installed downloader as current as the published build, so that the
  // self-update list has nothing to give.
  void DownloaderIsCurrent() {
    // With the program's time equal to the archive's, the server answers the self-update request
    // with 304. The staging test does the opposite and sets the time 24 hours back, which makes
    // the run end with 9.
    fs::last_write_time(exe, fs::last_write_time(sample.Www() / "selfupdate" / SelfArchive()));
  }
  static std::string SelfArchive() { return path::Stem(testsupport::DownloaderProgramName()) + ".zip"; }

  // "GET /path status" for every request since the last call.
  Lines NewRequests() {
    // The log holds every request since the server started; seen is the index of the first one not
    // yet reported. A call whose result is dropped therefore just moves the mark, so that the next
    // comparison covers later runs alone.
    const auto all = server->AccessLog();
    Lines fresh;
    for (size_t i = seen; i < all.size(); ++i) fresh.push_back(all[i].Method + " " + all[i].Uri + " " + std::to_string(all[i].Status));
    seen = all.size();
    return fresh;
  }

  // Declared before server and so destroyed after it: nginx is gone before the sample whose folder
  // it serves.
  testsupport::SampleRelease sample;
  fs::path ws, app, work, tmp, run, exe;
  std::unique_ptr<testsupport::NginxServer> server;
  size_t seen = 0;
};

TEST_F(HaulpubRun, APublishedReleaseInstallsAndANextRunIsAnsweredNotModified) {
  const auto published = Publish();
  ASSERT_EQ(published.exitCode, 0) << published.out << published.err;
  EXPECT_NE(published.out.find("published 5 files to "), std::string::npos) << published.out;
  const auto verified = Haulpub({"verify", PathUtf8(sample.Www())});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("4 files, 2 archives, no problem"), std::string::npos) << verified.out;
  // Both archives go through Info-ZIP's own test, a reader independent of this project's ZIP code.
  // The word selfupdate is a label that picks the path here, not the archive's name.
  for (const char *archive : {"app.zip", "selfupdate"}) {
    const fs::path p = std::string(archive) == "app.zip" ? sample.Www() / "app.zip" : sample.Www() / "selfupdate" / SelfArchive();
    const auto unzip = testsupport::RunUnzip({"-t"}, p);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
  }

  Serve();
  DownloaderIsCurrent();
  const auto first = Haulkit();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(testenv::ReadFile(app / "Sample.exe"), "Sample application program, release 1\n");
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 1\n");
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 1\n");
  EXPECT_EQ(testenv::ReadFile(app / "doc" / Utf8Path(kJapanese)), "\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94\n");
  EXPECT_FALSE(fs::exists(app / "lib" / "core.pdb"));
  // The order is part of the expectation: document, splash, self-update, archive, then single
  // files. Other tests rely on it when they take request 3 as app.zip. The self-update is 304 even
  // in this first run because of DownloaderIsCurrent.
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /splash.bmp 200", "GET /selfupdate/" + SelfArchive() + " 304",
                                  "GET /app.zip 200", "GET /doc/readme.txt 200",
                                  "GET /doc/%E6%97%A5%E6%9C%AC%E8%AA%9E.txt 200"}));

  // The dry run is asked between the two real runs, so its forecast of nothing to fetch is put to
  // the test by the second one.
  const auto plan = Haulpub({"dry-run", PathUtf8(sample.Www()), "--installed", PathUtf8(app), "--programs", PathUtf8(ws)});
  EXPECT_EQ(plan.exitCode, 0) << plan.err;
  EXPECT_NE(plan.out.find("summary: 0 files fetched, 0 bytes; 0 archives expand"), std::string::npos) << plan.out;

  const auto second = Haulkit();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  const Lines requests = NewRequests();
  // Fatal, because the lines below index into the list. The document is answered 200 again; the
  // five others must be 304.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0], "GET /app.xml 200");
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_NE(requests[i].find(" 304"), std::string::npos) << requests[i];
}

TEST_F(HaulpubRun, AChangeIsPublishedAndTheDownloaderFetchesOnlyIt) {
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  DownloaderIsCurrent();
  ASSERT_EQ(Haulkit().exitCode, 0);
  // Drops the requests of the first installation.
  NewRequests();

  // The new text is 19 bytes long, as is release 1's, and differs in one digit. The change thus
  // shows in the content and not in the size, and 19 is the number the dry run must report.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  const auto republished = Publish();
  ASSERT_EQ(republished.exitCode, 0) << republished.err;
  EXPECT_NE(republished.out.find("changed   doc/readme.txt"), std::string::npos) << republished.out;
  EXPECT_NE(republished.out.find("unchanged app.zip"), std::string::npos) << republished.out;

  const auto plan = Haulpub({"dry-run", PathUtf8(sample.Www()), "--installed", PathUtf8(app)});
  EXPECT_NE(plan.out.find("fetch  " + testsupport::Native("doc\\readme.txt") + "  19 bytes, changed"), std::string::npos)
      << plan.out;
  EXPECT_NE(plan.out.find("summary: 1 file fetched, 19 bytes"), std::string::npos) << plan.out;

  const auto r = Haulkit();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Publishing again must leave unchanged files as the server knows them: had the archive or the
  // splash been given a new time, they would come with 200 here and every workstation would load
  // them again.
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /splash.bmp 304", "GET /selfupdate/" + SelfArchive() + " 304",
                                  "GET /app.zip 304", "GET /doc/readme.txt 200",
                                  "GET /doc/%E6%97%A5%E6%9C%AC%E8%AA%9E.txt 304"}));
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 2\n");

  // A changed file of the archive: the archive comes again and expands.
  sample.Write("app/lib/core.dll", "core library, release 2\n");
  ASSERT_EQ(Publish().exitCode, 0);
  EXPECT_EQ(Haulkit().exitCode, 0);
  EXPECT_EQ(NewRequests()[3], "GET /app.zip 200");
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 2\n");
}

TEST_F(HaulpubRun, ThePublishedBuildIsStagedAsTheDownloadersSelfUpdate) {
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  // A program a day older than the published archive gets the archive instead of a 304.
  fs::last_write_time(exe, fs::last_write_time(sample.Www() / "selfupdate" / SelfArchive()) - std::chrono::hours(24));
  const auto r = Haulkit();
  EXPECT_EQ(r.exitCode, 9) << r.err;
  // The new program is staged beside the running one under a name with two underscores before the
  // suffix: abc.exe would wait as abc__.exe.
  const std::string pending = path::Stem(testsupport::DownloaderProgramName()) + "__" + kSuffix;
  ASSERT_TRUE(fs::exists(ws / pending));
  EXPECT_EQ(testenv::ReadFile(ws / pending), "new program copy " + testsupport::DownloaderProgramName() + "\n");
}

TEST_F(HaulpubRun, VerifyNamesATamperedFileThatTheDownloaderRefuses) {
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  DownloaderIsCurrent();
  // Installs the good file first, so that the end of the test can show that the refused one did
  // not replace it.
  ASSERT_EQ(Haulkit().exitCode, 0);
  testenv::WriteFile(sample.Www() / "doc" / "readme.txt", "tampered on the server\n");
  // A time one minute ahead makes the file newer than the installed copy however coarse the file
  // system's clock is. Without it the server could answer 304 and the downloader would never see
  // the altered content.
  fs::last_write_time(sample.Www() / "doc" / "readme.txt", fs::file_time_type::clock::now() + std::chrono::minutes(1));

  const auto verified = Haulpub({"verify", PathUtf8(sample.Www())});
  EXPECT_EQ(verified.exitCode, 1);
  EXPECT_EQ(verified.out.rfind("doc/readme.txt: the Hash does not match the file", 0), 0u) << verified.out;
  EXPECT_NE(verified.out.find("2 problems"), std::string::npos) << verified.out;

  const auto r = Haulkit();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6003"), std::string::npos) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 1\n");
}

TEST_F(HaulpubRun, AFailedPublishLeavesTheServedReleaseWorking) {
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  DownloaderIsCurrent();
  ASSERT_EQ(Haulkit().exitCode, 0);
  NewRequests();
  const auto before = testsupport::SampleRelease::Snapshot(sample.Www());

  // A valid change goes together with an entry that fails. If publish wrote files as it went, the
  // new readme would reach the served folder and the snapshots would differ.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  sample.WriteDescription(Description() + "[File doc/missing.txt]\n");
  const auto failed = Publish();
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("error: "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("doc/missing.txt: no such file in the application folder"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(testsupport::SampleRelease::Snapshot(sample.Www()), before);
  EXPECT_EQ(sample.Strays(), Lines{});

  const auto r = Haulkit();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const std::string &request : NewRequests()) {
    // The document is answered 200 in every run, so it says nothing about whether the release
    // changed.
    if (request.rfind("GET /app.xml", 0) == 0) continue;
    EXPECT_NE(request.find(" 304"), std::string::npos) << request;
  }
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 1\n");
}

// An archive under its version check: expanded when its stamp is newer than
// the version recorded on the workstation, fetched but left as it is when not.
TEST_F(HaulpubRun, AnArchiveExpandsOnlyWhenItsPublishedVersionIsNewer) {
  const fs::path ini = sample.Root() / "installed" / "Sample.ini";
  auto describe = [&](const std::string &version) {
    sample.WriteDescription(sample.Description(PathUtf8(app), PathUtf8(work), PathUtf8(ini), version));
  };
  // Reads what the downloader recorded on the workstation; the text (none) stands for a missing
  // entry, so a comparison fails with a readable value.
  auto recorded = [&] { return publish::IniValue(testenv::ReadFile(ini), "INFO", "Version").value_or("(none)"); };
  describe("2019年04月版B");
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  DownloaderIsCurrent();
  auto r = Haulkit();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 1\n");
  EXPECT_EQ(recorded(), "2019年04月版B");

  // A changed file under the same version: fetched, not expanded.
  sample.Write("app/lib/core.dll", "core library, release 2\n");
  ASSERT_EQ(Publish().exitCode, 0);
  const auto plan = Haulpub({"dry-run", PathUtf8(sample.Www()), "--installed", PathUtf8(app)});
  // Equal versions count as not newer, although the archive's content has changed.
  EXPECT_NE(plan.out.find("keep   app.zip  not expanded: version 2019年04月版B is not newer than 2019年04月版B in " +
                          PathUtf8(ini)),
            std::string::npos)
      << plan.out;
  NewRequests();
  r = Haulkit();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewRequests()[3], "GET /app.zip 200");
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 1\n");

  // The next release: expanded, and its version recorded.
  describe("2019年05月版");
  // No application file was edited since the last publish. The newer version alone brings out
  // release 2 of the library, which the workstation had been sent before but had not expanded.
  ASSERT_EQ(Publish().exitCode, 0);
  r = Haulkit();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 2\n");
  EXPECT_EQ(recorded(), "2019年05月版");
}

// A release folder whose archive the downloader refuses: dry-run tells the
// failure the downloader then meets, verify names it, and the real downloader
// stops with it. Each archive is made by hand, as no publish makes one.
TEST_F(HaulpubRun, AnArchiveTheDownloaderRefusesIsForetoldByDryRunAndVerify) {
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  DownloaderIsCurrent();
  // A null central gives the entry the same name in both headers. The first case sets them apart:
  // the directory shows the harmless Sample.exe while the local header leaves the folder, so a
  // check of the directory alone would miss it.
  struct Case {
    const char *local;   // the name the local header gives
    const char *central; // the name the directory gives, when another
    std::string told;    // what dry-run and verify say of it
  };
  const Case cases[] = {
      {"../evil.txt", "Sample.exe", "the entry ../evil.txt leaves its folder through \"..\""},
      {"lib/COM0.txt", nullptr, "the entry lib/COM0.txt holds a name the downloader refuses on every target"},
      {"CONIN$", nullptr, "the entry CONIN$ holds a name the downloader refuses"},
      {"lib/CON .txt", nullptr, "the entry lib/CON .txt holds a name the downloader refuses"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.local);
    testzip::Entry program, bad;
    program.Name = "Sample.exe";
    program.Data = "Sample application program, release 1\n";
    bad.Name = c.local;
    bad.Data = "planted\n";
    if (c.central != nullptr) bad.CentralName = std::string(c.central);
    const std::string zip = testzip::Make({program, bad});
    const std::string document = testenv::ReadFile(sample.Www() / "app.xml");
    std::string edited = document;
    // The old hash has to be taken before app.zip is overwritten below. It is swapped for the new
    // archive's hash in the document, since otherwise the run would stop at the hash check with
    // 6003 and never reach the expansion. If the hash were not found, replace would throw and the
    // test would fail at once.
    const std::string old = Sha256Base64(testenv::ReadFile(sample.Www() / "app.zip"));
    edited.replace(edited.find(old), old.size(), Sha256Base64(zip));
    testenv::WriteFile(sample.Www() / "app.zip", zip);
    testenv::WriteFile(sample.Www() / "app.xml", edited);

    const auto plan = Haulpub({"dry-run", PathUtf8(sample.Www()), "--installed", PathUtf8(app)});
    EXPECT_NE(plan.out.find("fail   app.zip  the downloader cannot expand the archive: " + c.told), std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("(6006, the archive deleted)"), std::string::npos) << plan.out;
    const auto verified = Haulpub({"verify", PathUtf8(sample.Www())});
    EXPECT_EQ(verified.exitCode, 1);
    EXPECT_NE(verified.out.find("app.zip: the downloader cannot expand the archive (error 6006): " + c.told),
              std::string::npos)
        << verified.out;

    const auto r = Haulkit();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[Haulo] エラーコード：6006"), std::string::npos) << r.err;
    // The place ../evil.txt would land in, one level above the application folder.
    EXPECT_FALSE(fs::exists(app.parent_path() / "evil.txt"));
    // Puts a valid archive and document back, so each case starts from a published release.
    ASSERT_EQ(Publish().exitCode, 0);
  }
}

// The version rules: a stamp whose year the downloader cannot read as a
// number stops its run (6009), where a reading of the tool's own once told
// "not newer".
TEST_F(HaulpubRun, AStampTheDownloaderCannotReadIsForetoldByDryRun) {
  // The INI file is never created, so the installed version counts as 2000年01月版, the second
  // version in the dry run's message.
  const fs::path ini = sample.Root() / "installed" / "Sample.ini";
  sample.WriteDescription(sample.Description(PathUtf8(app), PathUtf8(work), PathUtf8(ini), "2019年04月版B"));
  ASSERT_EQ(Publish().exitCode, 0);
  Serve();
  DownloaderIsCurrent();
  testzip::Entry stamp, program;
  stamp.Name = "app.VER";
  // Stamps are read in the ANSI code page, so the text is converted from UTF-8; the year 20AB is
  // the part that is no number.
  stamp.Data = platform::Utf8ToAnsi("[INFO]\r\nVersion=20AB年04月版\r\n");
  program.Name = "Sample.exe";
  program.Data = "Sample application program, release 1\n";
  const std::string zip = testzip::Make({stamp, program});
  std::string document = testenv::ReadFile(sample.Www() / "app.xml");
  // As in the test above, the document must carry the new archive's hash, or the run would end
  // before it looks at the stamp.
  const std::string old = Sha256Base64(testenv::ReadFile(sample.Www() / "app.zip"));
  document.replace(document.find(old), old.size(), Sha256Base64(zip));
  testenv::WriteFile(sample.Www() / "app.zip", zip);
  testenv::WriteFile(sample.Www() / "app.xml", document);

  const auto plan = Haulpub({"dry-run", PathUtf8(sample.Www()), "--installed", PathUtf8(app)});
  EXPECT_NE(plan.out.find("fail   app.zip  the versions 20AB年04月版 and 2000年01月版"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("the run stops here (6009)"), std::string::npos) << plan.out;
  const auto verified = Haulpub({"verify", PathUtf8(sample.Www())});
  EXPECT_EQ(verified.exitCode, 1);
  EXPECT_NE(verified.out.find("app.zip: the version stamp app.VER holds \"20AB年04月版\", no release version"),
            std::string::npos)
      << verified.out;
  const auto r = Haulkit();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6009"), std::string::npos) << r.err;
  // The archive holds a sound Sample.exe, yet nothing is expanded: the versions are compared
  // first.
  EXPECT_FALSE(fs::exists(app / "Sample.exe"));
}

// A self-update of a file that is neither program: publish refuses it, and
// verify and check refuse a folder that carries one, since every workstation
// would ask for its installed copy of that program in every run and fail.
TEST_F(HaulpubRun, ASelfUpdateOfAnotherProgramIsRefusedByPublishVerifyAndCheck) {
  sample.Write("etc/hostname", "workstation-1\n");
  sample.WriteDescription(Description() + "Program = " + PathUtf8(sample.Root() / "etc" / "hostname") + "\n");
  const auto refused = Publish();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("hostname is neither of the programs a self-update carries"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(sample.Www() / "app.xml"));

  // The same entry written by hand into a published folder.
  sample.WriteDescription(Description());
  ASSERT_EQ(Publish().exitCode, 0);
  const std::string stem = path::Stem(testsupport::DownloaderProgramName());
  fs::rename(sample.Www() / "selfupdate" / SelfArchive(), sample.Www() / "selfupdate" / "hostname.zip");
  std::string document = testenv::ReadFile(sample.Www() / "app.xml");
  // The archive's name stands in the document twice, in its address and in its LocalPath, and both
  // must follow the rename. The hash stays right because the content is untouched.
  for (const std::string &from : {"selfupdate/" + stem + ".zip", "<LocalPath>" + stem + ".zip"}) {
    // Cuts the stem and the four characters of .zip off the end and keeps what stands before. With
    // the stem abc, selfupdate/abc.zip has 18 characters, 18 - 3 - 4 = 11 remain, and the result
    // is selfupdate/hostname.zip.
    const std::string to = from.substr(0, from.size() - stem.size() - 4) + "hostname.zip";
    document.replace(document.find(from), from.size(), to);
  }
  testenv::WriteFile(sample.Www() / "app.xml", document);
  const auto verified = Haulpub({"verify", PathUtf8(sample.Www())});
  EXPECT_EQ(verified.exitCode, 1);
  EXPECT_NE(verified.out.find("LocalPath hostname.zip names neither program a self-update may carry"), std::string::npos)
      << verified.out;
  // Unlike verify, check is given the document alone, so it must find the fault without looking at
  // the folder.
  const auto checked = Haulpub({"check", PathUtf8(sample.Www() / "app.xml")});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_NE(checked.out.find("LocalPath hostname.zip names neither program"), std::string::npos) << checked.out;
}

// The whole road: the starter runs the downloader against the published
// release and starts the application it installed, with its parameters.
TEST_F(HaulpubRun, TheStarterStartsThePublishedApplicationWithItsParameters) {
  const std::string starter = (kSuffix.empty() ? "haulgate" : "Haulgate") + kSuffix;
  const std::string program = "Sample" + kSuffix;
  fs::copy_file(testenv::BinDir() / starter, ws / starter);
  fs::permissions(ws / starter, fs::perms::owner_all, fs::perm_options::add);
  // The other tests install plain text as Sample.exe; here the application is really started, so
  // it has to be a program, one that records its runs and arguments.
  testsupport::InstallTestApp(sample.Root() / "dist" / Utf8Path(program));
  sample.Write("dist/lib/core.dll", "core library, release 1\n");
  // Written out in full because the sample's default would add a splash, a self-update and single
  // files. Without them the whole run makes two requests, and DownloaderIsCurrent is not needed.
  sample.WriteDescription("[Application]\n"
                          "StartApp = " + program + "\n"
                          "StartAppParams = p1 \"p 2\"\n"
                          "AppFolder = " + PathUtf8(app) + "\n"
                          "WorkFolder = " + PathUtf8(work) + "\n"
                          "[Archive app.zip]\n"
                          "Include = " + program + "\n"
                          "Include = lib\n"
                          "Version = 2019年04月版B\n");
  const auto published = Haulpub({"publish", PathUtf8(sample.DescriptionFile()), "--app",
                                  PathUtf8(sample.Root() / "dist"), "--out", PathUtf8(sample.Www())});
  ASSERT_EQ(published.exitCode, 0) << published.err;
  Serve();

  // Env() reaches the started programs; this sets the same runtime folder in the test's own
  // process as well.
  testsupport::ScopedEnvVar runtime("XDG_RUNTIME_DIR", PathUtf8(run));
  const std::string link = "haulo:?url=" + server->BaseUrl() + "/&loader=" + testsupport::DownloaderProgramName() +
                           "&config=app.xml&appargs=a1";
  const auto r = testsupport::RunProcess(PathUtf8(ws / starter), {link}, Env(), 120000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The starter ends right after starting the application; wait for its record.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // On reaching the deadline the loop ends quietly, and the count below reports the failure. That
  // count of exactly one also shows that the application was not started twice.
  while (testsupport::TestAppRuns(app / Utf8Path(program)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto runs = testsupport::TestAppRuns(app / Utf8Path(program));
  ASSERT_EQ(runs.size(), 1u);
  // The link's argument comes before those of the description, and the quotes keep p 2 together as
  // one argument.
  EXPECT_EQ(runs[0].args, (Lines{"a1", "p1", "p 2"}));
  EXPECT_EQ(testenv::ReadFile(app / "lib" / "core.dll"), "core library, release 1\n");
  EXPECT_EQ(NewRequests(), (Lines{"GET /app.xml 200", "GET /app.zip 200"}));
}

} // namespace
