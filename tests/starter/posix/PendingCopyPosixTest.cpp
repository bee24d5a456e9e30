// A pending copy of the starter or the downloader that another local user
// planted in a folder everyone may write (a 1777 folder, as /tmp): a link
// to any program, or a file of the other user's. The starter runs (or moves
// into place) only a regular file of the user's own that nobody else may
// change, and says 7002 for any other.
#include "starter/StartMainU.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/ConfigDocument.h"
#include "support/FileOpsProbe.h"
#include "support/ProgramProbe.h"
#include "support/StarterSandbox.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

constexpr uid_t kOtherUser = 65534;

// Run drives a real TStartMain while the probe `programs` answers its program starts, so a test
// chooses the exit codes through StagedOnce and then looks at which paths were started.
class PendingCopyPosix : public StarterSandbox {
protected:
  void SetUp() override {
    StarterSandbox::SetUp();
    // The programs' folder is everyone's, as /tmp is.
    ASSERT_EQ(chmod(inst.c_str(), 01777), 0);
    testenv::WriteFile(inst / "haulgate", "starter");
    testenv::WriteFile(inst / "haulkit", "downloader");
    testenv::WriteFile(app / "Sample", "application");
    ConfigDocument doc;
    doc.Set("StartApp", "Sample").Set("AppFolder", PathUtf8(app));
    testenv::WriteFile(tmp / "app.xml", doc.Xml());
    testenv::WriteFile(root.Path() / "payload", "what another user wants run");
  }

  // The downloader says "new copies staged" (the first time only), after
  // `stage` ran.
  void StagedOnce(std::function<void()> stage = nullptr) {
    // `n` belongs to this closure, and the || raises it only for a start of haulkit. The first
    // such start gets 9; a later one, or a start of another file such as haulgate__, gets 0.
    programs.OnStart = [this, stage, n = 0](const std::string &file, const std::string &) mutable -> std::optional<uint32_t> {
      if (file != PathUtf8(inst / "haulkit") || n++ != 0) return 0;
      // Runs before the 9 is returned, so what it writes is in place when the starter learns that
      // copies are staged.
      if (stage) stage();
      return 9;
    };
  }
  uint32_t Run() {
    TStartMain main({PathUtf8(inst / "haulgate"), "haulo:?url=http://srv/app/&loader=haulkit&config=app.xml"});
    main.Start();
    return main.ExitCode();
  }
  bool Started(const fs::path &file) const { return !programs.StartsOf(PathUtf8(file)).empty(); }

  FileOpsProbe files;
  ProgramProbe programs;
};

// An empty reason means the program is accepted. Both folders hold the same four entries and
// differ in their mode, so the 0777 file shows the folder's part in the verdict: accepted in
// `own`, refused in `shared`.
TEST(UntrustedProgramReason, OnlyTheUsersOwnRegularFileThatNoOneElseMayChange) {
  testenv::TempDir dir;
  const fs::path shared = dir / "shared", own = dir / "own";
  fs::create_directories(shared);
  fs::create_directories(own);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(own.c_str(), 0755), 0);
  for (const fs::path &folder : {shared, own}) {
    testenv::WriteFile(folder / "plain", "x");
    ASSERT_EQ(chmod((folder / "plain").c_str(), 0755), 0);
    testenv::WriteFile(folder / "writable", "x");
    ASSERT_EQ(chmod((folder / "writable").c_str(), 0777), 0);
    // The target `plain` passes the check itself, so the refusal below must come from the link.
    fs::create_symlink(folder / "plain", folder / "link");
    fs::create_directories(folder / "folder");
  }
  EXPECT_EQ(platform::UntrustedProgramReason(PathUtf8(own / "plain")), "");
  EXPECT_EQ(platform::UntrustedProgramReason(PathUtf8(shared / "plain")), "");
  EXPECT_EQ(platform::UntrustedProgramReason(PathUtf8(own / "writable")), "") << "nobody else may enter the folder";
  EXPECT_NE(platform::UntrustedProgramReason(PathUtf8(shared / "writable")), "");
  for (const fs::path &folder : {shared, own}) {
    EXPECT_EQ(platform::UntrustedProgramReason(PathUtf8(folder / "link")), "シンボリック リンクです");
    EXPECT_EQ(platform::UntrustedProgramReason(PathUtf8(folder / "folder")), "通常のファイルではありません");
  }
  if (geteuid() == 0) {
    // The mode stays 0755, so only the owner has changed. This comes last because the checks above
    // need `plain` as the user's own.
    ASSERT_EQ(chown((shared / "plain").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(platform::UntrustedProgramReason(PathUtf8(shared / "plain")), "ほかのユーザーのファイルです");
  }
}

// The first branch reads the standard error of the child run; the code after it is that child's
// side.
TEST_F(PendingCopyPosix, APlantedLinkAsTheStartersPendingCopyIsRefusedAndNothingRuns) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "haulgate__ は、このユーザーのプログラムが置いた新しい版とは認められないため使いません "
                                 "(シンボリック リンクです): "),
              1u)
        << parent->err;
    EXPECT_EQ(Count(parent->err, "[Haulo] エラーコード：7002"), 1u) << parent->err;
    return;
  }
  fs::create_symlink(root.Path() / "payload", inst / "haulgate__");
  StagedOnce();
  // The downloader's 9 comes back as the starter's own code, since no new starter ran; with an
  // accepted copy the last test gets 0.
  EXPECT_EQ(Run(), 9u);
  EXPECT_FALSE(Started(root.Path() / "payload"));
  EXPECT_FALSE(Started(inst / "haulgate__"));
  // chmod follows links, so it would change the payload's mode.
  EXPECT_TRUE(programs.madeExecutable.empty()) << "nothing was made executable through the link";
  EXPECT_TRUE(fs::is_symlink(inst / "haulgate__")) << "not deleted as a left-over of ours either";
}

