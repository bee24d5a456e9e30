/*
 * Registers, reads back and removes a URL scheme's handler in the current user's part of the
 * registry, under Software\Classes. Registration first lets RegistryFileText vet the handler, then
 * clears the scheme's old tree and writes four values afresh. Removal reads the stored open
 * command through RegisteredLinkCommand and goes ahead only if that command names the handler's
 * own program. Failed writes are raised through Check, while a failed read just yields an empty
 * string.
 */
#include "platform/LinkHandler.h"

#include "base/SysUtils.h"
#include "platform/OsError.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

std::wstring ClassesKey(std::string_view scheme) {
  return L"Software\\Classes\\" + win32::Widen(scheme);
}

// Closes its key on scope exit, so a throw from Check in SetString leaks no handle. Copying is
// deleted because two owners would close the same handle twice.
class ScopedKey {
public:
  ScopedKey() = default;
  ScopedKey(const ScopedKey &) = delete;
  ScopedKey &operator=(const ScopedKey &) = delete;
  ~ScopedKey() {
    if (FKey != nullptr) RegCloseKey(FKey);
  }
  HKEY *Out() { return &FKey; }
  HKEY Get() const { return FKey; }

private:
  HKEY FKey = nullptr;
};

// Registry functions return their status instead of setting the last error, so it is handed to
// CheckOS explicitly.
void Check(LSTATUS status, const std::string &what) {
  if (status != ERROR_SUCCESS) CheckOS(static_cast<uint32_t>(status), what);
}

void SetString(HKEY root, const std::wstring &subKey, const wchar_t *name, const std::wstring &value) {
  ScopedKey key;
  // Creates the key and any missing parents, or opens an existing one, so callers need not build
  // the path level by level.
  Check(RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Out(),
                        nullptr),
        "HKCU\\" + win32::Narrow(subKey));
  // The size is in bytes and includes the closing NUL: an empty string gives 2, "URL:x" gives 12.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  Check(RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), bytes),
        "HKCU\\" + win32::Narrow(subKey));
}

// The program a registered open command names: its first argument.
std::wstring CommandProgram(const std::wstring &command) {
  // "C:\a b\x.exe" "%1" yields C:\a b\x.exe. Without a closing quote the rest of the text is
  // taken; an unquoted command ends at its first space, or is taken whole.
  if (!command.empty() && command[0] == L'"') {
    const size_t end = command.find(L'"', 1);
    return command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
  }
  return command.substr(0, command.find(L' '));
}

} // namespace

std::string LinkHandlerFileText(const TLinkHandler &handler) { return RegistryFileText(handler); }

void RegisterLinkHandler(const TLinkHandler &handler) {
  // The file form checks the scheme and the path; the keys are the same.
  (void)RegistryFileText(handler);
  const std::wstring command = win32::Widen(WindowsOpenCommand(handler));
  const std::wstring key = ClassesKey(handler.Scheme);
  // What another handler left under the scheme (its own verbs) goes with it.
  const LSTATUS removed = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  // A scheme that was never registered has no tree to delete, which is no error here.
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) Check(removed, "HKCU\\" + win32::Narrow(key));
  SetString(HKEY_CURRENT_USER, key, nullptr, L"URL:" + win32::Widen(handler.Scheme));
  // The shell recognises a URL scheme by the presence of this value; its data may be empty.
  SetString(HKEY_CURRENT_USER, key, L"URL Protocol", L"");
  SetString(HKEY_CURRENT_USER, key + L"\\DefaultIcon", nullptr, L"\"" + win32::Widen(handler.Program) + L"\",0");
  SetString(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", nullptr, command);
}

std::string RegisteredLinkCommand(std::string_view scheme) {
  // Checked before the name becomes part of a registry path.
  if (!IsValidSchemeName(scheme)) return {};
  const std::wstring key = ClassesKey(scheme) + L"\\shell\\open\\command";
  DWORD bytes = 0;
  // This first call only asks for the size in bytes.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return {};
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // The reported size counts the terminator and the buffer has a spare unit, so the text is cut at
  // its first NUL.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return win32::Narrow(value);
}

bool UnregisterLinkHandler(const TLinkHandler &handler) {
  if (!IsValidSchemeName(handler.Scheme)) (void)RegistryFileText(handler); // raises the scheme's error
  const std::string command = RegisteredLinkCommand(handler.Scheme);
  if (command.empty()) return false;
  const std::wstring program = CommandProgram(win32::Widen(command));
  // Compared without regard to case, as Windows file names are. A different program throws here,
  // before anything is deleted.
  if (CompareStringOrdinal(program.c_str(), -1, win32::Widen(handler.Program).c_str(), -1, TRUE) != CSTR_EQUAL)
    throw Exception(handler.Scheme + ": のリンクは別のプログラムに登録されています: " + command);
  const std::wstring key = ClassesKey(handler.Scheme);
  const LSTATUS removed = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  if (removed == ERROR_FILE_NOT_FOUND) return false;
  Check(removed, "HKCU\\" + win32::Narrow(key));
  // RegDeleteTreeW leaves the key itself.
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  return true;
}

} // namespace platform
