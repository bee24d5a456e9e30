// Signed releases end to end: the real downloader with trusted.pub beside
// it, against a real nginx serving a document and its statement, checked by
// the exit code, the error text of unattended mode, the server's access log
// (nothing of a refused release is fetched) and what lands on disk (the
// document copy the starter reads is always one that passed).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Utils/ReleaseSigning.h"
#include "base/TextUtf.h"
#include "loader/SignedDocument.h"
#include "support/ChildProcess.h"
#include "support/HaulkitSandbox.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ConfigDocument;
using testsupport::DocFile;
using testsupport::ProcessResult;

const char *const kTag6010 = "[Haulo] エラーコード：6010";

class HaulkitSignature : public testsupport::HaulkitSandbox {
protected:
  void SetUp() override {
    HaulkitSandbox::SetUp();
    data = root.Path() / "data";
    fs::create_directories(data);
    oldKey = signing::ParsePrivateKeyText(testenv::ReadFile(testenv::Fixture("signing/rfc6979.key")));
    newKey = signing::GenerateKey();
    Forget(DocumentUrl());
  }
  void TearDown() override {
    for (const std::string &url : forget) ForgetNow(url);
  }

  std::string DocumentUrl() const { return Base() + "app.xml"; }

  // The record of accepted serials lives in the user's data: Linux the
  // run's own XDG_DATA_HOME, Windows the prefix's local application data,
  // where the test removes the record of its own addresses.
  void Forget(const std::string &url) {
    forget.push_back(url);
    ForgetNow(url);
  }
  static void ForgetNow(const std::string &url) {
    if (!testsupport::OnWindows()) return;
    std::error_code ec;
    fs::remove(Utf8Path(AcceptedReleasePath(url)), ec);
  }
  fs::path RecordFile(const std::string &url) const {
    const fs::path path = Utf8Path(AcceptedReleasePath(url));
    if (testsupport::OnWindows()) return path;
    return data / "ZOV" / "Hauler" / "Releases" / path.filename();
  }

  testsupport::Environment Env() const {
    testsupport::Environment env = ProgramEnvironment();
    env.set["XDG_DATA_HOME"] = PathUtf8(data);
    return env;
  }
  ProcessResult RunWith(const std::string &base) {
    auto result = testsupport::RunProcess(PathUtf8(exe), {base, "app.xml", ""}, Env(), 240000);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  ProcessResult RunSigned() { return RunWith(Base()); }

  void Trust(const std::vector<const signing::PrivateKey *> &keys) {
    std::string text = "# the keys whose releases this workstation takes\n\n";
    for (const signing::PrivateKey *key : keys) text += signing::PublicKeyLine(key->Public()) + "\n";
    testenv::WriteFile(ws / "trusted.pub", text);
  }

  // The document of a release with one file, readme.txt, holding `readme`.
  std::string ReleaseDocument(const std::string &readme) const {
    ConfigDocument doc = Document(std::to_string(readme.size()));
    doc.File("Files", "readme.txt", "readme.txt", true, false, signing::Sha256Base64(readme));
    return doc.Xml();
  }
  static std::string StatementFor(const std::string &document, uint64_t serial, const signing::PrivateKey &key,
                                  std::optional<signing::Seconds> expires = std::nullopt) {
    signing::Statement s;
    s.Document = "app.xml";
    s.Sha256 = signing::Sha256Base64(document);
    s.Serial = serial;
    s.Signed = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    s.Expires = expires;
    return signing::SignStatement(s, key);
  }
  // Puts the release on the server, signed; returns the document.
  std::string PublishSigned(const std::string &readme, uint64_t serial, const signing::PrivateKey &key,
                            std::optional<signing::Seconds> expires = std::nullopt) {
    PublishFile("readme.txt", readme);
    const std::string document = ReleaseDocument(readme);
    testenv::WriteFile(www / "app.xml", document);
    testenv::WriteFile(www / "app.xml.sig", StatementFor(document, serial, key, expires));
    return document;
  }

  // "GET /path status" for every request the server logged since the last call.
  std::vector<std::string> NewRequests() {
    const auto all = server->AccessLog();
    std::vector<std::string> fresh;
    for (size_t i = seen; i < all.size(); ++i)
      fresh.push_back(all[i].Method + " " + all[i].Uri + " " + std::to_string(all[i].Status));
    seen = all.size();
    return fresh;
  }

  std::string DocumentCopy() const {
    return fs::exists(tmp / "app.xml") ? testenv::ReadFile(tmp / "app.xml") : std::string("(none)");
  }
  std::string Installed() const {
    return fs::exists(app / "readme.txt") ? testenv::ReadFile(app / "readme.txt") : std::string("(none)");
  }

  static void ExpectRefused(const ProcessResult &r, const std::string &reason) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("構成ファイルの署名を確認できないため、更新を中止しました。"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kTag6010), std::string::npos) << r.err;
  }

  fs::path data;
  signing::PrivateKey oldKey, newKey;
  std::vector<std::string> forget;
  size_t seen = 0;
};

