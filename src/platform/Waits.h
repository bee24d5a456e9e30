#pragma once
// Pauses, the tick count they are measured with, and the pumping of window
// messages during a wait, as an installable layer (base/Layer.h): tests
// install one that counts the pauses instead of sleeping.
#include <cstdint>

#include "base/Layer.h"

namespace platform {

class TWaitLayer {
public:
  virtual ~TWaitLayer() = default;
  // Blocks the calling thread for the time.
  virtual void Sleep(unsigned milliseconds);
  // Milliseconds from an arbitrary start, never going back (GetTickCount).
  virtual uint64_t TickCount();
  // Processes the window messages pending for the calling thread.
  virtual void ProcessMessages();
};

// The installed layer's Sleep: the one pause of the programs.
void Pause(unsigned milliseconds);

// Waits until more than the time has passed, in steps of one millisecond,
// processing the pending window messages after each step: the program stays
// responsive while it waits.
void WaitWithMessages(unsigned milliseconds);

} // namespace platform
