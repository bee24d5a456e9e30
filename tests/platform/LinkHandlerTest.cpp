// The texts of a link handler's registration: the scheme names that may
// reach a registry path or a command line, the registry file for regedit
// and the desktop entry, with the quoting each format needs.
#include <gtest/gtest.h>

#include <string>

#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "platform/LinkHandler.h"

namespace {

using platform::TLinkHandler;

// A scheme starts with a letter and goes on with letters, digits, "+", "-" and ".", in either
// case. Whatever passes here is written unquoted into a key path and a desktop entry line, so the
// rule has to be a list of what is allowed, not of what is forbidden.
TEST(LinkHandler, SchemeNamesAreThoseOfTheAddressSyntax) {
  struct Case {
    const char *scheme;
    bool valid;
  };
  // The refused names show what each character would do further on: a backslash would open a
  // subkey, ";" would end the MimeType entry, "%1" would read as the link's placeholder, and a
  // line break would start a new line of the file. The Japanese letter makes sure that bytes above
  // 0x7F do not pass as letters.
  const Case cases[] = {
      {"haulo", true},         {"Haulo", true},          {"x", true},
      {"web+haulo", true},     {"haulo-apps.v2", true},  {"h2o", true},
      {"", false},             {"2haulo", false},        {"+haulo", false},
      {"hau lo", false},       {"haulo;rm", false},      {"haulo\\shell", false},
      {"haulo/x", false},      {"haulo:", false},        {"haulo\"", false},
      {"haulo%1", false},      {"hauloあ", false},       {"haulo\n", false},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::IsValidSchemeName(c.scheme), c.valid) << c.scheme;
}

// Turns the registry file's bytes back into UTF-8, so that the test can compare readable text. The
// mark is checked and then skipped, not decoded. Both checks are EXPECTs, so a wrong mark is
// reported and the decoding still goes on.
std::string FromUtf16Le(const std::string &bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "the byte-order mark regedit reads";
  std::u16string units;
  // The low byte comes first: A2 30 gives 0x30A2, the "ア" of the path. Without the casts to
  // unsigned char, a signed A2 would extend to FFFFFFA2 and swamp the high byte, giving 0xFFA2. An
  // odd last byte is left out.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToUtf8(units);
}

// The comparison covers the whole text, so the order counts too: the "[-...]" line deletes the
// scheme's key with its subkeys before the new ones are written. After the other lines it would
// delete what they had just set.
TEST(LinkHandler, TheRegistryFileReplacesTheSchemesKeysWithTheOpenCommand) {
  const std::string text = FromUtf16Le(platform::RegistryFileText(
      {"haulo", "C:\\Program Files\\Haulo アプリ\\Haulgate.exe",
       {"--allow=https://apps.example.com/", "--allow-replace=%LANG%", "--from-link"}}));
  // Two layers of quoting meet here. The command puts the program and "%1" in double quotes and
  // doubles the percent signs of the arguments, so %LANG% arrives as text while the link's own %1
  // stays single. The registry file then escapes each backslash and double quote of that command
  // once more.
  EXPECT_EQ(text, "Windows Registry Editor Version 5.00\r\n"
                  "\r\n"
                  "[-HKEY_CURRENT_USER\\Software\\Classes\\haulo]\r\n"
                  "\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Classes\\haulo]\r\n"
                  "@=\"URL:haulo\"\r\n"
                  "\"URL Protocol\"=\"\"\r\n"
                  "\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Classes\\haulo\\DefaultIcon]\r\n"
                  "@=\"\\\"C:\\\\Program Files\\\\Haulo アプリ\\\\Haulgate.exe\\\",0\"\r\n"
                  "\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Classes\\haulo\\shell\\open\\command]\r\n"
                  "@=\"\\\"C:\\\\Program Files\\\\Haulo アプリ\\\\Haulgate.exe\\\" --allow=https://apps.example.com/ "
                  "--allow-replace=%%LANG%% --from-link \\\"%1\\\"\"\r\n");
}

TEST(LinkHandler, TheDesktopEntryNamesTheSchemeAndQuotesTheProgramWhereItMust) {
  struct Case {
    const char *program, *exec;
  };
  // The path a\b shows both layers: the quoting makes two backslashes of one, the file's escape
  // makes four of these, and the C++ literal writes them as eight. A blank puts the path in
  // quotes, while a percent sign is only doubled and leaves it bare.
  const Case cases[] = {
      {"/opt/haulo/haulgate", "Exec=/opt/haulo/haulgate --from-link %u\n"},
      {"/opt/my apps/haulgate", "Exec=\"/opt/my apps/haulgate\" --from-link %u\n"},
      // The quoting's escapes, then the file's own escape of the backslash.
      {"/opt/$x `y` \"z\"/haulgate", "Exec=\"/opt/\\\\$x \\\\`y\\\\` \\\\\"z\\\\\"/haulgate\" --from-link %u\n"},
      {"/opt/a\\b/haulgate", "Exec=\"/opt/a\\\\\\\\b/haulgate\" --from-link %u\n"},
      // A percent sign is no field code.
      {"/opt/100%/haulgate", "Exec=/opt/100%%/haulgate --from-link %u\n"},
  };
  for (const Case &c : cases) {
    const std::string text = platform::DesktopEntryText({"haulo", c.program, {"--from-link"}});
    EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    // Searching backwards from position 0 can only match at the very start, so this holds only if
    // the group header is the first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    // The leading line break in the needle ties the key to the start of a line; a match inside
    // another value would not count.
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/haulo;\n"), std::string::npos) << text;
  }
  // The file name takes the scheme in lower case, so two spellings of one scheme share one entry.
  // The "+" stays as it is.
  EXPECT_EQ(platform::DesktopEntryName("Web+Haulo"), "haulgate-web+haulo.desktop");
  // The registration's arguments in front of the link, a "%" of theirs doubled.
  EXPECT_NE(platform::DesktopEntryText({"haulo", "/opt/haulo/haulgate",
                                        {"--allow=https://a/", "--allow-replace=%K%", "--from-link"}})
                .find("\nExec=/opt/haulo/haulgate --allow=https://a/ --allow-replace=%%K%% --from-link %u\n"),
            std::string::npos);
}

TEST(LinkHandler, AnInvalidSchemeOrAProgramPathWithALineBreakIsRefused) {
  // In the third case the path would close the Exec line and open a second group with a command of
  // its own. Escaping is not tried: the text is refused as a whole.
  const TLinkHandler bad[] = {
      {"haulo;x", "/opt/haulo/haulgate", {"--from-link"}},
      {"", "/opt/haulo/haulgate", {"--from-link"}},
      {"haulo", "/opt/haulo\n[Desktop Entry]\nExec=/bin/sh", {"--from-link"}},
      {"haulo", "", {"--from-link"}},
  };
  for (const TLinkHandler &h : bad) {
    EXPECT_THROW(platform::DesktopEntryText(h), Exception) << h.Scheme << " " << h.Program;
    EXPECT_THROW(platform::RegistryFileText(h), Exception) << h.Scheme << " " << h.Program;
  }
  // Windows paths cannot hold a double quote; the command would break on it.
  EXPECT_THROW(platform::RegistryFileText({"haulo", "C:\\a\" \"b\\Haulgate.exe", {}}), Exception);
  // The handler's own arguments are plain: nothing in them needs quoting.
  for (const std::string arg : {"--allow=https://a b/", "--allow=\"x\"", "a\\b", "a\tb", "a\nb"}) {
    // Scheme and program are well formed here, so only the argument can cause the exception. A
    // percent sign is not among these cases, since the texts double it instead.
    EXPECT_THROW(platform::DesktopEntryText({"haulo", "/opt/haulo/haulgate", {arg}}), Exception) << arg;
    EXPECT_THROW(platform::RegistryFileText({"haulo", "C:\\Haulo\\Haulgate.exe", {arg}}), Exception) << arg;
  }
}

} // namespace
