// Links in a release folder that lead out of it: verify names each one and
// reads nothing through it, and dry-run judges nothing through it. A web
// server follows such links and serves what they name, so a link out is a
// problem of the folder, whatever the file it names holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "publish/DryRun.h"
#include "publish/Publisher.h"
#include "publish/Verifier.h"
#include "support/ConfigDocument.h"
#include "support/ReleaseFixture.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;
using namespace publish;

namespace {

class ReleaseLinks : public testsupport::FixedRootsTest {
protected:
  void SetUp() override {
    sample.WriteDescription(sample.Description());
    PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
    fs::create_directories(Outside());
    testenv::WriteFile(Outside() / "secret.txt", "not a file of the release\n");
  }
  fs::path Www() const { return sample.Www(); }
  fs::path Outside() const { return sample.Root() / "outside"; }
  VerifyResult Verify() { return VerifyRelease({PathUtf8(Www()), "", "", {}}); }
  static std::string All(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
  }
  static bool Has(const std::vector<std::string> &lines, const std::string &text) {
    return All(lines).find(text) != std::string::npos;
  }
  testsupport::SampleRelease sample;
};

TEST_F(ReleaseLinks, AFileThatIsALinkOutIsAProblemAndIsNotRead) {
  fs::remove(Www() / "doc" / "readme.txt");
  fs::create_symlink(Outside() / "secret.txt", Www() / "doc" / "readme.txt");
  const VerifyResult r = Verify();
  EXPECT_TRUE(Has(r.Problems, "doc/readme.txt: a link that leads out of the release folder (to " +
                                  PathUtf8(Outside() / "secret.txt") + "): a web server would serve what it names"))
      << All(r.Problems);
  EXPECT_TRUE(Has(r.Problems, "doc/readme.txt: the address names doc/readme.txt, which leads out of the release "
                              "folder through a link; not read"))
      << All(r.Problems);
  // Read, the other bytes would have failed the Hash.
  EXPECT_FALSE(Has(r.Problems, "the Hash does not match")) << All(r.Problems);

  // A link that leads nowhere is refused as well: it may lead anywhere tomorrow.
  fs::remove(Www() / "doc" / "readme.txt");
  fs::create_symlink(Outside() / "missing.txt", Www() / "doc" / "readme.txt");
  EXPECT_TRUE(Has(Verify().Problems, "doc/readme.txt: a link that leads out of the release folder"));
}

TEST_F(ReleaseLinks, AFolderThatIsALinkOutIsAProblemAndNothingIsReadThroughIt) {
  fs::rename(Www() / "doc", Outside() / "doc");
  testenv::WriteFile(Outside() / "doc" / "readme.txt", "changed outside\n");
  fs::create_directory_symlink(Outside() / "doc", Www() / "doc");
  const VerifyResult r = Verify();
  EXPECT_TRUE(Has(r.Problems, "doc: a link that leads out of the release folder (to " + PathUtf8(Outside() / "doc")))
      << All(r.Problems);
  EXPECT_TRUE(Has(r.Problems, "doc/readme.txt: the address names doc/readme.txt, which leads out")) << All(r.Problems);
  EXPECT_FALSE(Has(r.Problems, "the Hash does not match")) << All(r.Problems);

  DryRunOptions o;
  o.Folder = PathUtf8(Www());
  o.Installed = PathUtf8(sample.Root() / "installed");
  const DryRunResult plan = PlanClientRun(o);
  EXPECT_TRUE(Has(plan.Lines, "warn   doc/readme.txt  the server's copy doc/readme.txt leads out of the release "
                              "folder through a link; not read, not judged"))
      << All(plan.Lines);
}

TEST_F(ReleaseLinks, TheDocumentAndTheRecordAreNotReadThroughALink) {
  fs::rename(Www() / "app.xml", Outside() / "app.xml");
  fs::create_symlink(Outside() / "app.xml", Www() / "app.xml");
  VerifyResult r = Verify();
  EXPECT_TRUE(Has(r.Problems, "app.xml: leads out of the release folder through a link; not read")) << All(r.Problems);
  EXPECT_EQ(r.Files, 0u);
  DryRunOptions o;
  o.Folder = PathUtf8(Www());
  EXPECT_THROW(PlanClientRun(o), Exception);

  // A record beside the folder would name the document: not read through a link.
  testenv::WriteFile(Outside() / "record", "haulpub release folder\ndocument other.xml\n");
  fs::remove(Www() / ".haulpub");
  fs::create_symlink(Outside() / "record", Www() / ".haulpub");
  EXPECT_EQ(ReleaseDocumentName(PathUtf8(Www())), "app.xml");
}

TEST_F(ReleaseLinks, LinksThatStayInsideTheFolderAreFollowed) {
  fs::rename(Www() / "doc" / "readme.txt", Www() / "readme-copy.txt");
  fs::create_symlink("../readme-copy.txt", Www() / "doc" / "readme.txt");
  const VerifyResult r = Verify();
  EXPECT_TRUE(r.Problems.empty()) << All(r.Problems);
}

// The expander refuses an entry that would lead out of the application
// folder through a link already standing there; dry-run tells so.
TEST_F(ReleaseLinks, DryRunForetellsAnEntryThatWouldLeaveThroughAnInstalledLink) {
  const fs::path installed = sample.Root() / "installed";
  fs::create_directories(installed);
  fs::create_directory_symlink(Outside(), installed / "lib");
  DryRunOptions o;
  o.Folder = PathUtf8(Www());
  o.Installed = PathUtf8(installed);
  const DryRunResult plan = PlanClientRun(o);
  EXPECT_TRUE(Has(plan.Lines, "fail   app.zip  the downloader cannot expand the archive: the entry lib/core.dll leads "
                              "out of " + PathUtf8(installed) + " through a link that stands there"))
      << All(plan.Lines);
}

} // namespace
