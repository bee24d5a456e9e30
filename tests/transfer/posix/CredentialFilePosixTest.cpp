// Linux only: the credential file and the folders made for it are the user's
// alone, a kill while it is written leaves the old content or the new whole,
// and characters outside the basic plane survive in a UTF-8 locale.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Utils/Util.CryptoU.h"
#include "config/FolderU.h"
#include "platform/PrivateFile.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/FolderProbe.h"
#include "support/ProxyProbes.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/FileDownLoaderU.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

} // namespace

TEST(CredentialFilePosix, FileIs0600InFolders0700) {
  testenv::TempDir data;
  testsupport::FolderProbe folders([&](int32_t id) { return id == csidl::LocalAppData ? data.Str() : std::string(); });
  testsupport::SystemProxyProbe system;
  testsupport::TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &) { return testsupport::TestHttpResponse::Ok("x"); });
  system.Manual("127.0.0.1:" + std::to_string(proxy.Port()));
  // The download's own folder is made first: under umask 0 everyone could
  // write it, and such a work folder is refused.
  testenv::TempDir work;
  const mode_t old = umask(0);
  {
    TFileDownLoader loader;
    EXPECT_TRUE(loader.DownloadFile("http://origin.test/a", work.Str() + "/a"));
  }
  umask(old);
  EXPECT_EQ(ModeOf(data.Path() / "ZOV"), 0700u);
  EXPECT_EQ(ModeOf(data.Path() / "ZOV" / "Hauler"), 0700u);
  EXPECT_EQ(ModeOf(data.Path() / "ZOV" / "Hauler" / "Credential.dat"), 0600u);
  // Nothing else was left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(data.Path() / "ZOV" / "Hauler"), fs::directory_iterator()), 1);
}

TEST(CredentialFilePosix, LinkAtThePathIsReplacedNotFollowed) {
  testenv::TempDir dir;
  const fs::path victim = dir.Path() / "victim";
  testenv::WriteFile(victim, "keep");
  fs::create_symlink(victim, dir.Path() / "Credential.dat");
  ASSERT_EQ(platform::WritePrivateFile(PathUtf8(dir.Path() / "Credential.dat"), "new"), 0u);
  EXPECT_EQ(testenv::ReadFile(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "Credential.dat"));
  EXPECT_EQ(testenv::ReadFile(dir.Path() / "Credential.dat"), "new");
}

TEST(CredentialFilePosix, KilledWriterLeavesTheOldContentOrTheNewWhole) {
  const char *const kChild = "HAULO_TEST_PRIVATE_FILE";
  if (testsupport::IsChildRun() && !testsupport::GetEnv(kChild).empty()) {
    // Writes two contents of 4 MiB in turn until it is killed.
    const std::string path = testsupport::GetEnv(kChild);
    const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
    for (int i = 0;; ++i) platform::WritePrivateFile(path, (i % 2) ? b : a);
  }
  testenv::TempDir dir;
  const fs::path file = dir.Path() / "Credential.dat";
  for (int round = 0; round < 3; ++round) {
    testsupport::ChildProcess child;
    testsupport::StartSelf(child, "CredentialFilePosix.KilledWriterLeavesTheOldContentOrTheNewWhole",
                           {{kChild, PathUtf8(file)}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 20 * round));
    child.Kill();
    child.Wait(10000);
    const std::string content = testenv::ReadFile(file);
    ASSERT_EQ(content.size(), 4u << 20);
    EXPECT_TRUE(content == std::string(4 << 20, 'a') || content == std::string(4 << 20, 'b'));
  }
}

TEST(CredentialFilePosix, CharactersOutsideTheBasicPlaneComeBackInAUtf8Locale) {
  testsupport::ScopedEnvVar noKey("HAULO_CREDENTIAL_KEY", std::nullopt);
  testsupport::ScopedEnvVar locale("LC_ALL", std::string("C.UTF-8"));
  const std::string password = "p\xF0\x9F\x98\x80w\xE3\x81\x82";
  std::string plain;
  ASSERT_TRUE(TCrypto::GetDecryptedString(BuildCredentialText("u", password), kDefaultCredentialKey, plain));
  EXPECT_EQ(plain, "<UserName>=Za\"uq\";<PassWord>=Ws\"\xE3\x81\x82w\xF0\x9F\x98\x80px\"");
  std::string user, back;
  ParseCredentialText(BuildCredentialText("u", password), user, back);
  EXPECT_EQ(back, password);
}