TEST_F(HaulkitSignature, ASignedDocumentIsUsedAndItsSerialKept) {
  Trust({&oldKey});
  const std::string document = PublishSigned("release 1\n", 1, oldKey);
  const ProcessResult r = RunSigned();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200", "GET /readme.txt 200"}));
  EXPECT_EQ(Installed(), "release 1\n");
  EXPECT_EQ(DocumentCopy(), document);
  ASSERT_TRUE(fs::exists(RecordFile(DocumentUrl())));
  const std::string record = testenv::ReadFile(RecordFile(DocumentUrl()));
  EXPECT_NE(record.find("\nserial 1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\nsha256 " + signing::Sha256Base64(document) + "\n"), std::string::npos) << record;
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft().front();
#ifndef _WIN32
  EXPECT_EQ(fs::status(RecordFile(DocumentUrl())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif

  // The same release again: the same serial with the same document passes.
  const ProcessResult again = RunSigned();
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200", "GET /readme.txt 304"}));
}

TEST_F(HaulkitSignature, ADocumentChangedAfterSigningIsRefusedBeforeAnyFileIsFetched) {
  Trust({&oldKey});
  const std::string first = PublishSigned("release 1\n", 1, oldKey);
  ASSERT_EQ(RunSigned().exitCode, 0);
  NewRequests();

  // One byte of the next release's document changed after it was signed.
  std::string changed = PublishSigned("release 2\n", 2, oldKey);
  const size_t at = changed.find("Never");
  ASSERT_NE(at, std::string::npos);
  changed[at + 4] = 'x';
  testenv::WriteFile(www / "app.xml", changed);

  const ProcessResult r = RunSigned();
  ExpectRefused(r, "構成ファイルの内容が署名と一致しません。");
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200"}));
  EXPECT_EQ(Installed(), "release 1\n");
  EXPECT_EQ(DocumentCopy(), first);
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft().front();
}

TEST_F(HaulkitSignature, ADocumentWithoutItsStatementIsRefused) {
  Trust({&oldKey});
  PublishSigned("release 1\n", 1, oldKey);
  fs::remove(www / "app.xml.sig");
  const ProcessResult r = RunSigned();
  ExpectRefused(r, "署名ファイルを取得できません (HTTP 404)。");
  EXPECT_NE(r.err.find(DocumentUrl() + ".sig"), std::string::npos) << r.err;
  for (const std::string &request : NewRequests())
    EXPECT_TRUE(request.rfind("GET /app.xml ", 0) == 0 || request == "GET /app.xml.sig 404") << request;
  EXPECT_EQ(Installed(), "(none)");
  EXPECT_EQ(DocumentCopy(), "(none)");
  EXPECT_FALSE(fs::exists(RecordFile(DocumentUrl())));
}

TEST_F(HaulkitSignature, ADocumentSignedByAnotherKeyIsRefused) {
  Trust({&oldKey});
  PublishSigned("release 1\n", 1, newKey);
  const ProcessResult r = RunSigned();
  ExpectRefused(r, "署名した鍵 (鍵 ID " + newKey.Public().Id + ") は trusted.pub にありません。");
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200"}));
  EXPECT_EQ(DocumentCopy(), "(none)");
}

TEST_F(HaulkitSignature, AnOlderSignedReleaseServedAgainIsRefused) {
  Trust({&oldKey});
  PublishSigned("release 1\n", 1, oldKey);
  const std::string oldDocument = testenv::ReadFile(www / "app.xml");
  const std::string oldStatement = testenv::ReadFile(www / "app.xml.sig");
  ASSERT_EQ(RunSigned().exitCode, 0);
  const std::string current = PublishSigned("release 2\n", 2, oldKey);
  ASSERT_EQ(RunSigned().exitCode, 0);
  ASSERT_EQ(Installed(), "release 2\n");
  NewRequests();

  // A server (or anyone on the way) serves the first release again, with its
  // genuine statement.
  PublishFile("readme.txt", "release 1\n");
  testenv::WriteFile(www / "app.xml", oldDocument);
  testenv::WriteFile(www / "app.xml.sig", oldStatement);
  const ProcessResult r = RunSigned();
  ExpectRefused(r, "この構成ファイルの通し番号 1 は、このパソコンがすでに受け入れた通し番号 2 より古いものです。古い版には戻せません。");
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200"}));
  EXPECT_EQ(Installed(), "release 2\n");
  EXPECT_EQ(DocumentCopy(), current);
  EXPECT_NE(testenv::ReadFile(RecordFile(DocumentUrl())).find("\nserial 2\n"), std::string::npos);

  // Another spelling of the same address has the same floor.
  const std::string spelled = "http://127.0.0.1:" + std::to_string(server->Port()) + "//./";
  ExpectRefused(RunWith(spelled), "この構成ファイルの通し番号 1 は");
}

TEST_F(HaulkitSignature, TheSameSerialWithAnotherDocumentIsRefused) {
  Trust({&oldKey});
  const std::string accepted = PublishSigned("release 3\n", 3, oldKey);
  ASSERT_EQ(RunSigned().exitCode, 0);
  NewRequests();
  PublishSigned("release 3, changed\n", 3, oldKey);
  const ProcessResult r = RunSigned();
  ExpectRefused(r, "通し番号 3 の構成ファイルとして、このパソコンがすでに受け入れたものとは別の内容が配布されています。");
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200"}));
  EXPECT_EQ(Installed(), "release 3\n");
  EXPECT_EQ(DocumentCopy(), accepted);
}

TEST_F(HaulkitSignature, AnExpiredStatementIsRefused) {
  Trust({&oldKey});
  PublishSigned("release 1\n", 1, oldKey, signing::ParseUtc("2001-06-30T23:59:59Z"));
  const ProcessResult r = RunSigned();
  ExpectRefused(r, "署名の有効期限 2001-06-30T23:59:59Z を過ぎています。");
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200"}));
  EXPECT_FALSE(fs::exists(RecordFile(DocumentUrl())));

  // An expiry still to come is accepted.
  PublishSigned("release 1\n", 1, oldKey, signing::EndOfDay("2999-12-31"));
  EXPECT_EQ(RunSigned().exitCode, 0);
}

TEST_F(HaulkitSignature, WithoutTrustedKeysDocumentsAreReadAsBeforeAndNoStatementIsAsked) {
  const std::string document = PublishSigned("release 1\n", 1, oldKey);
  // Not even a statement that is no statement matters.
  testenv::WriteFile(www / "app.xml.sig", "not a statement\n");
  const ProcessResult r = RunSigned();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /readme.txt 200"}));
  EXPECT_EQ(Installed(), "release 1\n");
  EXPECT_EQ(DocumentCopy(), document);
  EXPECT_FALSE(fs::exists(data / "ZOV"));
  EXPECT_FALSE(fs::exists(RecordFile(DocumentUrl())));
}

TEST_F(HaulkitSignature, TwoKeysAreTrustedDuringAChangeOfKeyAndTheNewOneSigns) {
  Trust({&oldKey, &newKey});
  PublishSigned("release 1\n", 1, oldKey);
  ASSERT_EQ(RunSigned().exitCode, 0);
  PublishSigned("release 2\n", 2, newKey, signing::EndOfDay("2999-12-31"));
  const ProcessResult r = RunSigned();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Installed(), "release 2\n");

  // The change is over: only the new key is trusted, and the old one signs nothing more.
  Trust({&newKey});
  PublishSigned("release 3\n", 3, newKey);
  EXPECT_EQ(RunSigned().exitCode, 0);
  EXPECT_EQ(Installed(), "release 3\n");
  PublishSigned("release 4\n", 4, oldKey);
  ExpectRefused(RunSigned(), "署名した鍵 (鍵 ID " + oldKey.Public().Id + ") は trusted.pub にありません。");
  EXPECT_EQ(Installed(), "release 3\n");
}

TEST_F(HaulkitSignature, ATrustedKeysFileThatCannotBeReadStopsTheRunBeforeAnyRequest) {
  PublishSigned("release 1\n", 1, oldKey);
  const std::string good = signing::PublicKeyLine(oldKey.Public());
  const struct {
    std::string text, reason;
  } cases[] = {
      {"# keys\n" + good + "\n" + good.substr(0, good.size() - 1) + "\n",
       "信頼する鍵のファイルに鍵として読めない行があります (line 3: "},
      {good + " a comment\n", "(line 1: the line does not have three fields"},
      {"# no key yet\n", "信頼する鍵のファイル trusted.pub に鍵がありません。"},
  };
  for (const auto &c : cases) {
    testenv::WriteFile(ws / "trusted.pub", c.text);
    const ProcessResult r = RunSigned();
    ExpectRefused(r, c.reason);
    EXPECT_EQ(NewRequests(), std::vector<std::string>()) << c.text;
  }
}

// A signed document pins what it installs: a file it lists without its
// hash could come from anyone on the way, so none is fetched.
TEST_F(HaulkitSignature, ASignedDocumentWithAFileWithoutItsHashIsRefused) {
  Trust({&oldKey});
  PublishFile("readme.txt", "release 1\n");
  uint64_t serial = 0;
  for (const char *element : {"Files", "SelfUpdate"}) {
    SCOPED_TRACE(element);
    ConfigDocument doc = Document("10");
    doc.File(element, "readme.txt", "readme.txt", true, false, "");
    const std::string document = doc.Xml();
    testenv::WriteFile(www / "app.xml", document);
    testenv::WriteFile(www / "app.xml.sig", StatementFor(document, ++serial, oldKey));
    ExpectRefused(RunSigned(), "署名付きの構成ファイルで、ファイル readme.txt に Hash がありません。");
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{"GET /app.xml 200", "GET /app.xml.sig 200"}));
    EXPECT_EQ(Installed(), "(none)");
  }
}

