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
#include "platform/OsError.h"
#include "platform/PrivateFile.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/FolderProbe.h"
#include "support/ProxyProbes.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/CredentialFile.h"
#include "transfer/FileDownLoaderU.h"

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link reports on itself and not on its target. The mask drops the file type and
// keeps the permissions with the setuid, setgid and sticky bits; after a failed lstat the result
// is 0.
mode_t ModeOf(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

} // namespace

TEST(CredentialFilePosix, FileIs0600InFolders0700) {
  testenv::TempDir data;
  // Only the local application data folder is sent to the temporary one; every other id gets an
  // empty string.
  testsupport::FolderProbe folders([&](int32_t id) { return id == csidl::LocalAppData ? data.Str() : std::string(); });
  testsupport::SystemProxyProbe system;
  testsupport::TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &) { return testsupport::TestHttpResponse::Ok("x"); });
  // The local server plays the proxy and answers the request itself, so origin.test never has to
  // be resolved.
  system.Manual("127.0.0.1:" + std::to_string(proxy.Port()));
  // The download's own folder is made first: under umask 0 everyone could
  // write it, and such a work folder is refused.
  testenv::TempDir work;
  // With umask 0 nothing is masked away, so the modes checked below are those the code asked for,
  // not a gift of the environment. The umask belongs to the whole process and is put back before
  // the checks.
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
  // The write succeeds although a link lies there: the name gets a new regular file, and the
  // link's target keeps its content.
  ASSERT_EQ(platform::WritePrivateFile(PathUtf8(dir.Path() / "Credential.dat"), "new"), 0u);
  EXPECT_EQ(testenv::ReadFile(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "Credential.dat"));
  EXPECT_EQ(testenv::ReadFile(dir.Path() / "Credential.dat"), "new");
}

// The test starts its own program again as the writer and kills it in mid-work. A writer that
// truncated the file in place would be caught with a short or mixed content.
TEST(CredentialFilePosix, KilledWriterLeavesTheOldContentOrTheNewWhole) {
  const char *const kChild = "HAULO_TEST_PRIVATE_FILE";
  // Both the child mark and the variable are needed to enter the writer's loop. The child does not
  // leave it, so all that follows runs in the parent only.
  if (testsupport::IsChildRun() && !testsupport::GetEnv(kChild).empty()) {
    // Writes two contents of 4 MiB in turn until it is killed.
    const std::string path = testsupport::GetEnv(kChild);
    const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
    // Even turns write a and odd turns b, each 4 << 20 = 4194304 bytes, so a mixture of two writes
    // would show.
    for (int i = 0;; ++i) platform::WritePrivateFile(path, (i % 2) ? b : a);
  }
  testenv::TempDir dir;
  const fs::path file = dir.Path() / "Credential.dat";
  // Round 0 starts without a file. Later rounds start with the one left before, so a child killed
  // before its first write must leave that one whole.
  for (int round = 0; round < 3; ++round) {
    testsupport::ChildProcess child;
    testsupport::StartSelf(child, "CredentialFilePosix.KilledWriterLeavesTheOldContentOrTheNewWhole",
                           {{kChild, PathUtf8(file)}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a child that never writes from hanging the test; the size check below
    // then fails.
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Pauses of 30, 50 and 70 ms let the kill fall at different points of the writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 20 * round));
    child.Kill();
    // The child must have ended before the file is read, or it could still be replacing it.
    child.Wait(10000);
    const std::string content = testenv::ReadFile(file);
    ASSERT_EQ(content.size(), 4u << 20);
    EXPECT_TRUE(content == std::string(4 << 20, 'a') || content == std::string(4 << 20, 'b'));
  }
}

