#pragma once
// Links that start a program: a scheme ("haulo" for links "haulo:?url=...")
// whose handler, for the current user, is a program started with the link
// as its last argument. Windows: the URL protocol keys under
// HKCU\Software\Classes\<scheme>, whose open command is
//   "<program>" <arguments> "%1"
// Linux: a desktop entry with MimeType=x-scheme-handler/<scheme> and
//   Exec=<program> <arguments> %u
// in the user's applications folder ($XDG_DATA_HOME/applications, else
// ~/.local/share/applications), made the scheme's default with xdg-mime.
//
// The handler's own arguments stand in front of the link, where nothing a
// link holds can reach them: what the registration allows such a start, and
// last a marker behind which the program takes the rest of its command line
// as the link alone (on Windows a double quote in a link closes the quotes
// around "%1"; whatever follows is still the link's).
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TLinkHandler {
  std::string Scheme;  // a valid scheme name (IsValidSchemeName)
  std::string Program; // the handler's program file, a full path
  // The arguments in front of the link (the marker last). Each is plain: no
  // blank, control character, double quote or backslash, so that no format
  // needs to quote it. A "%" is written as each format's escape of it
  // ("%%"); a program that reads the arguments reads "%%" back as "%".
  std::vector<std::string> Arguments;
};

// A scheme of RFC 3986: a letter, then letters, digits, "+", "-" and ".".
// Nothing else can reach a registry key's path or a command line.
bool IsValidSchemeName(std::string_view scheme);

// The file name of the Linux desktop entry of a scheme's handler.
std::string DesktopEntryName(std::string_view scheme);

// The registration as a file an administrator hands out: on Windows a
// registry file for regedit (UTF-16LE with its byte-order mark), on Linux the
// desktop entry. Raises Exception for an invalid scheme or a program path
// that the file cannot carry.
std::string LinkHandlerFileText(const TLinkHandler &handler);

// Each format on its own (both targets build both, for the tests).
std::string RegistryFileText(const TLinkHandler &handler);
std::string DesktopEntryText(const TLinkHandler &handler);

// The open command of the Windows registration, as the registry holds it:
// the shell puts the link in the place of "%1" as it stands.
std::string WindowsOpenCommand(const TLinkHandler &handler);

// Makes the program the current user's handler of the scheme's links,
// replacing the handler registered before. Raises Exception.
void RegisterLinkHandler(const TLinkHandler &handler);

// What the handler of the scheme's links runs, as registered for the current
// user: Windows the open command, Linux the Exec line of the desktop entry of
// the scheme's default handler. Empty when none is registered.
std::string RegisteredLinkCommand(std::string_view scheme);

// Removes the current user's registration of the scheme when it is the
// program's own (its command names the program); false when there is none.
// Raises Exception when the scheme's handler is another program.
bool UnregisterLinkHandler(const TLinkHandler &handler);

} // namespace platform