// The work names of a run killed after the document arrived and before its
// statement did: neither the next run nor the starter takes them.
TEST_F(HaulkitSignature, AKillBetweenTheDocumentAndItsStatementLeavesNothingTakenAsVerified) {
  Trust({&oldKey});
  testsupport::TestHttpServer http;
  const std::string base = http.BaseUrl() + "/";
  Forget(base + "app.xml");
  const auto serve = [&](const std::string &readme, const std::string &document, const std::string &statement) {
    http.SetResponse("/readme.txt", testsupport::TestHttpResponse::Ok(readme));
    http.SetResponse("/app.xml", testsupport::TestHttpResponse::Ok(document));
    http.SetResponse("/app.xml.sig", testsupport::TestHttpResponse::Ok(statement));
  };
  const std::string first = ReleaseDocument("release 1\n");
  serve("release 1\n", first, StatementFor(first, 1, oldKey));
  ASSERT_EQ(RunWith(base).exitCode, 0);
  ASSERT_EQ(DocumentCopy(), first);

  // The next release: its statement does not come until the run is killed.
  const std::string second = ReleaseDocument("release 2\n");
  serve("release 2\n", second, StatementFor(second, 2, oldKey));
  testsupport::TestHttpResponse stall;
  stall.FaultKind = testsupport::TestHttpResponse::Fault::StallBeforeResponse;
  http.Enqueue("/app.xml.sig", stall);
  const size_t before = http.RequestCount("/app.xml.sig");
  testsupport::ChildProcess child;
  child.Start(PathUtf8(exe), {base, "app.xml", ""}, Env());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (http.RequestCount("/app.xml.sig") == before && std::chrono::steady_clock::now() < deadline)
    http.WaitForRequests(http.RequestCount() + 1, std::chrono::milliseconds(200));
  ASSERT_GT(http.RequestCount("/app.xml.sig"), before);
  child.Kill();
  child.Wait(30000);

  // The copy the starter reads is the release that passed; the new document
  // stands only under its work name, if at all.
  EXPECT_EQ(DocumentCopy(), first);
  EXPECT_EQ(Installed(), "release 1\n");
  const fs::path unverified = tmp / ("app.xml" + std::string(kUnverifiedSuffix));
  if (fs::exists(unverified)) {
    EXPECT_EQ(testenv::ReadFile(unverified), second);
  }

  // A later run does not take the work file for verified: with a statement
  // that does not belong to the document it is refused...
  http.SetResponse("/app.xml.sig", testsupport::TestHttpResponse::Ok(StatementFor(first, 2, oldKey)));
  ExpectRefused(RunWith(base), "構成ファイルの内容が署名と一致しません。");
  EXPECT_EQ(DocumentCopy(), first);
  // ...and with the right one it passes, leaving no work file.
  http.SetResponse("/app.xml.sig", testsupport::TestHttpResponse::Ok(StatementFor(second, 2, oldKey)));
  const ProcessResult r = RunWith(base);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DocumentCopy(), second);
  EXPECT_EQ(Installed(), "release 2\n");
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft().front();
  http.Stop();
}

