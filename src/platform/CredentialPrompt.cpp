#include "platform/CredentialPrompt.h"

#include "base/SecureZero.h"

namespace platform {

// Runs the askpass program with one prompt: true with the first line of its
// output when it ended with status 0. Defined per system.
bool RunAskPassProgram(const std::string &program, const std::string &prompt, std::string &answer);
// The value of HAULO_ASKPASS, empty when unset. Defined per system.
std::string AskPassSetting();

bool PromptThroughProgram(const std::string &program, const std::string &target, std::string &userName,
                          std::string &password) {
  userName.clear();
  SecureZero(password);
  if (!RunAskPassProgram(program, "Username for '" + target + "': ", userName)) {
    userName.clear();
    return false;
  }
  if (!RunAskPassProgram(program, "Password for '" + target + "': ", password)) {
    userName.clear();
    SecureZero(password);
    return false;
  }
  return true;
}

bool TCredentialPromptLayer::Prompt(const TCredentialPromptInfo &info, std::string &userName, std::string &password) {
  const std::string askPass = AskPassSetting();
  if (!askPass.empty()) return PromptThroughProgram(askPass, info.Target, userName, password);
  return ShowCredentialDialog(info, userName, password);
}

} // namespace platform
