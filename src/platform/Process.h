#pragma once
// Starting programs: a program file and a parameter text, read by the
// Windows command-line rules (base/CommandLineSplit.h; JoinCommandLine
// writes the text of an exact argument list).
//
// StartProgram starts the way the shell's "open" starts a program. Windows:
// ShellExecuteExW, which shows no error of its own. Linux: posix_spawn of the
// argument vector the parameter text reads as, never through a shell.
//
// StartChildProgram starts one of the programs' own: directly, with the
// caller's standard input, output and error (Windows: CreateProcessW handing
// them on, so that a caller's script reads the child's error text; Linux:
// posix_spawn, where they are inherited anyway), and with changes to the
// environment that reach the child alone.
//
// Either way the started program inherits the working folder and the
// environment.
//
// As an installable layer (base/Layer.h), so that tests can stand in for the
// programs a caller starts: record what would be started and answer with a
// chosen exit code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A variable of a child's environment: set to the value, or removed when
// there is none.
struct TEnvironmentChange {
  std::string Name;
  std::optional<std::string> Value;
  bool operator==(const TEnvironmentChange &) const = default;
};
using TEnvironmentChanges = std::vector<TEnvironmentChange>;

// Starts the program; null when it could not be started (no such file, not
// a program, no right to run it).
std::unique_ptr<TStartedProgram> StartProgram(const std::string &file, const std::string &parameters);

// Starts one of the programs' own as a child, as above; null when it could
// not be started.
std::unique_ptr<TStartedProgram> StartChildProgram(const std::string &file, const std::string &parameters,
                                                   const TEnvironmentChanges &environment);

// A variable of this process's environment; none when it is not set.
std::optional<std::string> EnvironmentValue(const std::string &name);

// Makes a program file executable by its owner (Linux: adds the owner's
// execute permission; a program that arrived by download carries none).
// Nothing to do on Windows. 0 or the operating system's error code.
uint32_t MakeUserExecutable(const std::string &path);

// Why the file at the path may not be run as a copy the user's own programs
// left there, or empty when it may. Linux: it must be a regular file (not a
// symbolic link, which could lead to any program), owned by the user, and
// either its folder or the file itself closed to other users, so that no
// one else can have put it there or changed it since (a copy in a folder
// everyone may write, such as /tmp, is refused unless the user owns it and
// only the user may write it). Windows: always empty; who may put files in
// the programs' folder is the folder's access control list.
std::string UntrustedProgramReason(const std::string &path);

class TProgramLayer {
public:
  virtual ~TProgramLayer() = default;
  virtual std::unique_ptr<TStartedProgram> Start(const std::string &file, const std::string &parameters) {
    return StartProgram(file, parameters);
  }
  virtual std::unique_ptr<TStartedProgram> StartChild(const std::string &file, const std::string &parameters,
                                                      const TEnvironmentChanges &environment) {
    return StartChildProgram(file, parameters, environment);
  }
  virtual uint32_t MakeExecutable(const std::string &path) { return MakeUserExecutable(path); }
};

} // namespace platform