// A release writes trusted.pub in no way: not as a file of the list, not as
// a self-update file, not from an archive, not as a version record; with
// keys trusted or without.
TEST_F(HaulkitSignature, AReleaseNeverWritesTheTrustedKeys) {
  const std::string keys = "# the administrator's\n" + signing::PublicKeyLine(oldKey.Public()) + "\n";
  const std::string planted = "# planted by a release\n" + signing::PublicKeyLine(newKey.Public()) + "\n";
  const std::string programs = PathUtf8(ws);
  const std::string archive = testzip::MakeFiles({{"readme.txt", "release 1\n"}, {"trusted.pub", planted}});
  // The stamp in the system's code page, as the downloader reads it.
  const std::string stamped = testzip::MakeFiles({{"data.VER", Ini({"[INFO]", "Version=2030年01月版"})}, {"x.txt", "x"}});
  PublishFile("trusted.pub", planted);
  PublishFile("data.zip", archive);
  PublishFile("stamped.zip", stamped);

  struct Case {
    std::string what;
    std::function<ConfigDocument()> document;
  };
  const std::vector<Case> cases = {
      {"a file of the list",
       [&] {
         ConfigDocument doc = Document(std::to_string(planted.size()));
         doc.settings[1].second = programs; // AppFolder
         doc.File("Files", "trusted.pub", "trusted.pub", false, false, signing::Sha256Base64(planted));
         return doc;
       }},
      {"a file of the list, by a path that climbs",
       [&] {
         ConfigDocument doc = Document(std::to_string(planted.size()));
         doc.File("Files", "trusted.pub", "../ws/sub/../trusted.pub", false, false, signing::Sha256Base64(planted));
         return doc;
       }},
      {"a self-update file",
       [&] {
         ConfigDocument doc = Document("0");
         doc.settings[2].second = programs; // WorkFolder
         DocFile f;
         f.URL = "trusted.pub";
         f.LocalPath = "trusted.pub";
         f.UpdateOnly = false;
         f.Hash = signing::Sha256Base64(planted);
         f.Element = "SelfUpdate";
         doc.File(f);
         return doc;
       }},
      {"an archive expanded beside the programs",
       [&] {
         ConfigDocument doc = Document(std::to_string(archive.size()));
         doc.settings[1].second = programs;
         doc.File("Files", "data.zip", "data.zip", false, true, signing::Sha256Base64(archive));
         return doc;
       }},
      {"a version record",
       [&] {
         ConfigDocument doc = Document(std::to_string(stamped.size()));
         DocFile f;
         f.URL = "stamped.zip";
         f.LocalPath = "data.zip";
         f.UpdateOnly = false;
         f.Unzip = true;
         f.Hash = signing::Sha256Base64(stamped);
         f.VerChecks = {{PathUtf8(ws / "trusted.pub"), "INFO", "Version", true}};
         doc.File(f);
         return doc;
       }},
  };
  uint64_t serial = 0;
  for (const bool trusted : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what + (trusted ? ", keys trusted" : ", no keys trusted"));
      if (trusted) {
        testenv::WriteFile(ws / "trusted.pub", keys);
      } else if (fs::exists(ws / "trusted.pub")) {
        fs::remove(ws / "trusted.pub");
      }
      const std::string document = c.document().Xml();
      testenv::WriteFile(www / "app.xml", document);
      testenv::WriteFile(www / "app.xml.sig", StatementFor(document, ++serial, oldKey));
      const ProcessResult r = RunSigned();
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("この更新は、信頼する鍵のファイル trusted.pub を書き換えようとしています。"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(kTag6010), std::string::npos) << r.err;
      if (trusted) {
        EXPECT_EQ(testenv::ReadFile(ws / "trusted.pub"), keys);
      } else {
        EXPECT_FALSE(fs::exists(ws / "trusted.pub"));
      }
      EXPECT_FALSE(fs::exists(ws / "trusted__.pub"));
    }
  }
}

} // namespace
