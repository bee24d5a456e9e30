// Linux only: a work folder that another user could write is refused before
// anything is downloaded into it; a new file takes the umask; a link at the
// target is replaced, never followed; and on a real small volume an endless
// body stops before the volume is full.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/DiskSpace.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/FileDownLoaderU.h"

namespace fs = std::filesystem;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

mode_t ModeOf(const fs::path &path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask for a scope.
class ScopedUmask {
public:
  // umask returns the mask it replaces, which is kept for the destructor. It holds for the whole
  // process, so other threads see it too.
  explicit ScopedUmask(mode_t mask) : FPrevious(umask(mask)) {}
  ~ScopedUmask() { umask(FPrevious); }

private:
  mode_t FPrevious;
};

// An account that is not the one running the tests.
constexpr uid_t kOtherUser = 65534;

TEST(WorkFolderPosix, FolderOthersCanWriteIsRefusedBeforeTheRequest) {
  // The sticky bit counts differently by place. On the parent it keeps others from renaming or
  // removing the work folder, so 01777 passes there. On the work folder itself others could still
  // add files, so 01777 is refused like 0777.
  struct Case {
    const char *name;
    mode_t parent, folder;
    bool foreignOwner;
    bool refused;
    bool parentNamed; // the error names the parent, not the folder
  } cases[] = {
      {"private folder", 0755, 0700, false, false, false},
      {"ordinary folder", 0755, 0755, false, false, false},
      {"writable by everyone", 0755, 0777, false, true, false},
      {"sticky and writable by everyone, as /tmp", 0755, 01777, false, true, false},
      {"writable by a group of others", 0755, 0775, false, true, false},
      {"in a folder everyone can write", 0777, 0755, false, true, true},
      {"in a sticky folder everyone can write", 01777, 0700, false, false, false},
      {"owned by another user", 0755, 0755, true, true, false},
  };
  TestHttpServer server;
  server.SetResponse("/a.bin", TestHttpResponse::Ok("served"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so no file or mode of an earlier one can sway the result.
    testenv::TempDir dir;
    const fs::path parent = dir / "parent";
    const fs::path folder = parent / "work";
    fs::create_directories(folder);
    // Set outright, since create_directories makes folders under the umask.
    ASSERT_EQ(chmod(parent.c_str(), c.parent), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    // A group of -1 leaves the group as it is. Giving a folder away needs root; the skip ends the
    // whole test, but this is the last row, so the others have run by then.
    if (c.foreignOwner && chown(folder.c_str(), kOtherUser, static_cast<gid_t>(-1)) != 0)
      GTEST_SKIP() << "cannot give a folder to another user here";
    // The group of the folder is not the user's own private group.
    if (c.folder == 0775 && chown(folder.c_str(), static_cast<uid_t>(-1), kOtherUser) != 0)
      GTEST_SKIP() << "cannot give a folder to another group here";
    // The target lies outside the work folder, so only the work folder and its parent can be the
    // ground for a refusal.
    const std::string target = PathUtf8(dir / "a.bin");
    testsupport::WaitProbe waits;
    TFileDownLoader loader;
    TDownloadOption option;
    option.FWorkDownloadPath = PathUtf8(folder / "a.bin");
    // The server is shared by all cases, so its count is compared with this one and not with zero.
    const size_t before = server.RequestCount();
    if (!c.refused) {
      EXPECT_TRUE(loader.DownloadFile(server.Url("/a.bin"), target, &option));
      EXPECT_EQ(testenv::ReadFile(target), "served");
      continue;
    }
    try {
      loader.DownloadFile(server.Url("/a.bin"), target, &option);
      ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
      EXPECT_NE(e.Message().find("ほかのユーザーも書き込める"), std::string::npos) << e.Message();
      const std::string named = PathUtf8(c.parentNamed ? parent : folder);
      // The message has to end with the path. Searching for the parent's path would not do: the
      // folder's path begins with it, so an error naming the folder would match as well.
      EXPECT_EQ(e.Message().substr(e.Message().size() - named.size()), named) << e.Message();
    }
    // The refusal comes before the server is asked, and nothing is left in the folder or at the
    // target.
    EXPECT_EQ(server.RequestCount(), before);
    EXPECT_TRUE(waits.Pauses.empty()); // not tried again
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST(WorkFolderPosix, TemporaryFolderThatIsSharedIsRefusedForTheDocumentToo) {
  // Without a work path the work file lies beside the target, as the
  // document's copy in the temporary folder does.
  TestHttpServer server;
  server.SetResponse("/app.xml", TestHttpResponse::Ok("<a/>"));
  testenv::TempDir dir;
  const fs::path shared = dir / "tmp";
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  TFileDownLoader loader;
  // The option is left out, so the shared folder is both the target's and the work file's, and its
  // sticky bit does not save it.
  EXPECT_THROW(loader.DownloadFile(server.Url("/app.xml"), PathUtf8(shared / "app.xml")), Exception);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_TRUE(fs::is_empty(shared));
}

TEST(WorkFolderPosix, NewFileTakesTheUmask) {
  TestHttpServer server;
  server.SetResponse("/a", TestHttpResponse::Ok("new"));
  // The mode is 0666 without the bits of the mask: 0666 less 027 is 0640, less 002 is 0664. The
  // work file's own 0600 does not show through.
  struct Case {
    mode_t mask, mode;
  } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}};
  for (const auto &c : cases) {
    testenv::TempDir dir;
    const fs::path target = dir / "a";
    // Made after dir and before the loader, so the mask holds for the loader's whole life and is
    // undone before the folder is removed.
    ScopedUmask mask(c.mask);
    TFileDownLoader loader;
    EXPECT_TRUE(loader.DownloadFile(server.Url("/a"), PathUtf8(target)));
    EXPECT_EQ(ModeOf(target), c.mode) << std::oct << c.mask;
  }
}

TEST(WorkFolderPosix, LinkAtTheTargetIsReplacedAndWhatItLeadsToIsUntouched) {
  TestHttpServer server;
  server.SetResponse("/a", TestHttpResponse::Ok("new"));
  testenv::TempDir dir;
  const fs::path elsewhere = dir / "elsewhere";
  const fs::path victim = elsewhere / "precious";
  fs::create_directories(elsewhere);
  testenv::WriteFile(victim, "precious");
  // An unusual mode, so that a change made through the link would show.
  ASSERT_EQ(chmod(victim.c_str(), 0444), 0);
  fs::create_directories(dir / "app");
  const fs::path target = dir / "app" / "a";
  fs::create_symlink(victim, target);
  TFileDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(server.Url("/a"), PathUtf8(target)));
  // The name now holds a regular file of its own; the link is gone, and the victim keeps its mode
  // and text.
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(testenv::ReadFile(target), "new");
  EXPECT_EQ(ModeOf(victim), 0444u);
  EXPECT_EQ(testenv::ReadFile(victim), "precious");
}

// A small tmpfs mounted for the test, where the system allows it.
class SmallVolume {
public:
  // mode=0755 is needed because a tmpfs root is 01777 by default, which the loader would refuse as
  // a shared folder before it ever looked at the space.
  SmallVolume(const fs::path &where, uint64_t bytes) : FPath(where) {
    fs::create_directories(FPath);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // Mounting needs rights that a test run often lacks. A failure is only noted here, and the
    // test asks Mounted() and skips.
    FMounted = mount("tmpfs", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallVolume() {
    // MNT_DETACH takes the volume out of the tree even while it is in use. The object must be
    // declared after the temporary folder, so that it is unmounted before that folder is removed.
    if (FMounted) umount2(FPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  uint64_t Free() const {
    struct statvfs st{};
    statvfs(FPath.c_str(), &st);
    // Counts the blocks open to ordinary users, in bytes. If statvfs fails, the zeroed struct
    // gives 0.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  }

private:
  fs::path FPath;
  bool FMounted = false;
};

TEST(WorkFolderPosix, EndlessBodyStopsOnARealSmallVolumeBeforeItIsFull) {
  testenv::TempDir dir;
  // The volume exceeds the reserve by 24 MiB, that is 25165824 bytes: enough for the download to
  // start, and little enough for the endless body to reach the reserve soon.
  const uint64_t size = platform::kDiskReserveBytes + 24 * 1024 * 1024;
  SmallVolume volume(dir / "volume", size);
  if (!volume.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  TestHttpServer server;
  TestHttpResponse endless = TestHttpResponse::Ok(std::string(64 * 1024, 'z'));
  endless.EndlessBody = true;
  // With no length announced the loader cannot refuse in advance; it has to watch the free space
  // while the body arrives.
  endless.OmitContentLength = true;
  server.SetResponse("/a", endless);
  const fs::path target = dir / "volume" / "a";
  TFileDownLoader loader;
  EXPECT_THROW(loader.DownloadFile(server.Url("/a"), PathUtf8(target)), platform::EDiskSpaceError);
  EXPECT_TRUE(fs::is_empty(dir / "volume"));
  // All but 1 MiB is free again, so the partial work file was really deleted; the margin is for
  // what the file system itself takes.
  EXPECT_GE(volume.Free(), size - 1024 * 1024);
}

} // namespace
