// Signed releases as a release engineer makes them: the real haulpub makes
// the key pair, publishes and signs, nginx serves the folder, the real
// haulkit with the public key in trusted.pub installs from it, and refuses
// what was changed or rolled back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Utils/ReleaseSigning.h"
#include "base/TextUtf.h"
#include "loader/SignedDocument.h"
#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
#include "support/ReleaseFixture.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Runs the release tools as child processes against a live nginx and follows one release folder
// through a single history of signing, installing, rolling back and altering. The fixture builds a
// folder tree under the sample's root, and its helpers run the publisher and the downloader in one
// shared environment. Each step depends on what earlier ones left behind: the key pair, the
// serials given out, the installed files and the downloader's record of the serial it last
// accepted, so the steps cannot be reordered.
const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kHaulpub = (kSuffix.empty() ? "haulpub" : "Haulpub") + kSuffix;

class HaulpubSigningRun : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path root = sample.Root();
    ws = root / "ws";
    app = root / "installed" / "app";
    work = root / "installed" / "work";
    tmp = root / "tmp";
    run = root / "run";
    data = root / "data";
    keys = root / "keys";
    for (const auto &d : {ws, tmp, run, data, keys}) fs::create_directories(d);
    // The XDG rules want the runtime folder open to its owner alone; replace also drops group and
    // other bits left by the umask.
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    exe = ws / testsupport::DownloaderProgramName();
    // A copy, because the test changes the program's file time and puts trusted.pub beside it,
    // which must not touch the build folder.
    fs::copy_file(testenv::BinDir() / testsupport::DownloaderProgramName(), exe);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    sample.WriteDescription(sample.Description(PathUtf8(app), PathUtf8(work), ""));
    server = std::make_unique<testsupport::NginxServer>(sample.Www());
    url = server->BaseUrl() + "/app.xml";
    // Needs url, so it follows the server's start. A record left under the same address by an
    // earlier run could make serial 1 look like a rollback.
    Forget();
  }
  void TearDown() override {
    Forget();
    testsupport::EndProgramsUnder(sample.Root());
  }
  // Windows keeps the record in the prefix's local application data.
  void Forget() const {
    // The error code keeps a failed removal from throwing; a record that does not exist is no
    // error.
    std::error_code ec;
    if (testsupport::OnWindows()) fs::remove(Utf8Path(AcceptedReleasePath(url)), ec);
  }

  testsupport::Environment Env() const {
    testsupport::Environment env;
    env.set["HAULO_UNATTENDED"] = "1";
    env.set["XDG_RUNTIME_DIR"] = PathUtf8(run);
    env.set["XDG_DATA_HOME"] = PathUtf8(data);
    if (testsupport::OnWindows()) {
      env.set["TMP"] = env.set["TEMP"] = PathUtf8(tmp);
    } else {
      env.set["TMPDIR"] = PathUtf8(tmp);
      env.set["LANG"] = "C.UTF-8";
      // LC_ALL would override LANG if it were inherited.
      env.unset.push_back("LC_ALL");
    }
    return env;
  }
  testsupport::ProcessResult Haulpub(const std::vector<std::string> &args) {
    auto r = testsupport::RunProcess(PathUtf8(testenv::BinDir() / kHaulpub), args, Env(), 120000);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  testsupport::ProcessResult Publish(const std::vector<std::string> &more) {
    std::vector<std::string> args{"publish", PathUtf8(sample.DescriptionFile()), "--app", PathUtf8(sample.App()),
                                  "--out", PathUtf8(sample.Www())};
    args.insert(args.end(), more.begin(), more.end());
    return Haulpub(args);
  }
  // Call it after a Publish: reading the time of the self-update archive throws if that file is
  // missing. The time is copied on each call because publishing or restoring the folder can change
  // it.
  testsupport::ProcessResult Haulkit() {
    // As current as the published build: the self-update has nothing to give.
    fs::last_write_time(exe, fs::last_write_time(sample.Www() / "selfupdate" /
                                                 (path::Stem(testsupport::DownloaderProgramName()) + ".zip")));
    auto r = testsupport::RunProcess(PathUtf8(exe), {server->BaseUrl() + "/", "app.xml", ""}, Env(), 120000);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  std::string Key(const char *ext) const { return PathUtf8(keys / "sample") + ext; }

  // Members are destroyed in reverse order, so the server goes before the sample whose folder it
  // serves.
  testsupport::SampleRelease sample;
  fs::path ws, app, work, tmp, run, data, keys, exe;
  std::unique_ptr<testsupport::NginxServer> server;
  std::string url;
};

TEST_F(HaulpubSigningRun, KeygenPublishSignVerifyAndTheDownloaderTakesOnlyWhatWasSigned) {
  auto r = Haulpub({"keygen", PathUtf8(keys / "sample")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A second keygen on the same path must fail; the key pair from the first call is used from here
  // on.
  ASSERT_EQ(Haulpub({"keygen", PathUtf8(keys / "sample")}).exitCode, 1);
  const std::string keyLine = testenv::ReadFile(Key(".pub"));
  testenv::WriteFile(ws / "trusted.pub", "# the sample's publisher\n" + keyLine);

  // The first signed release installs.
  r = Publish({"--sign", Key(".key"), "--expires", "2999-12-31"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("signed    app.xml in app.xml.sig: serial 1, signed "), std::string::npos) << r.out;
  r = Haulpub({"verify", PathUtf8(sample.Www()), "--key", Key(".pub")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // A bare date given to --expires lasts to the end of that day in UTC.
  EXPECT_NE(r.out.find("expires 2999-12-31T23:59:59Z; the signature verifies under"), std::string::npos) << r.out;
  r = Haulkit();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 1\n");
  const std::map<std::string, std::string> first = testsupport::SampleRelease::Snapshot(sample.Www());

  // The next one, and a document signed again by `sign` on its own.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  r = Publish({"--sign", Key(".key")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("serial 2"), std::string::npos) << r.out;
  // Signing alone raises the serial from 2 to 3 with the files unchanged, so the next install
  // records 3, the number the rollback message must name.
  r = Haulpub({"sign", PathUtf8(sample.Www() / "app.xml"), "--key", Key(".key")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("serial 3"), std::string::npos) << r.out;
  r = Haulkit();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 2\n");

  // The first release's folder served again: refused, nothing of it fetched.
  fs::remove_all(sample.Www());
  for (const auto &[name, bytes] : first) {
    const fs::path p = sample.Www() / Utf8Path(name);
    fs::create_directories(p.parent_path());
    // A snapshot value is the file's bytes, then '@' and a trailer. Cutting at the last '@' keeps
    // any '@' within the file itself.
    testenv::WriteFile(p, bytes.substr(0, bytes.rfind('@')));
  }
  r = Haulkit();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("この構成ファイルの通し番号 1 は、このパソコンがすでに受け入れた通し番号 3 より古いものです。"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6010"), std::string::npos) << r.err;
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 2\n");

  // A document edited on the server after signing: verify says so, and so
  // does the downloader.
  sample.Write("app/doc/readme.txt", "Read me, release 4\n");
  ASSERT_EQ(Publish({"--sign", Key(".key")}).exitCode, 0);
  std::string document = testenv::ReadFile(sample.Www() / "app.xml");
  // Both strings have five characters, so the document keeps its length and the hash has to reveal
  // the change. If "/fast" were absent, replace would throw.
  document.replace(document.find("/fast"), 5, "/slow");
  testenv::WriteFile(sample.Www() / "app.xml", document);
  r = Haulpub({"verify", PathUtf8(sample.Www()), "--key", Key(".pub")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("app.xml.sig: the document does not match the statement's SHA-256"), std::string::npos) << r.out;
  r = Haulkit();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("構成ファイルの内容が署名と一致しません。"), std::string::npos) << r.err;
  // Still release 2: neither the restored release 1 nor the altered release 4 reached the
  // application folder.
  EXPECT_EQ(testenv::ReadFile(app / "doc" / "readme.txt"), "Read me, release 2\n");
}

} // namespace
