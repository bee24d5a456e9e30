#pragma once
// Asking the user for a proxy's user name and password. An installable
// layer: tests answer from a script.
//
// When HAULO_ASKPASS names a program, that program is asked instead of any
// window, on both systems: it runs twice, with "Username for 'proxy
// host:port': " and then "Password for 'proxy host:port': " as its only
// argument, and its first line of standard output is the answer; an exit
// status other than 0 is Cancel. Otherwise Windows shows its credential
// dialog (CredUIPromptForWindowsCredentialsW) and Linux a GTK dialog; in
// unattended mode no window is shown and the prompt counts as cancelled.
#include <cstdint>
#include <string>

#include "base/Layer.h"

namespace platform {

struct TCredentialPromptInfo {
  // The text the dialog shows.
  std::string Message;
  // "host:port" of the proxy, named by the askpass prompts.
  std::string Target;
  // Shown pre-filled when the user name is not empty.
  std::string UserName;
  std::string Password;
};

class TCredentialPromptLayer {
public:
  virtual ~TCredentialPromptLayer() = default;
  // True with what the user gave when the user confirmed; false on Cancel or
  // when no prompt could be shown. The caller wipes the password.
  virtual bool Prompt(const TCredentialPromptInfo &info, std::string &userName, std::string &password);
};

// The askpass convention on its own: runs the program for both values.
bool PromptThroughProgram(const std::string &program, const std::string &target, std::string &userName,
                          std::string &password);

// The system's own dialog (no askpass).
bool ShowCredentialDialog(const TCredentialPromptInfo &info, std::string &userName, std::string &password);

} // namespace platform
