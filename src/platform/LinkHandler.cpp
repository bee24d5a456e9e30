#include "platform/LinkHandler.h"

#include "base/SysUtils.h"
#include "base/TextUtf.h"

namespace platform {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

void CheckHandler(const TLinkHandler &handler) {
  if (!IsValidSchemeName(handler.Scheme))
    throw Exception("リンクのスキーム名 \"" + handler.Scheme +
                    "\" は使えません。英字で始め、英数字と + - . だけで書いてください。");
  if (handler.Program.empty()) throw Exception("リンクで起動するプログラムのパスが空です。");
  for (const char c : handler.Program)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw Exception("リンクで起動するプログラムのパスに制御文字が含まれています: " + handler.Program);
  for (const std::string &arg : handler.Arguments)
    for (const char c : arg)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '\\')
        throw Exception("リンクのハンドラーの引数に使えない文字が含まれています: " + arg);
}

// A registry file's string value: backslashes and double quotes escaped.
std::string RegString(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One argument of a desktop entry's Exec line: quoted when it holds a
// reserved character, with the quoting's own escapes, and "%" doubled so
// that it is no field code.
std::string ExecArgument(const std::string &arg) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty();
  for (const char c : arg)
    if (reserved.find(c) != std::string::npos) quote = true;
  std::string out;
  for (const char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return quote ? "\"" + out + "\"" : out;
}

// A desktop entry's string value: the backslash is its escape character.
std::string DesktopString(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

} // namespace

bool IsValidSchemeName(std::string_view scheme) {
  if (scheme.empty() || !IsAsciiLetter(scheme[0])) return false;
  for (const char c : scheme)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::string DesktopEntryName(std::string_view scheme) {
  std::string lower;
  for (const char c : scheme) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return "haulgate-" + lower + ".desktop";
}

std::string WindowsOpenCommand(const TLinkHandler &handler) {
  CheckHandler(handler);
  if (handler.Program.find('"') != std::string::npos)
    throw Exception("リンクで起動するプログラムのパスに \" が含まれています: " + handler.Program);
  std::string command = "\"" + handler.Program + "\"";
  for (const std::string &arg : handler.Arguments) {
    // The shell reads "%" as the start of its own escapes ("%1", "%L").
    command += ' ';
    for (const char c : arg) command += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return command + " \"%1\"";
}

std::string RegistryFileText(const TLinkHandler &handler) {
  const std::string command = WindowsOpenCommand(handler);
  const std::string key = "HKEY_CURRENT_USER\\Software\\Classes\\" + handler.Scheme;
  const char *const nl = "\r\n";
  std::string text = std::string("Windows Registry Editor Version 5.00") + nl + nl;
  // The old registration goes first, whatever it held.
  text += "[-" + key + "]" + nl + nl;
  text += "[" + key + "]" + nl;
  text += "@=" + RegString("URL:" + handler.Scheme) + nl;
  text += "\"URL Protocol\"=\"\"" + std::string(nl) + nl;
  text += "[" + key + "\\DefaultIcon]" + nl;
  text += "@=" + RegString("\"" + handler.Program + "\",0") + nl + nl;
  text += "[" + key + "\\shell\\open\\command]" + nl;
  text += "@=" + RegString(command) + nl;
  // regedit reads UTF-16 with its byte-order mark, so any path comes through.
  const std::u16string wide = Utf8ToUtf16(text);
  std::string bytes = "\xFF\xFE";
  for (const char16_t u : wide) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

std::string DesktopEntryText(const TLinkHandler &handler) {
  CheckHandler(handler);
  std::string exec = ExecArgument(handler.Program);
  for (const std::string &arg : handler.Arguments) exec += " " + ExecArgument(arg);
  exec += " %u";
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Haulgate (" + handler.Scheme + ": links)\n";
  text += "Comment=Brings the application of a " + handler.Scheme + ": link up to date and starts it\n";
  text += "Exec=" + DesktopString(exec) + "\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "MimeType=x-scheme-handler/" + handler.Scheme + ";\n";
  return text;
}

} // namespace platform
