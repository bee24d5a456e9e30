#include <gtest/gtest.h>

#include <random>

#include "Utils/Util.SingleAppU.h"
#include "platform/FileSystem.h"
#include "platform/win32/win32.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

bool MutexExists(const std::wstring &name) {
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}

// The guard's mark is the session-local mutex named after the program file,
// and it outlives the guard.
TEST(SingleAppWin32, MutexIsLocalPlusTheFileNameAndOutlivesTheGuard) {
  const std::wstring name = L"sw" + std::to_wstring(std::random_device{}()) + L".exe";
  if (!IsChildRun()) {
    // A copy under a name of its own, so parallel tests never share the mutex.
    testenv::TempDir dir;
    const std::string program = PathUtf8(dir / platform::win32::Narrow(name));
    ASSERT_EQ(platform::CopyFileNoReplace(SelfExecutablePath(), program), 0u);
    const ProcessResult r = RunProcess(program, {"--gtest_filter=SingleAppWin32.*"}, {{"HAULO_TEST_CHILD", "1"}});
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
    return;
  }
  wchar_t path[MAX_PATH] = {0};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path);
  self = self.substr(self.find_last_of(L"\\/") + 1);
  EXPECT_FALSE(MutexExists(L"Local\\" + self));
  {
    TSingleApp guard;
    EXPECT_TRUE(guard.isFirstRun());
  }
  EXPECT_TRUE(MutexExists(L"Local\\" + self));
  EXPECT_FALSE(MutexExists(L"Local\\" + self + L"x"));
  TSingleApp second;
  EXPECT_FALSE(second.isFirstRun());
}

} // namespace
