// Links on Windows: the real Haulgate.exe writes the per-user URL protocol
// keys of a scheme (read back here from the registry), the shell then starts
// it for a link of that scheme, and the .reg file it writes, imported with
// regedit, gives the same keys. Each test's scheme is its own and its keys
// are removed afterwards, so the prefix is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/win32/win32.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/LinkSandbox.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;
using platform::win32::Narrow;
using platform::win32::Widen;

// A value of a key under HKCU\Software\Classes\<scheme>; nothing when absent.
std::optional<std::string> ClassValue(const std::string &scheme, const std::string &subKey, const wchar_t *name) {
  const std::wstring key = Widen("Software\\Classes\\" + scheme + (subKey.empty() ? "" : "\\" + subKey));
  wchar_t buffer[2048];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return Narrow(buffer);
}

bool ClassKeyExists(const std::string &scheme) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Widen("Software\\Classes\\" + scheme).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

class LinkRegistrationWin32 : public ::testing::Test {
protected:
  void SetUp() override { runtime = std::make_unique<ScopedEnvVar>("XDG_RUNTIME_DIR", PathUtf8(box.run)); }
  void TearDown() override {
    const std::wstring key = Widen("Software\\Classes\\" + box.scheme);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteTreeW(root, key.c_str());
      RegDeleteKeyW(root, key.c_str());
    }
  }

  ProcessResult Haulgate(const std::vector<std::string> &args) const {
    return RunProcess(box.StarterPath(), args, box.ProgramEnvironment(), 60000);
  }

  // Wine's shell reads the classes of the machine only (Windows lays the
  // user's over them): the registered command goes there too, as it stands.
  void MirrorTheCommandToTheMachine() const {
    const std::wstring machineKey = Widen("Software\\Classes\\" + box.scheme + "\\shell\\open\\command");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring command = Widen(ClassValue(box.scheme, "shell\\open\\command", nullptr).value_or(""));
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  // The shell's "open" of the link, as a browser hands it over; waits for
  // the starter it started to end.
  void OpenThroughTheShell(const std::string &link) const {
    ScopedEnvVar unattended("HAULO_UNATTENDED", "1");
    ScopedEnvVar tmp("TMP", PathUtf8(box.tmp)), temp("TEMP", PathUtf8(box.tmp));
    const auto started = platform::StartProgram(link, "");
    ASSERT_NE(started, nullptr) << link;
    for (int round = 0; round < 600 && !started->WaitForEnd(200); ++round) {
    }
    ASSERT_TRUE(started->WaitForEnd(0)) << link;
  }

  void ExpectTheKeys() const {
    const std::string program = box.StarterPath();
    EXPECT_EQ(ClassValue(box.scheme, "", nullptr), "URL:" + box.scheme);
    EXPECT_EQ(ClassValue(box.scheme, "", L"URL Protocol"), "");
    EXPECT_EQ(ClassValue(box.scheme, "DefaultIcon", nullptr), "\"" + program + "\",0");
    EXPECT_EQ(ClassValue(box.scheme, "shell\\open\\command", nullptr), "\"" + program + "\" " + box.Allow() + " --from-link \"%1\"");
  }

  LinkSandbox box;
  std::unique_ptr<ScopedEnvVar> runtime;
};

TEST_F(LinkRegistrationWin32, RegisterWritesTheUrlProtocolKeysAndTheShellStartsTheStarterForALink) {
  const auto reg = Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  EXPECT_NE(reg.out.find(box.RegisteredText()), std::string::npos) << reg.out;
  ExpectTheKeys();

  // The shell's "open" of the link, as a browser hands it over. The starter
  // inherits this process's environment.
  MirrorTheCommandToTheMachine();
  OpenThroughTheShell(box.Link());
  ASSERT_TRUE(box.AwaitQuiet(1));
  const auto runs = box.AppRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"a1"}));

  const auto unreg = Haulgate({"--unregister", "--scheme=" + box.scheme});
  EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
  EXPECT_FALSE(ClassKeyExists(box.scheme));
}

