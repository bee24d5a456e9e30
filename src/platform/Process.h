#pragma once
// Starting programs: a program file and a parameter text, started the way
// the shell's "open" starts a program. Windows: ShellExecuteExW, which shows
// no error of its own. Linux: posix_spawn of the argument vector that the
// Windows command-line rules make of the parameter text (base/
// CommandLineSplit.h), never through a shell. The started program inherits
// the working folder and the environment.
//
// As an installable layer (base/Layer.h), so that tests can stand in for the
// programs a caller starts: record what would be started and answer with a
// chosen exit code.
#include <cstdint>
#include <memory>
#include <string>

#include "base/Layer.h"

namespace platform {

// A program that was started. Letting the object go closes the system's hold
// on it; the program runs on.
class TStartedProgram {
public:
  virtual ~TStartedProgram() = default;
  // Waits at most that long; true once the program has ended.
  virtual bool WaitForEnd(unsigned milliseconds) = 0;
  // The exit code of the ended program; false when it cannot be read. Linux:
  // a program ended by a signal reads as 128 + the signal's number, as a
  // shell reports it.
  virtual bool ExitCode(uint32_t &code) = 0;
};

// Starts the program; null when it could not be started (no such file, not
// a program, no right to run it).
std::unique_ptr<TStartedProgram> StartProgram(const std::string &file, const std::string &parameters);

// Makes a program file executable by its owner (Linux: adds the owner's
// execute permission; a program that arrived by download carries none).
// Nothing to do on Windows. 0 or the operating system's error code.
uint32_t MakeUserExecutable(const std::string &path);

class TProgramLayer {
public:
  virtual ~TProgramLayer() = default;
  virtual std::unique_ptr<TStartedProgram> Start(const std::string &file, const std::string &parameters) {
    return StartProgram(file, parameters);
  }
  virtual uint32_t MakeExecutable(const std::string &path) { return MakeUserExecutable(path); }
};

} // namespace platform