TEST(CredentialFilePosix, CharactersOutsideTheBasicPlaneComeBackInAUtf8Locale) {
  // Cleared so that a key from the environment cannot replace the default one, with which the text
  // is decrypted below.
  testsupport::ScopedEnvVar noKey("HAULO_CREDENTIAL_KEY", std::nullopt);
  testsupport::ScopedEnvVar locale("LC_ALL", std::string("C.UTF-8"));
  // The bytes are p, one character of four bytes, w and one of three bytes.
  const std::string password = "p\xF0\x9F\x98\x80w\xE3\x81\x82";
  std::string plain;
  ASSERT_TRUE(TCrypto::GetDecryptedString(BuildCredentialText("u", password), kDefaultCredentialKey, plain));
  // Each value is stored reversed between fixed letters: u becomes Za"uq", and the password stands
  // between Ws" and x". The reversal goes by whole characters: the three-byte one comes first, and
  // F0 9F 98 80 keeps its byte order.
  EXPECT_EQ(plain, "<UserName>=Za\"uq\";<PassWord>=Ws\"\xE3\x81\x82w\xF0\x9F\x98\x80px\"");
  std::string user, back;
  ParseCredentialText(BuildCredentialText("u", password), user, back);
  EXPECT_EQ(back, password);
}

namespace {

// A downloader behind a proxy that wants alice/s3cret, with the user's data
// in a folder of the test's and the prompt scripted.
class StoredCredentialFile : public ::testing::Test {
protected:
  testenv::TempDir Data, Work, Elsewhere;
  testsupport::FolderProbe Folders{[this](int32_t id) { return id == csidl::LocalAppData ? Data.Str() : std::string(); }};
  testsupport::SystemProxyProbe System;
  testsupport::CredentialPromptProbe Prompt;
  testsupport::WaitProbe Waits;
  testsupport::ScopedEnvVar NoKey{"HAULO_CREDENTIAL_KEY", std::nullopt};
  testsupport::TestHttpServer Proxy;
  // Members are initialised in the order they are declared: Data has to stay above Folder, and
  // Folder above File.
  const fs::path Folder = Data.Path() / "ZOV" / "Hauler";
  const fs::path File = Folder / "Credential.dat";

