// haulpub's signed releases through its command line: keygen, sign,
// publish --sign and verify (--key), with the statements they write read
// back by the downloader's own reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Utils/ReleaseSigning.h"
#include "base/TextUtf.h"
#include "publish/Command.h"
#include "support/HaulpubCommand.h"
#include "support/ReleaseFixture.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using testsupport::HaulpubOutcome;
using testsupport::RunHaulpub;

// Drives haulpub's commands through RunHaulpub and judges each run by its exit code, its output
// and the files it leaves. The fixture holds a sample release, a folder for keys and the publish
// folder, which the tests share only within one run. A test makes its key pair with KeyGen before
// it signs, publishes with --sign or reads PublicKey, since those need the files keygen writes.
// Statements are then read back with the signing functions, so the text on disk is tested and not
// just what the command says about it.
signing::SignedStatement StatementAt(const fs::path &path) {
  return signing::ParseSignedStatement(testenv::ReadFile(path));
}

// SetUp prepares the folders and the description but neither keys nor a release, so each test
// decides what stands there before its first command.
class HaulpubSigning : public ::testing::Test {
protected:
  // The keys get a folder of their own under the sample's root, apart from the publish folder that
  // verify and the snapshots look at.
  void SetUp() override {
    keys = sample.Root() / "keys";
    fs::create_directories(keys);
    sample.WriteDescription(sample.Description());
    www = PathUtf8(sample.Www());
  }
  // keygen takes the name without an extension and writes two files: Key() names release.key, the
  // private half, and Key(".pub") the public one.
  std::string Key(const std::string &ext = ".key") const { return PathUtf8(keys / ("release" + ext)); }
  HaulpubOutcome KeyGen() { return RunHaulpub({"keygen", PathUtf8(keys / "release")}); }
  // The options in more go behind the fixed arguments. With none this is an unsigned publish,
  // which some tests need as the contrast to --sign.
  HaulpubOutcome Publish(const std::vector<std::string> &more = {}) {
    std::vector<std::string> args{"publish", PathUtf8(sample.DescriptionFile()), "--app", PathUtf8(sample.App()),
                                  "--out", www};
    args.insert(args.end(), more.begin(), more.end());
    return RunHaulpub(args);
  }
  // The parser takes the line without its newline. The key file must exist, so KeyGen comes first.
  signing::PublicKey PublicKey() const {
    const std::string line = testenv::ReadFile(keys / "release.pub");
    return signing::ParsePublicKeyLine(line.substr(0, line.find('\n')));
  }

  testsupport::SampleRelease sample;
  fs::path keys;
  std::string www;
};

TEST_F(HaulpubSigning, KeygenWritesAKeyPairAndNeverReplacesOne) {
  const HaulpubOutcome r = KeyGen();
  ASSERT_EQ(r.Code, publish::kExitOk) << r.Err;
  const std::string pub = testenv::ReadFile(keys / "release.pub");
  const std::string secret = testenv::ReadFile(keys / "release.key");
  // The public key is one line; the private key stays out of the output.
  EXPECT_EQ(pub.find('\n'), pub.size() - 1);
  // The check above found the first newline at the last position, so cutting one character leaves
  // exactly the key line.
  const signing::PublicKey key = signing::ParsePublicKeyLine(pub.substr(0, pub.size() - 1));
  EXPECT_NE(r.Out.find("key id " + key.Id), std::string::npos) << r.Out;
  const signing::PrivateKey priv = signing::ParsePrivateKeyText(secret);
  // The point derived from the private key must equal the published one; otherwise the two files
  // would not belong together and no signature would verify.
  EXPECT_EQ(priv.Public().Point, key.Point);
  // These 44 characters are cut out of the private key's text by position, so a change to the
  // layout of that file must move the offset too. Neither output stream may contain them.
  const std::string scalar = secret.substr(25, 44);
  EXPECT_EQ(r.Out.find(scalar), std::string::npos);
  EXPECT_EQ(r.Err.find(scalar), std::string::npos);

  // Either file standing there: nothing is written, nothing replaced.
  for (const char *existing : {"release.key", "release.pub"}) {
    // Both files go first, so that each round has just one of them in the way. With the pair still
    // there, a keygen that looked at only one name would pass both rounds.
    fs::remove(keys / "release.key");
    fs::remove(keys / "release.pub");
    testenv::WriteFile(keys / existing, "kept\n");
    const HaulpubOutcome again = KeyGen();
    EXPECT_EQ(again.Code, publish::kExitFailed);
    EXPECT_NE(again.Err.find(std::string(existing) + ": exists; keygen never replaces a key"), std::string::npos)
        << again.Err;
    EXPECT_EQ(testenv::ReadFile(keys / existing), "kept\n");
    // Each exists() counts as 0 or 1. With release.pub standing there the sum is 0 + 1, which
    // shows that the refused run did not leave the missing half behind.
    EXPECT_EQ(fs::exists(keys / "release.key") + fs::exists(keys / "release.pub"), 1);
  }
}

