// The check of a release folder: one line per problem, each kind of damage found.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/TextUtf.h"
#include "publish/Publisher.h"
#include "publish/ReleaseVersion.h"
#include "publish/Verifier.h"
#include "support/ConfigDocument.h"
#include "support/Hex.h"
#include "support/ReleaseFixture.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;
using namespace publish;

namespace {

// Publishes a small release, damages it in one way at a time and compares the lines VerifyRelease
// returns with the expected text. SetUp leaves a good release in the folder; a test then changes
// files directly or edits the document through Rewrite, and Verify reads the folder again. Where
// several damages run in one test, the folder is deleted and published anew after each, so that no
// case sees the damage of the one before. Problems and notes are separate lists: only the former
// mean that the release is bad.
class Verifying : public testsupport::FixedRootsTest {
protected:
  // The description must be on disk before PublishRelease reads it. Tests start from a published
  // folder and not from an empty one.
  void SetUp() override {
    sample.WriteDescription(sample.Description());
    PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  }
  VerifyResult Verify() { return VerifyRelease({PathUtf8(sample.Www()), "", "", {}}); }
  std::string Document() const { return testenv::ReadFile(sample.Www() / "app.xml"); }
  // Replaces the first occurrence only, so the text to find must be long enough to hit the
  // intended entry. If it is missing the test fails here, which catches edits that no longer fit
  // the document. Hashes are not adjusted; a caller that needs them right must do so.
  void Rewrite(const std::string &from, const std::string &to) {
    std::string doc = Document();
    const size_t at = doc.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    doc.replace(at, from.size(), to);
    testenv::WriteFile(sample.Www() / "app.xml", doc);
  }
  // Every problem ends with a newline, so an empty string means no problem at all. The same text
  // serves as the failure message.
  static std::string All(const VerifyResult &r) {
    std::string text;
    for (const auto &p : r.Problems) text += p + "\n";
    return text;
  }
  testsupport::SampleRelease sample;
};

TEST_F(Verifying, AFreshReleaseHasNoProblem) {
  const VerifyResult r = Verify();
  EXPECT_EQ(All(r), "");
  // The counts show that the empty problem list comes from files that were looked at and not from
  // a check that skipped them.
  EXPECT_EQ(r.Files, 4u);
  EXPECT_EQ(r.Archives, 2u);
  EXPECT_TRUE(r.Notes.empty());
}

// One changed file breaks two statements of the document: the Hash of its own entry and the
// AppSize of the whole release. The order of the two lines is part of the check.
TEST_F(Verifying, AChangedFileFailsItsHashAndAppSize) {
  testenv::WriteFile(sample.Www() / "doc/readme.txt", "tampered\n");
  const VerifyResult r = Verify();
  ASSERT_EQ(r.Problems.size(), 2u) << All(r);
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
  // rest of the line varies with the hashes.
  EXPECT_EQ(r.Problems[0].rfind("doc/readme.txt: the Hash does not match the file (document ", 0), 0u) << r.Problems[0];
  EXPECT_NE(r.Problems[0].find(Sha256Base64("tampered\n")), std::string::npos);
  EXPECT_EQ(r.Problems[1].rfind("app.xml: AppSize is ", 0), 0u) << r.Problems[1];
}

TEST_F(Verifying, EachKindOfDamageIsOneLine) {
  // The self-update archive is named after the downloader program, so paths and expected texts are
  // built from that name and not written out.
  const std::string self = "selfupdate/" + path::Stem(testsupport::DownloaderProgramName()) + ".zip";
  struct Case {
    const char *name;
    // Runs inside the loop and not when the table is built, so hashes computed in it are those of
    // the release standing there at that moment.
    std::function<void()> damage;
    std::string expected;
  };
  // The number after app.xml is the line of the document, so a change to the sample's layout
  // shifts it. For the wrong AppSize a 1 is put before the existing digits: 500 would become 1500,
  // and the expected text "AppSize is 1" matches the start of that.
  const Case cases[] = {
      {"a missing file", [&] { fs::remove(sample.Www() / self); },
       self + ": the address names no file of the folder"},
      {"a damaged archive",
       [&] {
         std::string zip = testenv::ReadFile(sample.Www() / "app.zip");
         // Flipping this bit turns the S (0x53) into s (0x73). The length stays the same and the
         // archive's structure intact, so it is the CRC-32 check that fails.
         zip[zip.find("Sample application") ] ^= 0x20;
         testenv::WriteFile(sample.Www() / "app.zip", zip);
       },
       "app.zip: the archive cannot be read: ZIP entry fails its CRC-32 check"},
      {"no Hash",
       [&] {
         // Several entries have a Hash, and Rewrite takes the first match. Computing the archive's
         // own hash makes the search text point to its entry.
         const std::string hash = Sha256Base64(testenv::ReadFile(sample.Www() / "app.zip"));
         Rewrite("<Hash>" + hash + "</Hash>", "<Hash></Hash>");
       },
       "app.xml:12: no Hash: the downloader installs the file without checking it"},
      {"a wrong AppSize", [&] { Rewrite("<Key>AppSize</Key><Value>", "<Key>AppSize</Key><Value>1"); },
       "app.xml: AppSize is 1"},
      {"AppSize missing", [&] { Rewrite("<Key>AppSize</Key>", "<Key>Size</Key>"); }, "app.xml: no AppSize setting: "},
      {"a local path that leaves", [&] { Rewrite("<LocalPath>doc\\readme.txt", "<LocalPath>..\\readme.txt"); },
       "app.xml:13: LocalPath ..\\readme.txt does not stay in AppFolder: the path leaves its folder"},
      {"a local path twice", [&] { Rewrite("<LocalPath>doc\\readme.txt", "<LocalPath>app.zip"); },
       "app.xml:13: LocalPath app.zip is also the local path of the entry (line 12)"},
      {"an address outside the folder", [&] { Rewrite("<URL>doc/readme.txt", "<URL>../readme.txt"); },
       "../readme.txt: the path leaves its folder"},
      {"a self-update that is no archive", [&] { Rewrite("<UnzipMode>1</UnzipMode><Hash>" + Sha256Base64(testenv::ReadFile(sample.Www() / self)), "<UnzipMode>0</UnzipMode><Hash>" + Sha256Base64(testenv::ReadFile(sample.Www() / self))); },
       "app.xml:15: a self-update entry without UnzipMode is never staged"},
      {"a self-update of another program",
       [&] { Rewrite("<LocalPath>" + path::Stem(testsupport::DownloaderProgramName()) + ".zip", "<LocalPath>hostname.zip"); },
       "app.xml:15: LocalPath hostname.zip names neither program a self-update may carry"},
      {"a splash picture in a folder", [&] { Rewrite("<Value>splash.bmp", "<Value>img/splash.bmp"); },
       "app.xml:10: ImageURL img/splash.bmp: the downloader keeps the splash picture"},
      {"a missing splash picture", [&] { fs::remove(sample.Www() / "splash.bmp"); },
       "splash.bmp: the address names no file of the folder"},
      {"a document that is no XML", [&] { testenv::WriteFile(sample.Www() / "app.xml", "<Application><Files>"); },
       "app.xml: the downloader cannot read it: "},
      {"a value with markup", [&] { Rewrite("<Value>Sample.exe</Value>", "<Value>Sample<b/>.exe</Value>"); },
       "app.xml:4: <Value> holds more than one text (markup or a comment beside it): the downloader refuses the whole "
       "document (要素 \"Value\" に単一のテキスト ノードが含まれていません)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    const VerifyResult r = Verify();
    // Looks for the line among all problems instead of demanding a single one, because one damage
    // can have further effects: the flipped byte in the archive breaks its Hash as well.
    EXPECT_NE(All(r).find(c.expected), std::string::npos) << "expected: " << c.expected << "\ngot:\n" << All(r);
    // Put the release back for the next case.
    fs::remove_all(sample.Www());
    PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
    // Stops the test if the restored release is not free of problems; later cases would otherwise
    // be blamed for leftovers.
    ASSERT_EQ(All(Verify()), "");
  }
}

TEST_F(Verifying, AnArchiveWithVersionChecksNeedsItsStamp) {
  // An archive without a stamp, listed with a version check.
  testenv::WriteFile(sample.Www() / "plain.zip", testzip::MakeFiles({{"a.txt", "a\n"}}));
  std::string doc = Document();
  // The entry gives the archive's true Hash, so that check passes and the missing stamp is still
  // reported. The stamp's name follows from the archive's: plain.zip needs plain.VER.
  const std::string entry = "<Files><URL>plain.zip</URL><LocalPath>plain.zip</LocalPath><UpdateOnly>1</UpdateOnly>"
                            "<UnzipMode>1</UnzipMode><Hash>" +
                            Sha256Base64(testenv::ReadFile(sample.Www() / "plain.zip")) +
                            "</Hash><VerCheck><CheckFile>x.ini</CheckFile><Section>INFO</Section><Entry>Version</Entry>"
                            "<VerUpdate>true</VerUpdate></VerCheck></Files>\n";
  // Inserted before the closing tag, so the new entry stays inside the root element and the
  // document remains readable.
  doc.insert(doc.find("</Application>"), entry);
  testenv::WriteFile(sample.Www() / "app.xml", doc);
  const VerifyResult r = Verify();
  EXPECT_NE(All(r).find("plain.zip: the archive has version checks but no version stamp plain.VER at its root"),
            std::string::npos)
      << All(r);
}

// The archive as the downloader reads it: the names of the local headers,
// decoded as UTF-8, held to the expander's own rule.
TEST_F(Verifying, ArchiveEntriesAreJudgedAsTheDownloaderReadsThem) {
  // A proper stamp goes into every archive built below, so that a missing one is not among the
  // problems.
  const std::string stamp = StampBytes("2019年04月版B");
  struct Case {
    const char *name;
    std::vector<testzip::Entry> entries;
    std::string expected;
  };
  // The first name goes into the local header, the second into the central directory.
  // entry("lib/other.dll", "lib/core.dll") thus makes an archive whose directory lists core.dll
  // while the header says other.dll.
  auto entry = [](const std::string &name, std::optional<std::string> central = std::nullopt) {
    testzip::Entry e;
    e.Name = name;
    e.Data = "data\n";
    e.CentralName = central;
    return e;
  };
  // Some expected texts leave out the common beginning of the message and keep the part about the
  // name. In the last case the single byte E9 is not valid UTF-8; it is decoded as the replacement
  // character, whose UTF-8 bytes are EF BF BD.
  const Case cases[] = {
      {"a local name that climbs under a harmless one", {entry("../evil.txt", "Sample.exe")},
       "app.zip: the downloader cannot expand the archive (error 6006): the entry ../evil.txt leaves its folder"},
      {"a device name with an extension", {entry("lib/COM0.txt")},
       "app.zip: the downloader cannot expand the archive (error 6006): the entry lib/COM0.txt holds a name the "
       "downloader refuses on every target (\"COM0.txt\""},
      {"a console device", {entry("CONIN$")}, "the entry CONIN$ holds a name the downloader refuses"},
      {"a device name before a blank", {entry("CON .txt")}, "the entry CON .txt holds a name the downloader refuses"},
      {"a line break", {entry("a\nb.txt")}, "the entry \"a\\nb.txt\" holds a name the downloader refuses"},
      {"another name in the directory", {entry("lib/other.dll", "lib/core.dll")},
       "app.zip: the archive's entry lib/core.dll is named lib/other.dll in its local header, which the downloader "
       "goes by"},
      {"a name that is not UTF-8", {entry("caf\xe9.txt")},
       "app.zip: the archive's entry \"caf\\xE9.txt\" is not UTF-8: the downloader installs it as caf\xef\xbf\xbd.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<testzip::Entry> entries = c.entries;
    testzip::Entry version;
    version.Name = "app.VER";
    version.Data = stamp;
    entries.insert(entries.begin(), version);
    // Must be read before the archive is overwritten: the document still holds the old hash, and
    // Rewrite finds the element by it.
    const std::string old = Sha256Base64(testenv::ReadFile(sample.Www() / "app.zip"));
    const std::string zip = testzip::Make(entries);
    testenv::WriteFile(sample.Www() / "app.zip", zip);
    // With the Hash matching the new archive, the problem looked for must come from its entry
    // names and not from a changed file.
    Rewrite("<Hash>" + old + "</Hash>", "<Hash>" + Sha256Base64(zip) + "</Hash>");
    const VerifyResult r = Verify();
    EXPECT_NE(All(r).find(c.expected), std::string::npos) << "expected: " << c.expected << "\ngot:\n" << All(r);
    fs::remove_all(sample.Www());
    // Restores the good app.zip and a document with its hash, which the next round reads as the
    // old one.
    PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  }
}

// A file without an entry does not break the release, so it must appear in the notes and leave the
// problems empty.
TEST_F(Verifying, FilesNoEntryNamesAreNoted) {
  testenv::WriteFile(sample.Www() / "stray.txt", "left here\n");
  const VerifyResult r = Verify();
  EXPECT_TRUE(r.Problems.empty()) << All(r);
  ASSERT_EQ(r.Notes.size(), 1u);
  EXPECT_EQ(r.Notes[0], "stray.txt: in the folder but named by no entry");
}

TEST_F(Verifying, TheRecordNamesTheDocumentOnlyByAFileNameOfTheFolder) {
  EXPECT_EQ(ReleaseDocumentName(PathUtf8(sample.Www())), "app.xml");
  // A name with a folder, a drive or nothing in it is not accepted, and the answer falls back to
  // app.xml. That holds for sub/app.xml too, although its last part is the usual name.
  for (const char *name : {"../outside.xml", "sub/app.xml", "C:\\x.xml", ""}) {
    testenv::WriteFile(sample.Www() / ".haulpub", std::string("haulpub release folder\ndocument ") + name + "\n");
    EXPECT_EQ(ReleaseDocumentName(PathUtf8(sample.Www())), "app.xml") << name;
  }
  testenv::WriteFile(sample.Www() / ".haulpub", "haulpub release folder\ndocument sample.xml\n");
  // The counterpart: a plain file name in the record is taken, so app.xml above was a fallback and
  // not a fixed answer.
  EXPECT_EQ(ReleaseDocumentName(PathUtf8(sample.Www())), "sample.xml");
}

// Without the document there are no entries to check, so the result is one line and not a list of
// follow-up problems.
TEST_F(Verifying, AFolderWithoutItsDocumentIsOneProblem) {
  fs::remove(sample.Www() / "app.xml");
  const VerifyResult r = Verify();
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_EQ(r.Problems[0].rfind("app.xml: no such file in ", 0), 0u) << r.Problems[0];
}

} // namespace
