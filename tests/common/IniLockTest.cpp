// The lock-file protocol and the busy test between real processes (the test
// program run again as a child), the waits counted instead of slept, and the
// write-back when a process ends or the disk fills in the middle of it.
#include "common/ssIniFil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/IniWriteBack.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"
#include "support/WaitProbe.h"

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::GetEnv;
using testsupport::IsChildRun;

namespace {

// One wait of WaitWithMessages(200) under the probe: 201 steps of 1 ms, each
// followed by the pumping of window messages.
constexpr int kStepsPerWait = 201;

constexpr int kDiedExitCode = 7;

void WaitForStdinToClose() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

// Ends the process in the middle of the write of the new copy.
class DiesMidWrite : public TIniWriteBackLayer {
public:
  uint32_t Write(platform::File &newCopy, const void *data, size_t size) override {
    newCopy.Write(data, size / 2);
    newCopy.Flush();
    std::_Exit(kDiedExitCode);
  }
};

// Ends the process with the new copy complete, before it takes the file's place.
class DiesBeforeReplace : public TIniWriteBackLayer {
public:
  uint32_t Replace(const std::string &, const std::string &) override { std::_Exit(kDiedExitCode); }
};

// The disk fills after part of the text.
class DiskFillsMidWrite : public TIniWriteBackLayer {
public:
  uint32_t Write(platform::File &newCopy, const void *data, size_t size) override {
    newCopy.Write(data, size / 3);
    return platform::ErrorCodeOf(platform::ErrorKind::DiskFull);
  }
};

// Child side: the role in HAULO_INI_ROLE, on the file in HAULO_INI_PATH.
TEST(IniChild, Role) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  const std::string role = GetEnv("HAULO_INI_ROLE");
  const std::string path = GetEnv("HAULO_INI_PATH");
  if (role == "hold-for-writing" || role == "hold-for-reading") {
    platform::File file;
    const uint32_t code =
        role == "hold-for-writing" ? file.Open(path, platform::File::Mode::ReadWrite, platform::File::Share::None)
                                   : file.Open(path, platform::File::Mode::Read, platform::File::Share::Read);
    std::cout << (code == 0 ? "HELD" : "FAILED " + std::to_string(code)) << std::endl;
    WaitForStdinToClose();
  } else if (role == "hold-lock") {
    TssFileLock lock(path);
    std::cout << (lock.Lock() ? "LOCKED" : "FAILED") << std::endl;
    WaitForStdinToClose();
    lock.UnLock();
  } else if (role == "die-mid-write" || role == "die-before-replace") {
    DiesMidWrite midWrite;
    DiesBeforeReplace beforeReplace;
    TIniWriteBackLayer &layer = role == "die-mid-write" ? static_cast<TIniWriteBackLayer &>(midWrite) : beforeReplace;
    TScopedLayer<TIniWriteBackLayer> use(layer);
    TssIniFile ini(path);
    ini.WriteString("A", "a", std::string(256 * 1024, 'n'));
    ini.UpdateFile();
  }
  std::exit(0);
}

class IniProcessTest : public ::testing::Test {
protected:
  void SetUp() override { testenv::WriteFile(Dir / "App.ini", kOld); }
  std::string Ini() const { return PathUtf8(Dir / "App.ini"); }
  std::string Content() const { return testenv::ReadFile(Dir / "App.ini"); }

  void StartChild(ChildProcess &child, const std::string &role, const std::string &ready) {
    testsupport::StartSelf(child, "IniChild.Role", {{"HAULO_INI_ROLE", role}, {"HAULO_INI_PATH", Ini()}});
    ASSERT_TRUE(child.WaitForOutput(ready, 60000)) << role;
  }
  static void EndChild(ChildProcess &child) {
    child.CloseStdin();
    child.Wait(60000);
  }
  std::vector<std::string> Copies() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(Dir.Path()))
      if (IsIniCopyName(Ini(), PathUtf8(e.path().filename()))) names.push_back(PathUtf8(e.path()));
    return names;
  }

  const std::string kOld = "[A]\r\na=old\r\n";
  testenv::TempDir Dir;
};

TEST_F(IniProcessTest, CreateWaitsAboutSixSecondsWhileAnotherProcessHoldsTheFileForWriting) {
  ChildProcess child;
  StartChild(child, "hold-for-writing", "HELD");
  testsupport::WaitProbe waits;
  try {
    TssIniFile ini(Ini());
    ADD_FAILURE() << "no error";
  } catch (const EssIniError &e) {
    EXPECT_EQ(e.ErrorCode, 9000);
    EXPECT_EQ(e.Message(), "他のプロセスで利用されています");
  }
  // 30 waits of 200 ms, each pumping the window messages, about six seconds.
  EXPECT_EQ(waits.MessagePumps, 30 * kStepsPerWait);
  EXPECT_EQ(waits.Total(), 30u * kStepsPerWait);
  EndChild(child);
  EXPECT_NO_THROW(TssIniFile{Ini()});
}

