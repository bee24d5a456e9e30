// Linux only: the work file is private and never follows a planted link, and
// a placed file gets the permissions of the file it replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/SysUtils.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/FileDownLoaderU.h"

using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

// lstat reports on the path itself, so a link is not mistaken for its target.
mode_t ModeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The downloader without real pauses between its tries.
class QuietDownLoader : public TFileDownLoader {
  // Lives as long as the loader, so it covers every try of a download.
  testsupport::WaitProbe FWaits;
};

} // namespace

TEST(WorkFileMode, TmpFileIsPrivateWhileTheBodyArrives) {
  TestHttpServer server;
  testenv::TempDir dir;
  const std::string target = PathUtf8(dir / "a.bin");
  // Large enough for progress to be reported while the body is still arriving.
  server.SetResponse("/a.bin", TestHttpResponse::Ok(std::string(200000, 'a')));
  QuietDownLoader loader;
  std::vector<mode_t> modes;
  loader.SetOnProgress([&](void *, int64_t) {
    // A report may come when the work file is not there, and ModeOf would then record a failure.
    if (platform::FileExists(target + ".tmp")) modes.push_back(ModeOf(target + ".tmp"));
  });
  EXPECT_TRUE(loader.DownloadFile(server.Url("/a.bin"), target));
  // Without this the loop below would pass with nothing checked.
  ASSERT_FALSE(modes.empty());
  for (mode_t m : modes) EXPECT_EQ(m, 0600u);
  // The 0600 of the work file does not stay on the placed file; 0644 is what the usual umask of
  // 022 leaves of 0666.
  EXPECT_EQ(ModeOf(target), 0644u);
}

TEST(WorkFileMode, PlacedFileKeepsTheModeOfTheFileItReplaces) {
  TestHttpServer server;
  testenv::TempDir dir;
  server.SetResponse("/a", TestHttpResponse::Ok("new"));
  struct Case {
    mode_t before, after;
  } cases[] = {{0640, 0640}, {0755, 0755}, {0600, 0600}, {0444, 0644}};
  for (const auto &c : cases) {
    const std::string target = PathUtf8(dir / "a");
    testenv::WriteFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), c.before), 0);
    QuietDownLoader loader;
    EXPECT_TRUE(loader.DownloadFile(server.Url("/a"), target));
    EXPECT_EQ(testenv::ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), c.after) << std::oct << c.before;
  }
}

TEST(WorkFileMode, LinkPlantedAtTheTmpPathIsNotFollowed) {
  TestHttpServer server;
  testenv::TempDir dir;
  const std::string target = PathUtf8(dir / "a.bin");
  const std::string victim = PathUtf8(dir / "victim");
  testenv::WriteFile(victim, "precious");
  // With no work path given, the work file is the target's name with .tmp added, so the link lies
  // exactly where it will be opened.
  ASSERT_EQ(symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
  server.SetResponse("/a.bin", TestHttpResponse::Ok("attacker's bytes"));
  QuietDownLoader loader;
  // A link at the work path ends the download with an error, before any byte reaches the victim or
  // a target appears.
  EXPECT_THROW(loader.DownloadFile(server.Url("/a.bin"), target), EOSError);
  EXPECT_EQ(testenv::ReadFile(victim), "precious");
  EXPECT_FALSE(platform::FileExists(target));
}