TEST_F(PendingCopyPosix, APlantedLinkAsTheDownloadersPendingCopyIsNotMovedInPlace) {
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "haulkit__ は、このユーザーのプログラムが置いた新しい版とは認められないため使いません"), 1u)
        << parent->err;
    return;
  }
  fs::create_symlink(root.Path() / "payload", inst / "haulkit__");
  StagedOnce();
  EXPECT_EQ(Run(), 9u);
  EXPECT_EQ(testenv::ReadFile(inst / "haulkit"), "downloader");
  EXPECT_FALSE(fs::is_symlink(inst / "haulkit"));
  EXPECT_EQ(programs.StartsOf(PathUtf8(inst / "haulkit")).size(), 1u) << "not run again";
}

TEST_F(PendingCopyPosix, AFileOfAnotherUserOrOneOthersMayChangeIsRefused) {
  const fs::path pending = inst / "haulgate__";
  struct Case {
    const char *what;
    mode_t mode;
    bool otherOwner;
  };
  // Each case breaks one rule only: 0777 on the user's own file, 0755 on another user's.
  const Case cases[] = {{"writable by everyone", 0777, false}, {"another user's", 0755, true}};
  if (auto parent = InChild()) {
    // The text stops before the bracketed reason, which differs between the cases. Root runs both
    // and sees two refusals, others skip the second and see one; the accepted copy adds none.
    EXPECT_EQ(Count(parent->err, "haulgate__ は、このユーザーのプログラムが置いた新しい版とは認められないため使いません"),
              geteuid() == 0 ? 2u : 1u)
        << parent->err;
    return;
  }
  for (const Case &c : cases) {
    if (c.otherOwner && geteuid() != 0) continue; // only root can give a file away
    testenv::WriteFile(pending, "planted");
    ASSERT_EQ(chmod(pending.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(chown(pending.c_str(), kOtherUser, kOtherUser), 0);
    }
    programs.starts.clear();
    // A fresh closure starts `n` at 0 again; the old one would answer 0 to the downloader's start
    // in the second case.
    StagedOnce();
    EXPECT_EQ(Run(), 9u) << c.what;
    EXPECT_FALSE(Started(pending)) << c.what;
    // Overwriting would keep the old owner, so the next case needs a new file.
    fs::remove(pending);
  }
  // The user's own copy, which only the user may change, is the new starter.
  programs.starts.clear();
  StagedOnce([&] {
    testenv::WriteFile(pending, "new starter");
    ASSERT_EQ(chmod(pending.c_str(), 0755), 0);
  });
  // haulgate__ is not haulkit, so the probe answers its start with 0, and Run gives that back.
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(Started(pending));
}

} // namespace
