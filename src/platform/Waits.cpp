/*
 * The default waits rest on the steady clock, and both free functions go through the installed
 * layer, so a replacement layer receives their sleeps, ticks and message pumping.
 */
#include "platform/Waits.h"

#include <chrono>
#include <thread>

#include "platform/Application.h"

namespace platform {

void TWaitLayer::Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t TWaitLayer::TickCount() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void TWaitLayer::ProcessMessages() { platform::ProcessMessages(); }

void Pause(unsigned milliseconds) { TLayer<TWaitLayer>::Current().Sleep(milliseconds); }

void WaitWithMessages(unsigned milliseconds) {
  TWaitLayer &layer = TLayer<TWaitLayer>::Current();
  const uint64_t start = layer.TickCount();
  // The test comes last, so a wait of 0 still sleeps and pumps once.
  do {
    layer.Sleep(1);
    layer.ProcessMessages();
  } while (layer.TickCount() - start <= milliseconds);
}

} // namespace platform