// The serial comes from the statement already beside the document: with none there the first run
// writes 1, and the second finds 1 and writes 2.
TEST_F(HaulpubSigning, SignWritesTheStatementWithAGrowingSerial) {
  ASSERT_EQ(KeyGen().Code, 0);
  const fs::path doc = sample.Root() / "app.xml";
  testenv::WriteFile(doc, "<Application/>\n");
  HaulpubOutcome r = RunHaulpub({"sign", PathUtf8(doc), "--key", Key()});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("signed    app.xml in app.xml.sig: serial 1, signed "), std::string::npos) << r.Out;
  signing::SignedStatement s = StatementAt(sample.Root() / "app.xml.sig");
  EXPECT_EQ(s.Body.Serial, 1u);
  EXPECT_FALSE(s.Body.Expires);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Verification takes the document's bare file name and its exact bytes, newline included, and
  // reports failure by throwing. The time is taken after signing, so that it does not lie before
  // the signing time.
  EXPECT_NO_THROW(signing::VerifyStatement(testenv::ReadFile(sample.Root() / "app.xml.sig"), "app.xml",
                                           "<Application/>\n", {PublicKey()}, now));

  testenv::WriteFile(doc, "<Application>2</Application>\n");
  r = RunHaulpub({"sign", PathUtf8(doc), "--key", Key(), "--expires", "2999-12-31"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  s = StatementAt(sample.Root() / "app.xml.sig");
  EXPECT_EQ(s.Body.Serial, 2u);
  // Fatal on failure, because the next check dereferences the optional.
  ASSERT_TRUE(s.Body.Expires);
  // An expiry day counts to its end: 2999-12-31 becomes the last second of that day in UTC.
  EXPECT_EQ(signing::FormatUtc(*s.Body.Expires), "2999-12-31T23:59:59Z");
  // The hash is that of the second text, so the statement was made anew and not merely given a
  // higher serial.
  EXPECT_EQ(s.Body.Sha256, signing::Sha256Base64("<Application>2</Application>\n"));
  // The name with .haulpub-new must be gone once signing has succeeded.
  EXPECT_FALSE(fs::exists(sample.Root() / "app.xml.sig.haulpub-new"));
}

TEST_F(HaulpubSigning, SignRefusesWhatWouldLeaveWorkstationsWithoutAFloor) {
  ASSERT_EQ(KeyGen().Code, 0);
  const fs::path doc = sample.Root() / "app.xml";
  testenv::WriteFile(doc, "<Application/>\n");
  const fs::path sig = sample.Root() / "app.xml.sig";
  // Each case holds a full command line and a part of the message expected on the error stream.
  // 2001-01-01 is a real day but past; 2030-02-30 has the right shape but names no day, and so
  // gets the same message as 31.12.2030.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"sign", PathUtf8(doc), "--key", Key(".pub")}, "a public key: signing takes the private key"},
      {{"sign", PathUtf8(doc), "--key", PathUtf8(keys / "none.key")}, "no such key file"},
      {{"sign", PathUtf8(doc), "--key", Key(), "--expires", "2001-01-01"}, "that day has passed"},
      {{"sign", PathUtf8(doc), "--key", Key(), "--expires", "2030-02-30"}, "not a date of the form YYYY-MM-DD"},
      {{"sign", PathUtf8(doc), "--key", Key(), "--expires", "31.12.2030"}, "not a date of the form YYYY-MM-DD"},
      {{"sign", PathUtf8(sample.Root() / "none.xml"), "--key", Key()}, "no such document"},
  };
  // The cases share one statement path. They stay independent because each refusal must leave that
  // path empty, which is checked in every round.
  for (const Case &c : cases) {
    const HaulpubOutcome r = RunHaulpub(c.args);
    EXPECT_EQ(r.Code, publish::kExitFailed) << c.error;
    EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(sig)) << c.error;
  }
  // A statement there that cannot be read: its serial, which workstations
  // hold as their floor, is unknown, so nothing is signed over it.
  testenv::WriteFile(sig, "haulo-release-statement 1\ndocument app.xml\n");
  const HaulpubOutcome r = RunHaulpub({"sign", PathUtf8(doc), "--key", Key()});
  EXPECT_EQ(r.Code, publish::kExitFailed);
  EXPECT_NE(r.Err.find("the statement there cannot be read (line 3:"), std::string::npos) << r.Err;
  EXPECT_EQ(testenv::ReadFile(sig), "haulo-release-statement 1\ndocument app.xml\n");
  // Usage errors.
  EXPECT_EQ(RunHaulpub({"sign", PathUtf8(doc)}).Code, publish::kExitUsage);
  // A command line that lacks something required ends with kExitUsage, which scripts can tell from
  // the kExitFailed of a run that was refused.
  EXPECT_EQ(RunHaulpub({"keygen"}).Code, publish::kExitUsage);
  // An expiry belongs to a statement, so publish rejects --expires when --sign is not given.
  EXPECT_EQ(Publish({"--expires", "2999-01-01"}).Code, publish::kExitUsage);
}

