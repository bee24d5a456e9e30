#pragma once
// Text for the user of a command-line program: standard output and standard
// error. The programs' text is UTF-8; a Windows console is given it as UTF-16
// characters, so Japanese shows whatever the console's code page, while files
// and pipes (and everything on Linux) receive the UTF-8 bytes as they are.
#include <string_view>

namespace platform {

enum class ConsoleStream { Out, Err };

// Writes all of the text, or as much as the stream takes; a closed or
// missing stream is not an error.
void WriteConsoleText(ConsoleStream stream, std::string_view text);

} // namespace platform
