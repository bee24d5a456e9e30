// The private key's file on Linux: created readable by its owner alone,
// whatever the umask, never through a link standing at its name, and
// refused for signing once others have rights to it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/TextUtf.h"
#include "support/HaulpubCommand.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Checks the permissions of key files by running keygen and sign in a temporary folder and looking
// at what stands there afterwards. The umask belongs to the whole process, so this guard sets it
// and puts the old value back when its scope ends, also when an ASSERT leaves the test early.
class UmaskScope {
public:
  explicit UmaskScope(mode_t mask) : FOld(::umask(mask)) {}
  ~UmaskScope() { ::umask(FOld); }

private:
  mode_t FOld;
};

TEST(KeyFilePosix, ThePrivateKeyIsTheOwnersAloneWhateverTheUmask) {
  testenv::TempDir dir;
  // A mask of 0 removes no permission bits, so the narrow rights found below must come from keygen
  // itself.
  const UmaskScope open(0);
  ASSERT_EQ(testsupport::RunHaulpub({"keygen", PathUtf8(dir.Path() / "release")}).Code, 0);
  EXPECT_EQ(fs::status(dir.Path() / "release.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The public key is a file like any other.
  EXPECT_EQ(fs::status(dir.Path() / "release.pub").permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(KeyFilePosix, KeygenDoesNotWriteThroughALinkAtTheKeysName) {
  testenv::TempDir dir;
  // The link's target does not exist, so a check that follows links would find the name free, and
  // a plain create would then write the key to the target.
  fs::create_symlink(dir.Path() / "elsewhere", dir.Path() / "release.key");
  const testsupport::HaulpubOutcome r = testsupport::RunHaulpub({"keygen", PathUtf8(dir.Path() / "release")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere"));
  EXPECT_FALSE(fs::exists(dir.Path() / "release.pub"));
}

TEST(KeyFilePosix, SignRefusesAKeyOthersHaveRightsTo) {
  testenv::TempDir dir;
  ASSERT_EQ(testsupport::RunHaulpub({"keygen", PathUtf8(dir.Path() / "release")}).Code, 0);
  testenv::WriteFile(dir.Path() / "app.xml", "<Application/>\n");
  // Each right is tried alone, giving modes 0640, 0604 and 0602. fs::permissions replaces the mode
  // by default, so the rounds do not add up.
  for (const fs::perms extra : {fs::perms::group_read, fs::perms::others_read, fs::perms::others_write}) {
    fs::permissions(dir.Path() / "release.key", fs::perms::owner_read | fs::perms::owner_write | extra);
    const testsupport::HaulpubOutcome r = testsupport::RunHaulpub(
        {"sign", PathUtf8(dir.Path() / "app.xml"), "--key", PathUtf8(dir.Path() / "release.key")});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("other users have rights to this private key; make it the owner's alone (chmod 600 "),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(dir.Path() / "app.xml.sig"));
  }
  // Back at 0600 the same key signs the same document, so the refusals above were due to the extra
  // rights alone.
  fs::permissions(dir.Path() / "release.key", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testsupport::RunHaulpub({"sign", PathUtf8(dir.Path() / "app.xml"), "--key",
                                     PathUtf8(dir.Path() / "release.key")})
                .Code,
            0);
}

} // namespace
