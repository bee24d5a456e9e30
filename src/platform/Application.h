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

} // namespace platform
