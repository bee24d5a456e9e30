#pragma once
// The system's ANSI code page: GetACP() on Windows, the locale's character
// set on Linux (LC_CTYPE from the environment, as setlocale(LC_ALL, "")
// would choose, without changing the process's locale). The C and POSIX
// locales, whose character set is ASCII (LANG unset: services, cron jobs,
// a shell after "su -"), read and write UTF-8 instead, as Python's UTF-8
// mode does: every ASCII text reads the same, and UTF-8 files are read as
// the text they hold.
#include <string>
#include <string_view>

namespace platform {

// The code page's name: "932", "1252" on Windows; "UTF-8", "EUC-JP", ... on Linux.
std::string AnsiCodePageName();

// Both conversions carry plaintext of the encrypted texts: they leave no copy
// of it behind in memory of their own (the result is the caller's to wipe).
//
// UTF-8 text to the code page's bytes; a character the code page cannot
// represent becomes its default character ("?").
std::string Utf8ToAnsi(std::string_view text);
// Code-page bytes to UTF-8; bytes that form no character become U+FFFD on
// Linux, as the system decides on Windows.
std::string AnsiToUtf8(std::string_view bytes);
// The same, only when every byte belongs to a character of the code page:
// false, and `text` empty, for bytes that form no text in it.
bool AnsiToUtf8Exact(std::string_view bytes, std::string &text);

// UTF-8 text upper-cased by the user's locale rules (Windows: LCMapStringW
// of the user's default locale; Linux: towupper in the environment's
// LC_CTYPE), for comparing names without regard to letter case.
std::string LocaleUpperCase(std::string_view text);

} // namespace platform
