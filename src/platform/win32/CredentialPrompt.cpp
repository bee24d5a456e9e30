// The credential prompt on Windows: the system's credential dialog, or the
// askpass program.
#include "platform/CredentialPrompt.h"

#include "platform/win32/win32.h"

#include <wincred.h>

#include <vector>

#include "base/SecureZero.h"
#include "platform/Application.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

// Zeroes before clearing, since clear() only resets the length and leaves the characters in
// memory.
void Wipe(std::wstring &text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

// One argument by the rules CommandLineToArgvW reads back.
std::wstring Quoted(const std::wstring &arg) {
  // Without a blank or quote the argument needs no quoting, even with backslashes in it. An empty
  // one does, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, L'\\');
  return out + L"\"";
}

// A text the dialog returned, cut to its reported length without the NUL.
std::string Unpacked(const wchar_t *text, DWORD length) {
  // The reported length may count the NUL: "bob" reported as 4 is cut to 3.
  if (length > 0 && text[length - 1] == L'\0') --length;
  return Narrow(std::wstring_view(text, length));
}

} // namespace

std::string AskPassSetting() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetEnvironmentVariableW(L"HAULO_ASKPASS", buffer.data(), static_cast<DWORD>(buffer.size()));
  // On success `n` leaves out the terminator. A value too long for the buffer yields the size
  // needed instead, and is treated like an unset variable.
  if (n == 0 || n >= buffer.size()) return std::string();
  return Narrow(std::wstring_view(buffer.data(), n));
}

// Runs the program with the prompt as its one argument and takes the first line of its standard
// output. The answer counts only when the exit code is 0; otherwise it stays empty.
bool RunAskPassProgram(const std::string &program, const std::string &prompt, std::string &answer) {
  answer.clear();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readPipe = nullptr, writePipe = nullptr;
  if (!CreatePipe(&readPipe, &writePipe, &inherit, 0)) return false;
  win32::ScopedHandle readEnd(readPipe), writeEnd(writePipe);
  // Both pipe ends were created inheritable, but the child needs only the one it writes to.
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  // Reading from NUL gives the child an immediate end of file, so it cannot wait for input there.
  win32::ScopedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = writeEnd.Get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring wideProgram = Widen(program);
  // CreateProcessW may modify this text, so it must be a writable buffer. With no separate
  // application name passed, the program is found from the first quoted part, which keeps a path
  // with spaces whole.
  std::wstring commandLine = Quoted(wideProgram) + L" " + Quoted(Widen(prompt));
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  // Must come before the read loop: while this process holds a write end, ReadFile would never
  // report the end of the pipe.
  writeEnd.Reset();
  if (!started) return false;
  win32::ScopedHandle processHandle(process.hProcess), threadHandle(process.hThread);
  // One buffer that never moves while an answer arrives.
  std::string output;
  output.reserve(4096);
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) output.append(buffer, read);
  SecureZeroMemory(buffer, sizeof buffer);
  // Waits only after the pipe is drained; the other way round, a child blocked on a full pipe
  // would never exit.
  WaitForSingleObject(processHandle.Get(), INFINITE);
  DWORD exitCode = 1;
  const bool ok = GetExitCodeProcess(processHandle.Get(), &exitCode) && exitCode == 0;
  if (ok) {
    // Cuts at either line ending: "secret\r\n" gives "secret".
    const size_t end = output.find_first_of("\r\n");
    // The program writes in the console's code page only when it is not
    // UTF-8-aware; answers are taken as UTF-8.
    answer.assign(output, 0, end == std::string::npos ? output.size() : end);
  }
  SecureZero(output);
  return ok;
}

bool ShowCredentialDialog(const TCredentialPromptInfo &info, std::string &userName, std::string &password) {
  userName.clear();
  SecureZero(password);
  // Nobody could answer the dialog, so it is not opened.
  if (IsUnattended()) return false;
  // The pre-filled credentials, when they fit the buffer the dialog gets.
  BYTE packed[1024];
  DWORD packedSize = 0;
  if (!info.UserName.empty()) {
    std::wstring user = Widen(info.UserName);
    std::wstring secret = Widen(info.Password);
    DWORD size = sizeof packed;
    // When packing fails, for instance because 1024 bytes are too few, packedSize stays 0 and the
    // dialog opens without pre-filled values.
    if (CredPackAuthenticationBufferW(0, user.data(), secret.data(), packed, &size)) packedSize = size;
    Wipe(secret);
  }
  const std::wstring message = Widen(info.Message);
  CREDUI_INFOW ui{};
  ui.cbSize = sizeof ui;
  ui.hwndParent = nullptr;
  ui.pszMessageText = message.c_str();
  ui.pszCaptionText = L"";
  ui.hbmBanner = nullptr;
  ULONG package = 0;
  LPVOID out = nullptr;
  ULONG outSize = 0;
  BOOL save = FALSE;
  const DWORD rc = CredUIPromptForWindowsCredentialsW(&ui, 0, &package, packedSize > 0 ? packed : nullptr, packedSize,
                                                      &out, &outSize, &save, CREDUIWIN_GENERIC);
  // Holds the pre-filled password, so it is wiped whatever the dialog returned.
  SecureZeroMemory(packed, sizeof packed);
  if (rc == ERROR_SUCCESS && out != nullptr) {
    wchar_t user[513], domain[337], secret[256];
    // These go in as capacities in characters and come back as the lengths used.
    DWORD userLength = 513, domainLength = 337, secretLength = 256;
    if (CredUnPackAuthenticationBufferW(0, out, outSize, user, &userLength, domain, &domainLength, secret,
                                        &secretLength)) {
      userName = Unpacked(user, userLength);
      password = Unpacked(secret, secretLength);
    }
    SecureZeroMemory(user, sizeof user);
    SecureZeroMemory(domain, sizeof domain);
    SecureZeroMemory(secret, sizeof secret);
  }
  if (out != nullptr) {
    // The system allocated this block and the caller must free it; freeing does not erase the
    // credentials, so they are wiped first.
    SecureZeroMemory(out, outSize);
    CoTaskMemFree(out);
  }
  // Cancelling gives ERROR_CANCELLED, and so false.
  return rc == ERROR_SUCCESS;
}

} // namespace platform