// Publishing replaces the folder's content, yet the serial must carry on: the first signed release
// gets 1 and the next one 2, taken from the statement in the folder.
TEST_F(HaulpubSigning, PublishSignsEachReleaseOneSerialAboveThePrevious) {
  ASSERT_EQ(KeyGen().Code, 0);
  HaulpubOutcome r = Publish({"--sign", Key()});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("signed    app.xml in app.xml.sig: serial 1"), std::string::npos) << r.Out;
  const std::string document = testenv::ReadFile(sample.Www() / "app.xml");
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // The document is read back from the folder, so the signature is shown to cover the bytes that a
  // server would hand out.
  EXPECT_EQ(signing::VerifyStatement(testenv::ReadFile(sample.Www() / "app.xml.sig"), "app.xml", document,
                                     {PublicKey()}, now)
                .Body.Serial,
            1u);
  // The statement is no stray file of the folder, and verifies under the key.
  r = RunHaulpub({"verify", www, "--key", Key(".pub")});
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("note: app.xml.sig: serial 1, signed "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("; the signature verifies under " + Key(".pub")), std::string::npos) << r.Out;
  // "named by no entry" is how verify notes a stray file; the statement must not be reported that
  // way, although the document has no entry for it.
  EXPECT_EQ(r.Out.find("named by no entry"), std::string::npos) << r.Out;

  // Changed content gives the second release a document of its own, so the hash compared below
  // cannot be left over from the first.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  r = Publish({"--sign", Key(), "--expires", "2999-12-31"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const signing::SignedStatement second = StatementAt(sample.Www() / "app.xml.sig");
  EXPECT_EQ(second.Body.Serial, 2u);
  EXPECT_EQ(signing::FormatUtc(*second.Body.Expires), "2999-12-31T23:59:59Z");
  EXPECT_EQ(second.Body.Sha256, signing::Sha256Base64(testenv::ReadFile(sample.Www() / "app.xml")));

  // Unsigned after signed: refused, the signed release stays as it was.
  const auto before = testsupport::SampleRelease::Snapshot(sample.Www());
  // No --sign this time. The snapshot taken before it is what the folder must still equal after
  // the refusal.
  r = Publish();
  EXPECT_EQ(r.Code, publish::kExitFailed);
  EXPECT_NE(r.Err.find("app.xml.sig: the release in " + www + " is signed; publish the next one with --sign NAME.key"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(testsupport::SampleRelease::Snapshot(sample.Www()), before);
  // Nothing may be left beside the publish folder either, neither by the two finished runs nor by
  // the refused one.
  EXPECT_TRUE(sample.Strays().empty());
}

// Without --key an unsigned folder passes; with --key the statement becomes required. The test
// goes from unsigned to signed to damaged, and each step builds on the folder the last one left.
TEST_F(HaulpubSigning, VerifyChecksAStatementAndWithAKeyRequiresIt) {
  ASSERT_EQ(KeyGen().Code, 0);
  ASSERT_EQ(Publish().Code, 0);
  HaulpubOutcome r = RunHaulpub({"verify", www});
  EXPECT_EQ(r.Code, 0) << r.Out;
  r = RunHaulpub({"verify", www, "--key", Key(".pub")});
  EXPECT_EQ(r.Code, publish::kExitFailed);
  EXPECT_NE(r.Out.find("app.xml.sig: no statement beside the document; workstations that trust keys refuse it (error 6010)"),
            std::string::npos)
      << r.Out;

  // Going from unsigned to signed is allowed in the same folder; only the way back is refused.
  ASSERT_EQ(Publish({"--sign", Key()}).Code, 0);
  // Another key's file: the signature is not one of its keys'.
  const fs::path other = keys / "other";
  // A second pair under another name in the same folder does not collide with the first. The
  // release is not signed with it, so verify must reject the signature under its public key.
  ASSERT_EQ(RunHaulpub({"keygen", PathUtf8(other)}).Code, 0);
  r = RunHaulpub({"verify", www, "--key", PathUtf8(other) + ".pub"});
  EXPECT_EQ(r.Code, publish::kExitFailed);
  EXPECT_NE(r.Out.find("app.xml.sig: the statement is signed by a key that is not trusted"), std::string::npos) << r.Out;
  // Both keys in one file, as trusted.pub during a change of key.
  testenv::WriteFile(keys / "both.pub",
                     testenv::ReadFile(PathUtf8(other) + ".pub") + testenv::ReadFile(keys / "release.pub"));
  // The key that signed stands second in this file. Verification passes only if it goes on past
  // the first key, which does not match.
  EXPECT_EQ(RunHaulpub({"verify", www, "--key", PathUtf8(keys / "both.pub")}).Code, 0);

  // The document changed after signing: refused with or without a key.
  std::string document = testenv::ReadFile(sample.Www() / "app.xml");
  // One letter changes and the length stays 6, so only the hash can tell the difference and not
  // the size.
  document.replace(document.find("Always"), 6, "Alwayz");
  testenv::WriteFile(sample.Www() / "app.xml", document);
  // The hash comparison needs no key, so both command lines must find the same problem.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"verify", www}, std::vector<std::string>{"verify", www, "--key", Key(".pub")}}) {
    r = RunHaulpub(args);
    EXPECT_EQ(r.Code, publish::kExitFailed);
    EXPECT_NE(r.Out.find("app.xml.sig: the document does not match the statement's SHA-256"), std::string::npos)
        << r.Out;
  }
  // A statement that is none.
  testenv::WriteFile(sample.Www() / "app.xml.sig", "signed, honestly\n");
  r = RunHaulpub({"verify", www});
  EXPECT_NE(r.Out.find("app.xml.sig: the statement is malformed (line 1: expected"), std::string::npos) << r.Out;
  // A key file that is no key file.
  r = RunHaulpub({"verify", www, "--key", Key()});
  EXPECT_EQ(r.Code, publish::kExitFailed);
  // The wrong kind of key is an error of the call and goes to the error stream, whereas problems
  // of the folder are listed in the normal output.
  EXPECT_NE(r.Err.find("a private key; verify takes the public key"), std::string::npos) << r.Err;
}

} // namespace

namespace {

// Needs neither keys nor a release. The texts are compared literally, so a change to a command's
// syntax must be made here as well.
TEST(HaulpubSigningHelp, HelpNamesTheSigningCommandsAndOptions) {
  const testsupport::HaulpubOutcome r = testsupport::RunHaulpub({"--help"});
  for (const char *word : {"haulpub keygen NAME", "haulpub sign DOCUMENT --key NAME.key [--expires YYYY-MM-DD]",
                           "[--sign NAME.key [--expires YYYY-MM-DD]]", "[--key NAME.pub]", "trusted.pub"})
    EXPECT_NE(r.Out.find(word), std::string::npos) << word;
}

} // namespace
