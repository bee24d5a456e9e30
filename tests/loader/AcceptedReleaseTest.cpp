// The record of accepted serials: one per document address however it is
// spelled, private to the user, refused when it cannot be read.
#include "loader/SignedDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "loader/EAppExceptionU.h"
#include "support/FolderProbe.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

TEST(AcceptedReleaseKey, SpellingsOfOneAddressShareOneKey) {
  const std::string key = "apps.example/sample/app.xml";
  // The scheme is not part of the key, and a port is dropped when it is the default of its scheme,
  // 443 for https and 80 for http. Letter case, user name, query, fragment, dot segments and
  // needless escapes vanish too: %73 is "s" and %2E is ".".
  for (const char *url : {"https://apps.example/sample/app.xml", "http://apps.example/sample/app.xml",
                          "HTTPS://Apps.Example/Sample/APP.XML", "https://apps.example:443/sample/app.xml",
                          "http://apps.example:80/sample/app.xml", "https://user:pw@apps.example/sample/app.xml",
                          "https://apps.example./sample/app.xml", "https://apps.example//sample//app.xml",
                          "https://apps.example/./sample/./app.xml", "https://apps.example/other/../sample/app.xml",
                          "https://apps.example/sample/app.xml?x=1", "https://apps.example/sample/app.xml#top",
                          "https://apps.example/%73ample/app%2Exml", "https://apps.example\\sample\\app.xml",
                          "https://apps.example/../sample/app.xml"})
    EXPECT_EQ(AcceptedReleaseKey(url), key) << url;
  // Other servers, ports, paths and documents have records of their own.
  for (const char *url : {"https://apps.example:8443/sample/app.xml", "https://apps.example/sample2/app.xml",
                          "https://apps.example/sample/app2.xml", "https://other.example/sample/app.xml",
                          "https://apps.example/sample%2Fapp.xml"})
    EXPECT_NE(AcceptedReleaseKey(url), key) << url;
  // An escaped slash stays escaped and only its hex letter is lowered. Decoding it would merge
  // this one-segment path with the two-segment sample/app.xml.
  EXPECT_EQ(AcceptedReleaseKey("https://apps.example/sample%2Fapp.xml"), "apps.example/sample%2fapp.xml");
  // The trailing slash names a folder, not the document, and is dropped as
  // an empty segment: the same key, which errs on the safe side.
  EXPECT_EQ(AcceptedReleaseKey("https://apps.example/sample/app.xml/"), key);
}

// Sends the local application data folder to a temporary directory, so that records are written
// there and not in the real user's profile.
class AcceptedReleaseRecord : public ::testing::Test {
protected:
  void SetUp() override {
    // The callback reads dir through this. Members are destroyed in reverse order, so probe has to
    // stay declared after dir to go first.
    probe = std::make_unique<testsupport::FolderProbe>(
        [this](int32_t id) { return id == csidl::LocalAppData ? PathUtf8(dir.Path()) : std::string(); });
  }
  testenv::TempDir dir;
  std::unique_ptr<testsupport::FolderProbe> probe;
  const std::string url = "https://apps.example/sample/app.xml";
};

TEST_F(AcceptedReleaseRecord, WrittenAndReadBackUnderTheUsersData) {
  // A record that was never written is an empty result, not an error; the 6010 cases below all
  // have a file or lack the folder.
  EXPECT_FALSE(ReadAcceptedRelease(url).has_value());
  const std::string hash = "sCydE5AsoMrHu56Kx23zyX2slwgbTkNJ1xDqJlxOxMo=";
  WriteAcceptedRelease(url, {42, hash});
  const fs::path file = Utf8Path(AcceptedReleasePath(url));
  EXPECT_EQ(file.parent_path(), dir.Path() / "ZOV" / "Hauler" / "Releases");
  // The whole text is compared, so a change of field order, line ends or the version in the first
  // line fails here.
  EXPECT_EQ(testenv::ReadFile(file),
            "haulo-accepted-release 1\naddress apps.example/sample/app.xml\nserial 42\nsha256 " + hash + "\n");
  // Read back under another scheme, host case and a "." segment, which proves that the lookup goes
  // by the key and not by the address as typed.
  const auto back = ReadAcceptedRelease("http://APPS.example/sample/./app.xml");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Serial, 42u);
  EXPECT_EQ(back->Sha256, hash);
  EXPECT_FALSE(ReadAcceptedRelease("https://apps.example/other/app.xml").has_value());
#ifndef _WIN32
  // Owner read and write for the file, owner only for its folder; no bit for group or others may
  // be set.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST_F(AcceptedReleaseRecord, ARecordThatCannotBeReadIs6010) {
  WriteAcceptedRelease(url, {7, "sCydE5AsoMrHu56Kx23zyX2slwgbTkNJ1xDqJlxOxMo="});
  const fs::path file = Utf8Path(AcceptedReleasePath(url));
  const std::string good = testenv::ReadFile(file);
  // Each text breaks one rule: empty, last line end cut off, text after the end, another
  // document's address, a leading zero, serial 0, a serial of 22 digits where 64 bits hold at most
  // 20, and a file far longer than any record.
  const std::string damaged[] = {
      "",
      good.substr(0, good.size() - 1),
      good + "more\n",
      "haulo-accepted-release 1\naddress apps.example/other/app.xml\nserial 7\nsha256 "
      "sCydE5AsoMrHu56Kx23zyX2slwgbTkNJ1xDqJlxOxMo=\n",
      "haulo-accepted-release 1\naddress apps.example/sample/app.xml\nserial 07\nsha256 "
      "sCydE5AsoMrHu56Kx23zyX2slwgbTkNJ1xDqJlxOxMo=\n",
      "haulo-accepted-release 1\naddress apps.example/sample/app.xml\nserial 0\nsha256 "
      "sCydE5AsoMrHu56Kx23zyX2slwgbTkNJ1xDqJlxOxMo=\n",
      "haulo-accepted-release 1\naddress apps.example/sample/app.xml\nserial 1234567890123456789012\nsha256 "
      "sCydE5AsoMrHu56Kx23zyX2slwgbTkNJ1xDqJlxOxMo=\n",
      std::string(5000, 'x'),
  };
  for (const std::string &text : damaged) {
    testenv::WriteFile(file, text);
    try {
      ReadAcceptedRelease(url);
      // Reached only when the damaged text was accepted. The failure is not fatal, so the
      // remaining texts are still tried.
      ADD_FAILURE() << text;
    } catch (const EAppException &e) {
      EXPECT_EQ(e.ErrorCode(), 6010);
      // The message has to name the file, so that the user can find the record that blocks the
      // run.
      EXPECT_NE(e.Message().find(PathUtf8(file)), std::string::npos) << e.Message();
    }
  }
}

TEST(AcceptedReleaseRecordPlace, NoUserDataFolderIs6010) {
  // An empty path for every folder id means there is no place to look. That must raise the error
  // and not pass for a document without a record.
  const testsupport::FolderProbe probe([](int32_t) { return std::string(); });
  try {
    ReadAcceptedRelease("https://apps.example/sample/app.xml");
    ADD_FAILURE();
  } catch (const EAppException &e) {
    EXPECT_EQ(e.ErrorCode(), 6010);
  }
}

} // namespace