TEST_F(LinkRegistrationWin32, TheRegistryFileImportedWithRegeditGivesTheSameKeys) {
  const fs::path file = box.root.Path() / "haulo-links.reg";
  const auto r = Haulgate({"--register-file=" + PathUtf8(file), "--scheme=" + box.scheme, box.Allow()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(ClassKeyExists(box.scheme)) << "writing the file registers nothing";
  // An older registration of the scheme, with a verb of its own, goes.
  const std::wstring stale = Widen("Software\\Classes\\" + box.scheme + "\\shell\\edit\\command");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const auto import = RunProcess(Narrow(windows) + "\\regedit.exe", {"/s", PathUtf8(file)}, {}, 60000);
  EXPECT_EQ(import.exitCode, 0) << import.err;
  ExpectTheKeys();
  EXPECT_EQ(ClassValue(box.scheme, "shell\\edit\\command", nullptr), std::nullopt);
}

TEST_F(LinkRegistrationWin32, ALinkToAServerTheRegistrationDoesNotAllowRunsNothing) {
  // As the command of a registration that allows another server starts it.
  const auto r = RunProcess(box.StarterPath(), {"--allow=https://apps.example.com/", "--from-link", box.Link()},
                            box.ProgramEnvironment(), 120000);
  EXPECT_NE(r.err.find(LinkSandbox::ServerNotAllowedError()), std::string::npos) << r.err;
  EXPECT_TRUE(box.server->AccessLog().empty());
  EXPECT_TRUE(box.AppRuns().empty());
}

TEST_F(LinkRegistrationWin32, ALinkNamingAProgramOutsideTheStartersFolderRunsNothing) {
  const fs::path elsewhere = box.root.Path() / "elsewhere" / "tool.exe";
  InstallTestApp(elsewhere);
  for (const std::string &loader : {PathUtf8(elsewhere), std::string("..\\elsewhere\\tool.exe")}) {
    // As the registered command starts it.
    const auto r = RunProcess(box.StarterPath(), {box.Allow(), "--from-link", box.Link(loader)}, box.ProgramEnvironment(), 120000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find(LinkSandbox::OutsideLoaderError(loader)), std::string::npos) << r.err;
  }
  EXPECT_TRUE(TestAppRuns(elsewhere).empty());
  box.ExpectAShortcutRuns(elsewhere);
}

// Through the shell, which puts the link in the place of "%1" as it stands:
// a double quote in the link closes the registration's quotes, and what
// follows is still the link's, so it adds no server; a text the
// registration names ("%" and all) arrives as registered.
TEST_F(LinkRegistrationWin32, ThroughTheShellALinksQuoteAddsNoServerAndTheNamedTextsArrive) {
  const auto reg = Haulgate({"--register", "--scheme=" + box.scheme, box.Allow(), "--allow-replace=%LANG%"});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  EXPECT_EQ(ClassValue(box.scheme, "shell\\open\\command", nullptr),
            "\"" + box.StarterPath() + "\" " + box.Allow() + " --allow-replace=%%LANG%% --from-link \"%1\"");
  MirrorTheCommandToTheMachine();
  testsupport::TestHttpServer evil;
  OpenThroughTheShell(box.scheme + ":?url=" + evil.BaseUrl() + "/&loader=" + LinkSandbox::Loader() +
                      "&config=app.xml&x=\" --allow=" + evil.BaseUrl() + "/ --allow-any \"");
  EXPECT_EQ(evil.RequestCount(), 0u);
  EXPECT_TRUE(box.server->AccessLog().empty());
  EXPECT_TRUE(box.AppRuns().empty());

  OpenThroughTheShell(box.Link() + "&replace=%25LANG%25=ja");
  ASSERT_TRUE(box.AwaitQuiet(1));
  EXPECT_EQ(box.AppRuns().size(), 1u) << "the named text was allowed";
}

} // namespace