  void SetUp() override {
    const std::string expected = "Basic YWxpY2U6czNjcmV0"; // alice:s3cret
    // The text is captured by value because the handler outlives SetUp, whose local variable it
    // would otherwise refer to.
    Proxy.SetHandler([expected](const testsupport::RecordedRequest &request) {
      if (request.Header("Proxy-Authorization") != expected)
        return testsupport::TestHttpResponse::WithStatus(407).Header("Proxy-Authenticate", "Basic realm=\"p\"");
      return testsupport::TestHttpResponse::Ok("through");
    });
    System.Manual("127.0.0.1:" + std::to_string(Proxy.Port()));
    fs::create_directories(Folder);
    // The modes are set outright because create_directories follows the umask; a test is then
    // about the file alone and not about its folders.
    fs::permissions(Data.Path() / "ZOV", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  // Each call uses a new loader, so credentials cannot carry over from the last download: they
  // come from the stored file or from the prompt. The body "through" proves that the proxy
  // accepted them.
  void Download() {
    TFileDownLoader loader;
    EXPECT_TRUE(loader.DownloadFile("http://origin.test/a", Work.Str() + "/a"));
    EXPECT_EQ(testenv::ReadFile(Work.Path() / "a"), "through");
  }
  // The stored file is the user's own regular file, 0600, holding alice/s3cret.
  void ExpectOwnStoredFile() {
    struct stat st {};
    // lstat and not stat: a link left in place would fail the regular file check even if its
    // target were fine.
    ASSERT_EQ(lstat(File.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string user, password;
    ParseCredentialText(testenv::ReadFile(File), user, password);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "s3cret");
  }
};

} // namespace

TEST_F(StoredCredentialFile, OwnFileThatOthersMayReadIsTightenedAndUsed) {
  // Each mode gives the group or others at least one right. The file is written and loosened anew
  // for each, since the download before left it 0600.
  for (const mode_t mode : {0644, 0666, 0604, 0640, 0660, 0606}) {
    SCOPED_TRACE(mode);
    testenv::WriteFile(File, BuildCredentialText("alice", "s3cret"));
    ASSERT_EQ(chmod(File.c_str(), mode), 0);
    Download();
    // No answer was scripted, and none was asked for: the file was tightened and still used, not
    // thrown away.
    EXPECT_TRUE(Prompt.Shown.empty()) << "the stored credentials were used";
    ExpectOwnStoredFile();
  }
}

TEST_F(StoredCredentialFile, LinkIsNotFollowedAndTheFileIsReplacedAfterThePrompt) {
  // A link to a file that holds usable credentials, and a link to nowhere.
  const fs::path planted = Elsewhere.Path() / "planted.dat";
  // The planted credentials would satisfy the proxy, so a download that works proves nothing here.
  // Only the count of prompts tells whether the link was followed.
  const std::string plantedText = BuildCredentialText("alice", "s3cret");
  testenv::WriteFile(planted, plantedText);
  ASSERT_EQ(chmod(planted.c_str(), 0644), 0);
  for (const fs::path &target : {planted, Elsewhere.Path() / "nowhere"}) {
    SCOPED_TRACE(target);
    // Removes the link or file at the path itself, not what a link leads to; in the first pass
    // there is nothing to remove.
    fs::remove(File);
    fs::create_symlink(target, File);
    Prompt.Shown.clear();
    Prompt.Give("alice", "s3cret");
    Download();
    EXPECT_EQ(Prompt.Shown.size(), 1u) << "the link's credentials were not used";
    ExpectOwnStoredFile();
  }
  // The planted file keeps its text and its mode, so neither the write nor the tightening went
  // through the link. Writing through the second link would have created nowhere.
  EXPECT_EQ(testenv::ReadFile(planted), plantedText);
  EXPECT_EQ(ModeOf(planted), 0644u);
  EXPECT_FALSE(fs::exists(Elsewhere.Path() / "nowhere"));
}

TEST_F(StoredCredentialFile, FifoAtThePathDoesNotBlockAndIsReplaced) {
  // A plain open for reading waits on a FIFO until a writer comes, and none ever does here: a
  // blocking read would hang this test.
  ASSERT_EQ(mkfifo(File.c_str(), 0600), 0);
  Prompt.Give("alice", "s3cret");
  Download();
  EXPECT_EQ(Prompt.Shown.size(), 1u);
  ExpectOwnStoredFile();
}

TEST_F(StoredCredentialFile, FileOfAnotherOwnerIsNotUsedAndIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another owner needs root";
  testenv::WriteFile(File, BuildCredentialText("alice", "s3cret"));
  // The text is usable and the mode is 0600, so the owner is the only ground left to turn the file
  // down.
  ASSERT_EQ(chown(File.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(File.c_str(), 0600), 0);
  Prompt.Give("alice", "s3cret");
  Download();
  EXPECT_EQ(Prompt.Shown.size(), 1u) << "another user's file was not used";
  ExpectOwnStoredFile();
}

TEST(PrivateFilePosix, ReadRefusesLinksOtherFilesAndFixesTheMode) {
  testenv::TempDir dir;
  const fs::path file = dir.Path() / "f";
  testenv::WriteFile(file, "content");
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  // The old text shows that the buffer is replaced on success and, further down, emptied on
  // failure.
  std::string bytes = "old";
  EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(file), bytes), 0u);
  EXPECT_EQ(bytes, "content");
  EXPECT_EQ(ModeOf(file), 0600u);
  // Already private: left as it is.
  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  // 0400 gives nothing to the group or others, so it is not widened to 0600.
  EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(file), bytes), 0u);
  EXPECT_EQ(ModeOf(file), 0400u);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);

  fs::create_symlink(file, dir.Path() / "link");
  bytes = "old";
  // The link leads to a file that was just read without error, so the link itself is what is
  // refused.
  EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(dir.Path() / "link"), bytes), static_cast<uint32_t>(ELOOP));
  EXPECT_EQ(bytes, "");
  fs::create_directory(dir.Path() / "folder");
  // What the file service answers for anything but a regular file.
  EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(dir.Path() / "folder"), bytes), static_cast<uint32_t>(EISDIR));
  ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  // A FIFO is refused with a code of the platform layer, not an errno value, and without waiting
  // for a writer.
  EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(dir.Path() / "fifo"), bytes), platform::kErrorNotRegularFile);
  EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(dir.Path() / "missing"), bytes), static_cast<uint32_t>(ENOENT));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // The owner is checked before the mode is mended: the call fails with EPERM and 0644 stays,
    // though root could have changed it.
    EXPECT_EQ(platform::ReadPrivateFile(PathUtf8(file), bytes), static_cast<uint32_t>(EPERM));
    EXPECT_EQ(ModeOf(file), 0644u) << "another owner's file is not touched";
  }
}
