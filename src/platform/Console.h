#pragma once
// Text for the user of a command-line program: standard output and standard
// error. The programs' text is UTF-8; a Windows console is given it as UTF-16
// characters, so Japanese shows whatever the console's code page, while files
// and pipes (and everything on Linux) receive the UTF-8 bytes as they are.
// A Windows GUI program has no standard streams of its own; started from a
// console, it writes to the console of its parent process.
#include <string_view>

namespace platform {

enum class ConsoleStream { Out, Err };

// Writes all of the text. False when the program has no such stream at all or
// the stream takes less than all of it (a closed pipe, a full disk).
bool WriteConsoleText(ConsoleStream stream, std::string_view text);

} // namespace platform
