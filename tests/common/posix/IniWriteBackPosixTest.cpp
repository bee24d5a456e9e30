// Linux only: the kernel itself ends the process (SIGXFSZ) or refuses the
// write (EFBIG) in the middle of the write-back, through a file size limit.
#include "common/ssIniFil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/IniWriteBack.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr rlim_t kLimit = 64 * 1024;

TEST(IniFileSizeLimitChild, Write) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "child side only";
  if (testsupport::GetEnv("HAULO_INI_IGNORE_SIGXFSZ") == "1") signal(SIGXFSZ, SIG_IGN);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  rlimit limit{kLimit, kLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  try {
    TssIniFile ini(testsupport::GetEnv("HAULO_INI_PATH"));
    ini.WriteString("A", "a", std::string(1 << 20, 'n'));
    ini.UpdateFile();
    std::cout << "WRITTEN" << std::endl;
  } catch (const EOSError &e) {
    std::cout << "ERROR " << e.ErrorCode() << std::endl;
  }
  std::exit(0);
}

TEST(IniWriteBackPosix, KernelEndsTheProcessMidWriteOrRefusesTheWriteAndTheOldFileStays) {
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "EFBIG" : "SIGXFSZ");
    testenv::TempDir dir;
    const std::string old = "[A]\r\na=old\r\n";
    testenv::WriteFile(dir / "App.ini", old);
    const std::string ini = PathUtf8(dir / "App.ini");
    const auto r = testsupport::RunSelf("IniFileSizeLimitChild.Write",
                                        {{"HAULO_INI_PATH", ini}, {"HAULO_INI_IGNORE_SIGXFSZ", ignore ? "1" : "0"}});
    if (ignore) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_NE(r.out.find("ERROR " + std::to_string(EFBIG)), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 128 + SIGXFSZ) << r.out;
    }
    EXPECT_EQ(testenv::ReadFile(dir / "App.ini"), old);
    size_t copies = 0;
    for (const auto &e : fs::directory_iterator(dir.Path()))
      if (IsIniCopyName(ini, PathUtf8(e.path().filename()))) {
        ++copies;
        EXPECT_EQ(fs::file_size(e.path()), kLimit); // cut where the kernel stopped it
      }
    EXPECT_EQ(copies, ignore ? 0u : 1u);
  }
}

} // namespace