TEST_F(IniProcessTest, CreateGoesOnOnceTheOtherProcessLetsGo) {
  ChildProcess child;
  StartChild(child, "hold-for-writing", "HELD");
  testsupport::WaitProbe waits;
  waits.OnPause = [&](size_t soFar, unsigned) {
    if (soFar == 3 * kStepsPerWait) EndChild(child);
  };
  TssIniFile ini(Ini());
  EXPECT_EQ(waits.MessagePumps, 4 * kStepsPerWait);
  EXPECT_EQ(ini.ReadString("A", "a", ""), "old");
}

TEST_F(IniProcessTest, LockFailsWhileAnotherProcessHoldsTheLockFileAndSucceedsAfter) {
  ChildProcess child;
  StartChild(child, "hold-lock", "LOCKED");
  EXPECT_TRUE(fs::exists(Dir / "App._@#"));
  {
    testsupport::WaitProbe waits;
    TssIniFile ini(Ini()); // the INI file itself is free
    EXPECT_EQ(waits.Count(), 0);
    EXPECT_TRUE(ini.IsLocked());
    EXPECT_FALSE(ini.Lock());
    // 30 attempts, with a wait of 200 ms between each two.
    EXPECT_EQ(waits.MessagePumps, 29 * kStepsPerWait);
    // The overload for the same file with its own retries and waits.
    TssFileLock other(PathUtf8(Dir / "Other.ini"));
    EXPECT_FALSE(other.Lock(Ini(), "10", "3"));
    EXPECT_EQ(other.RetryCount(), 3);
    EXPECT_EQ(other.WaitingTime(), 10);
    EXPECT_TRUE(other.IsLocked(Ini()));
  }
  EndChild(child);
  EXPECT_FALSE(fs::exists(Dir / "App._@#")); // the holder deleted it when it let go
  TssIniFile ini(Ini());
  EXPECT_FALSE(ini.IsLocked());
  EXPECT_TRUE(ini.Lock());
  ini.Unlock();
}

TEST_F(IniProcessTest, LockFileOfAKilledProcessLocksNothing) {
  ChildProcess child;
  StartChild(child, "hold-lock", "LOCKED");
  child.Kill();
  child.Wait(60000);
  EXPECT_TRUE(fs::exists(Dir / "App._@#"));
  testsupport::WaitProbe waits;
  TssFileLock lock(Ini());
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.Lock()); // held already
  EXPECT_EQ(waits.Count(), 0);
  lock.UnLock();
  EXPECT_FALSE(fs::exists(Dir / "App._@#"));
}

TEST_F(IniProcessTest, BusyTestSeesWritersOnlyAndTheWriteBackWaitsForAReader) {
  ChildProcess child;
  StartChild(child, "hold-for-reading", "HELD");
  EXPECT_FALSE(TssFileLock::IsFileBusy(Ini()));
  testsupport::WaitProbe waits;
  TssIniFile ini(Ini());
  EXPECT_EQ(waits.Count(), 0);
  ini.WriteString("A", "a", "new");
  waits.OnPause = [&](size_t soFar, unsigned) {
    if (soFar == 0) EndChild(child);
  };
  ini.UpdateFile();
  EXPECT_EQ(waits.MessagePumps, kStepsPerWait);
  EXPECT_EQ(Content(), "[A]\r\na=new\r\n");
}

TEST_F(IniProcessTest, ProcessEndedMidWriteLeavesTheOldFileAndTheNextWriteCleansUp) {
  for (const char *role : {"die-mid-write", "die-before-replace"}) {
    SCOPED_TRACE(role);
    const auto r = testsupport::RunSelf("IniChild.Role", {{"HAULO_INI_ROLE", role}, {"HAULO_INI_PATH", Ini()}});
    EXPECT_EQ(r.exitCode, kDiedExitCode) << r.out << r.err;
    EXPECT_EQ(Content(), kOld);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string left = testenv::ReadFile(Utf8Path(copies[0]));
    const std::string full = "[A]\r\na=" + std::string(256 * 1024, 'n') + "\r\n";
    EXPECT_EQ(left, std::string(role) == "die-mid-write" ? full.substr(0, full.size() / 2) : full);
    {
      TssIniFile ini(Ini());
      EXPECT_EQ(ini.ReadString("A", "a", ""), "old");
      ini.WriteString("A", "b", "2");
    }
    EXPECT_EQ(Content(), "[A]\r\na=old\r\nb=2\r\n");
    EXPECT_TRUE(Copies().empty());
    testenv::WriteFile(Dir / "App.ini", kOld);
  }
}

TEST_F(IniProcessTest, FullDiskDuringTheWriteBackLeavesTheOldFile) {
  DiskFillsMidWrite full;
  TScopedLayer<TIniWriteBackLayer> use(full);
  TssIniFile ini(Ini());
  ini.WriteString("A", "a", std::string(100000, 'x'));
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), platform::ErrorCodeOf(platform::ErrorKind::DiskFull));
  }
  EXPECT_EQ(Content(), kOld);
  EXPECT_TRUE(Copies().empty());
  // The lock and busy protocol is untouched by the failure.
  EXPECT_FALSE(TssFileLock::IsFileBusy(Ini()));
  EXPECT_FALSE(ini.IsLocked());
}

} // namespace
