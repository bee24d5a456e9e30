#pragma once
// A program layer for tests: records every program that would be started
// (file, parameter text, whether as a child of the programs' own and with
// which changes to its environment) and every file made executable, and answers each
// start from a function: the exit code the program ends with, or nothing when
// it cannot be started. The function may change the world first (stage a
// file, as a downloader would). Waits for the programs are counted, and a
// program may be made to take some rounds of waiting before it ends.
// Installs itself for its lifetime.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace testsupport {

class ProgramProbe : public platform::TProgramLayer {
public:
  struct Started {
    std::string file, parameters;
    bool child = false; // StartChild: one of the programs' own
    platform::TEnvironmentChanges environment;
  };
  using Answer = std::function<std::optional<uint32_t>(const std::string &file, const std::string &parameters)>;

  ProgramProbe() : FUse(*this) {}

  Answer OnStart;                      // unset: every program starts and ends with 0
  int roundsBeforeEnd = 0;             // waits that time out before a program ends
  std::vector<Started> starts;           // in order
  std::vector<std::string> madeExecutable;
  std::vector<unsigned> waits;         // the length of every wait, in order
  int exitCodeReads = 0;

  std::unique_ptr<platform::TStartedProgram> Start(const std::string &file, const std::string &parameters) override {
    return Record({file, parameters, false, {}});
  }
  std::unique_ptr<platform::TStartedProgram> StartChild(const std::string &file, const std::string &parameters,
                                                        const platform::TEnvironmentChanges &environment) override {
    return Record({file, parameters, true, environment});
  }
  std::unique_ptr<platform::TStartedProgram> Record(Started started) {
    const std::string file = started.file, parameters = started.parameters;
    starts.push_back(std::move(started));
    const std::optional<uint32_t> code = OnStart ? OnStart(file, parameters) : std::optional<uint32_t>(0);
    if (!code) return nullptr;
    return std::make_unique<FakeProgram>(*this, *code, roundsBeforeEnd);
  }
  uint32_t MakeExecutable(const std::string &path) override {
    madeExecutable.push_back(path);
    return 0;
  }

  // The starts of one program file.
  std::vector<Started> StartsOf(const std::string &file) const {
    std::vector<Started> out;
    for (const Started &s : starts)
      if (s.file == file) out.push_back(s);
    return out;
  }

private:
  class FakeProgram : public platform::TStartedProgram {
  public:
    FakeProgram(ProgramProbe &probe, uint32_t code, int rounds) : FProbe(probe), FCode(code), FRounds(rounds) {}
    bool WaitForEnd(unsigned milliseconds) override {
      FProbe.waits.push_back(milliseconds);
      return FRounds-- <= 0;
    }
    bool ExitCode(uint32_t &code) override {
      ++FProbe.exitCodeReads;
      code = FCode;
      return true;
    }

  private:
    ProgramProbe &FProbe;
    uint32_t FCode;
    int FRounds;
  };

  TScopedLayer<platform::TProgramLayer> FUse;
};

} // namespace testsupport
