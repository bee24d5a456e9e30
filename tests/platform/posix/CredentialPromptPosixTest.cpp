// Linux only: the GTK credential dialog in a real window under the test
// display, typed into with xdotool; and the askpass convention.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "base/SecureZero.h"
#include "platform/CredentialPrompt.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/TestEnv.h"

using namespace testsupport;

namespace {

const char *const kXdotool = "/usr/bin/xdotool";

// The child: shows the dialog and prints what came back.
TEST(CredentialPromptChild, Interactive) {
  // Runs only when Answer starts it; in a normal run the dialog would wait for a person.
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  platform::TCredentialPromptInfo info;
  info.Message = "プロキシサーバーの認証情報を入力してください。";
  info.Target = "proxy.intra:8080";
  info.UserName = GetEnv("HAULO_PROMPT_USER");
  info.Password = GetEnv("HAULO_PROMPT_PASSWORD");
  std::string user, password;
  const bool ok = platform::ShowCredentialDialog(info, user, password);
  std::cout << "r=" << ok << " u=" << user << " p=" << password << std::endl;
  SecureZero(password);
  // Exits directly, so the answer line is the last thing this test prints.
  std::exit(0);
}

// Sends keys to the child's dialog until it answers.
std::string Answer(const Environment &extra, const std::vector<std::string> &keys) {
  // Starts the child, finds its window by process id, sends the keys and returns the child's
  // "r=... u=... p=..." line, or "none" if it printed no such line.
  ChildProcess child;
  Environment env = extra;
  // With this variable inherited, the dialog would cancel without showing a window.
  env.unset.push_back("HAULO_UNATTENDED");
  StartSelf(child, "CredentialPromptChild.Interactive", env);
  const std::string pid = std::to_string(child.Pid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string window;
  // One search may end before the window is up, so it is repeated, each for at most 3 seconds,
  // until the 30 seconds are over.
  while (window.empty() && std::chrono::steady_clock::now() < deadline)
    window = RunProcess(kXdotool, {"search", "--sync", "--onlyvisible", "--pid", pid}, {}, 3000).out;
  // The search prints one window id per line; the first is used.
  window = window.substr(0, window.find('\n'));
  if (!window.empty()) {
    // Focus has to arrive before the first key, or the dialog could miss it.
    RunProcess(kXdotool, {"windowfocus", "--sync", window}, {}, 5000);
    for (const auto &k : keys) {
      // "type:bob" types the letters after the 5-character prefix; anything else, such as "Tab",
      // is the name of a single key.
      if (k.rfind("type:", 0) == 0)
        RunProcess(kXdotool, {"type", "--window", window, "--delay", "20", k.substr(5)}, {}, 10000);
      else
        RunProcess(kXdotool, {"key", "--window", window, k}, {}, 5000);
    }
  }
  const ProcessResult r = child.Wait(15000);
  // The framework prints lines of its own first, so the answer is cut out from "r=" to the line
  // end.
  const size_t at = r.out.find("r=");
  return at == std::string::npos ? std::string("none") : r.out.substr(at, r.out.find_first_of("\r\n", at) - at);
}

} // namespace

TEST(CredentialPromptPosixInteractive, TypedCredentialsComeBackAndEscCancels) {
  if (GetEnv("DISPLAY").empty() || !std::filesystem::exists(kXdotool)) GTEST_SKIP() << "needs a display and xdotool";
  EXPECT_EQ(Answer({}, {"type:bob", "Tab", "type:pw 1", "Return"}), "r=1 u=bob p=pw 1");
  // Pre-filled: the password field has the focus; Enter takes both as shown.
  EXPECT_EQ(Answer({{"HAULO_PROMPT_USER", "alice"}, {"HAULO_PROMPT_PASSWORD", "old"}}, {"Return"}),
            "r=1 u=alice p=old");
  // The typed name is dropped as well: a cancelled dialog gives back two empty strings.
  EXPECT_EQ(Answer({}, {"type:bob", "Escape"}), "r=0 u= p=");
}

TEST(CredentialPromptPosix, UnattendedShowsNoWindowAndCancels) {
  // Checked only where no window can appear; elsewhere the call would open a real dialog and
  // block.
  if (!GetEnv("HAULO_UNATTENDED").empty() || GetEnv("DISPLAY").empty()) {
    platform::TCredentialPromptInfo info;
    // Filled beforehand to show that cancelling clears both.
    std::string user = "x", password = "y";
    EXPECT_FALSE(platform::ShowCredentialDialog(info, user, password));
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
  }
}

TEST(CredentialPromptPosix, AskpassProgramAnswersBothAndItsFailureIsCancel) {
  testenv::TempDir dir;
  const std::string script = PathUtf8(dir / "askpass.sh");
  // The script logs each prompt beside itself and answers by how the prompt begins. The password
  // answer has a carriage return and a second line, and neither may end up in the password.
  testenv::WriteFile(script, "#!/bin/sh\necho \"$1\" >> \"$0.log\"\ncase \"$1\" in\n"
                             "Username*) echo 'carol';;\nPassword*) printf 'se cret\\r\\nignored';;\nesac\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::string user, password;
  ASSERT_TRUE(platform::PromptThroughProgram(script, "p.intra:3128", user, password));
  EXPECT_EQ(user, "carol");
  EXPECT_EQ(password, "se cret");
  // The program runs once for each value, the user name first. The log is read here because the
  // next prompt runs the script again and adds to it.
  EXPECT_EQ(testenv::ReadFile(script + ".log"),
            "Username for 'p.intra:3128': \nPassword for 'p.intra:3128': \n");

  // The same program, now found through the environment by the prompt layer.
  ScopedEnvVar askpass("HAULO_ASKPASS", script);
  platform::TCredentialPromptInfo info;
  info.Target = "p.intra:3128";
  EXPECT_TRUE(platform::TCredentialPromptLayer().Prompt(info, user, password));
  EXPECT_EQ(user, "carol");

  testenv::WriteFile(script, "#!/bin/sh\nexit 1\n");
  // A failing program counts as a cancel, and the values from the earlier success are cleared.
  EXPECT_FALSE(platform::PromptThroughProgram(script, "p.intra:3128", user, password));
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  EXPECT_FALSE(platform::PromptThroughProgram(PathUtf8(dir / "missing"), "p.intra:3128", user, password));
}
