#pragma once
// A wait layer for tests: records every pause instead of sleeping, and keeps
// a tick count that advances by the pauses, so that waits measured in ticks
// end without real time passing. Installs itself for its lifetime.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Waits.h"

namespace testsupport {

class WaitProbe : public platform::TWaitLayer {
public:
  WaitProbe() : FUse(*this) {}

  // Every pause, in milliseconds, in order.
  std::vector<unsigned> Pauses;
  // Runs before each pause with the number of pauses so far and the length
  // of this one (for tests that change the world between tries).
  std::function<void(size_t soFar, unsigned milliseconds)> OnPause;
  int MessagePumps = 0;

  void Sleep(unsigned milliseconds) override {
    if (OnPause) OnPause(Pauses.size(), milliseconds);
    Pauses.push_back(milliseconds);
    FTicks += milliseconds;
  }
  uint64_t TickCount() override { return FTicks; }
  void ProcessMessages() override { ++MessagePumps; }

  int Count() const { return static_cast<int>(Pauses.size()); }
  // The pauses of the given length.
  size_t CountOf(unsigned milliseconds) const {
    size_t n = 0;
    for (const unsigned p : Pauses) n += p == milliseconds ? 1 : 0;
    return n;
  }
  unsigned Total() const {
    unsigned sum = 0;
    for (const unsigned p : Pauses) sum += p;
    return sum;
  }

private:
  uint64_t FTicks = 1000;
  TScopedLayer<platform::TWaitLayer> FUse;
};

} // namespace testsupport
