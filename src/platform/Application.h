#pragma once
// The window toolkit's application object: whether windows may be shown at
// all, and the pumping of pending window messages (no message loop runs).
#include <string_view>

namespace platform {

// True when no window may be created: HAULO_UNATTENDED=1 in the environment,
// or, on Linux, no display can be opened. Decided once per process.
bool IsUnattended();

// Initialises the toolkit when windows may be shown; harmless to call twice.
void InitApplication();

// Processes the window messages that are pending now and returns.
void ProcessMessages();

// Writes UTF-8 text to standard error as it stands (unattended output).
void WriteStdErr(std::string_view text);

// Writes UTF-8 text to standard output: a redirected handle, else (a Windows
// GUI program started from a console) the console of the parent process.
// False when the program has no standard output at all.
bool WriteStdOut(std::string_view text);

} // namespace platform
