// trusted.pub beside the program: read when it is there, an error when it
// cannot be, and never a target that a release may write, however a path
// spells it.
#include "transfer/TrustedKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/TextUtf.h"
#include "loader/EAppExceptionU.h"
#include "support/FolderProbe.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Shared set-up for these tests: a temporary tree with the folders programs, programs/sub and
// other, and a probe that makes programs/Haulkit.exe stand for the running program. The key file's
// place follows from that path, so no real installation is touched.
class TrustedKeys : public ::testing::Test {
protected:
  // The folders are made before any path is tried: on Linux a path such as sub/../trusted.pub
  // resolves only if sub exists.
  void SetUp() override {
    programs = dir.Path() / "programs";
    fs::create_directories(programs / "sub");
    fs::create_directories(dir.Path() / "other");
    probe = std::make_unique<testsupport::FolderProbe>(nullptr, PathUtf8(programs / "Haulkit.exe"));
  }
  std::string At(const fs::path &p) const { return PathUtf8(p); }

  // Declared first and so destroyed last: the probe is gone before the folder its path lies in.
  testenv::TempDir dir;
  fs::path programs;
  std::unique_ptr<testsupport::FolderProbe> probe;
};

TEST_F(TrustedKeys, NoFileMeansNoKeysAndAFileIsReadWhole) {
  EXPECT_EQ(TrustedKeysPath(), At(programs / "trusted.pub"));
  EXPECT_FALSE(LoadTrustedKeys().has_value());
  const std::string line = testenv::ReadFile(testenv::Fixture("signing/rfc6979.pub"));
  // The line with # is skipped, so one key from each fixture gives the two entries expected below,
  // in file order.
  testenv::WriteFile(programs / "trusted.pub", "# ours\n" + line + testenv::ReadFile(testenv::Fixture("signing/other.pub")));
  const auto keys = LoadTrustedKeys();
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].Id, "b18b86ce1389e46d");
  // An empty list is for the caller to refuse: no document passes it.
  testenv::WriteFile(programs / "trusted.pub", "# none yet\n");
  // A file with comments only gives a value that holds an empty list, while an absent file gives
  // no value at all. Callers can tell the two apart.
  EXPECT_TRUE(LoadTrustedKeys()->empty());
}

TEST_F(TrustedKeys, AFileThatIsNoKeyFileIs6010) {
  const std::string line = testenv::ReadFile(testenv::Fixture("signing/rfc6979.pub"));
  // One bad line after a good key spoils the whole file. The last text is one byte over the limit
  // and nothing but #, which would pass as a comment, so its size is the only ground to refuse it.
  for (const std::string &text : {line + "garbage\n", std::string("haulo-ecdsa-p256 AAAA 0000000000000000\n"),
                                  std::string(signing::kMaxTrustedKeysSize + 1, '#')}) {
    testenv::WriteFile(programs / "trusted.pub", text);
    try {
      LoadTrustedKeys();
      ADD_FAILURE() << text.substr(0, 40);
    } catch (const EAppException &e) {
      EXPECT_EQ(e.ErrorCode(), 6010);
      EXPECT_NE(e.Message().find(At(programs / "trusted.pub")), std::string::npos) << e.Message();
    }
  }
  // A folder in its place is no file of keys either.
  fs::remove(programs / "trusted.pub");
  fs::create_directories(programs / "trusted.pub");
  EXPECT_THROW(LoadTrustedKeys(), EAppException);
}

TEST_F(TrustedKeys, EveryPathToTheKeysIsRefusedAndNoOtherIs) {
  const std::string windowsOnly[] = {"TRUSTED.PUB", "Trusted.Pub", "trusted.pub.", "trusted.pub. . ",
                                     "trusted.pub::$DATA", "trusted.pub:stream"};
  // These differ as text but lead to the same file. It does not exist in this test, so the answer
  // cannot depend on finding it on disk.
  const fs::path refused[] = {programs / "trusted.pub", programs / "sub" / ".." / "trusted.pub",
                              programs / "." / "trusted.pub", dir.Path() / "other" / ".." / "programs" / "trusted.pub"};
  for (const fs::path &p : refused) {
    EXPECT_TRUE(IsTrustedKeysFile(At(p))) << At(p);
    try {
      RefuseTrustedKeysTarget(At(p));
      ADD_FAILURE() << At(p);
    } catch (const EAppException &e) {
      EXPECT_EQ(e.ErrorCode(), 6010);
      // rfind from position 0 matches only at the start: the message has to begin with this
      // sentence.
      EXPECT_EQ(e.Message().rfind("この更新は、信頼する鍵のファイル trusted.pub を書き換えようとしています。", 0), 0u);
    }
  }
  // Windows ignores case and trailing dots or spaces, and reads a colon as a stream of the same
  // file. Elsewhere each spelling names a different file, so the expected answer turns on the
  // platform.
  for (const std::string &name : windowsOnly)
    EXPECT_EQ(IsTrustedKeysFile(At(programs / Utf8Path(name))), testsupport::OnWindows()) << name;
  // Near misses: the name must match whole, and the folder must be the program's own, so
  // trusted.pub in sub or other stays writable.
  const fs::path allowed[] = {programs / "trusted.pub.tmp", programs / "trusted.pubx", programs / "sub" / "trusted.pub",
                              dir.Path() / "other" / "trusted.pub", programs / "Haulkit.exe", programs / "trusted__.pub"};
  for (const fs::path &p : allowed) {
    EXPECT_FALSE(IsTrustedKeysFile(At(p))) << At(p);
    EXPECT_NO_THROW(RefuseTrustedKeysTarget(At(p)));
  }
}

#ifndef _WIN32
TEST_F(TrustedKeys, AFolderLinkedToTheProgramsLeadsToTheKeysToo) {
  fs::create_directory_symlink(programs, dir.Path() / "link");
  // The text of this path never mentions programs, so it is recognised only if the link is
  // resolved. The next check shows that the linked folder alone is not enough.
  EXPECT_TRUE(IsTrustedKeysFile(At(dir.Path() / "link" / "trusted.pub")));
  EXPECT_FALSE(IsTrustedKeysFile(At(dir.Path() / "link" / "other.pub")));
}
#endif

} // namespace
