/*
 * Starts programs without a shell, follows them to their end and answers questions about the
 * environment and about program files. Both start functions go through Spawn, which splits the
 * parameter text, builds the argument and environment arrays and wraps the new pid in an object.
 * That object learns of the end through a single non-blocking waitpid step, and keeps the status
 * because the system hands it out only once.
 */
#include "platform/Process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/CommandLineSplit.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/posix/posix.h"

extern char **environ;

namespace platform {

namespace {

// A started child, reaped once it has ended. Waiting uses a process file
// descriptor where the kernel has them, else short polls of waitpid.
class PosixProgram : public TStartedProgram {
public:
  explicit PosixProgram(pid_t pid) : FPid(pid) {
#ifdef SYS_pidfd_open
    // Where the kernel lacks the call the result is -1, and WaitForEnd then falls back to its
    // polling loop.
    FPidFd = posix::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#endif
  }

  // True once the child has ended, false if the time ran out first. A signal can interrupt the
  // poll, so false may also come early.
  bool WaitForEnd(unsigned milliseconds) override {
    if (Reap()) return true;
    if (FPidFd.Valid()) {
      pollfd fd{FPidFd.Get(), POLLIN, 0};
      const int ready = poll(&fd, 1, static_cast<int>(milliseconds));
      // With the descriptor closed, later calls take the polling loop instead of failing here
      // again.
      if (ready < 0 && errno != EINTR) FPidFd.Close();
      return Reap();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (Reap()) return true;
    }
    return Reap();
  }

  bool ExitCode(uint32_t &code) override {
    // A child that still runs has no code, and `code` is left untouched.
    if (!Reap()) return false;
    if (WIFEXITED(FStatus)) {
      code = static_cast<uint32_t>(WEXITSTATUS(FStatus));
      return true;
    }
    if (WIFSIGNALED(FStatus)) {
      // The shell's convention: a child killed by signal 9 gives 137.
      code = 128u + static_cast<uint32_t>(WTERMSIG(FStatus));
      return true;
    }
    return false;
  }

private:
  bool Reap() {
    // After a successful waitpid the kernel may give the pid to another process, so it must not be
    // waited for again.
    if (FEnded) return true;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(FPid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == FPid) {
      FEnded = true;
      FStatus = status;
    } else if (r < 0) {
      // Not our child any more (reaped elsewhere): nothing to wait for.
      FEnded = true;
      // This value reads neither as a normal exit nor as a signal, so ExitCode answers false.
      FStatus = -1;
    }
    return FEnded;
  }

  pid_t FPid;
  posix::UniqueFd FPidFd;
  bool FEnded = false;
  int FStatus = 0;
};

} // namespace

namespace {

// The environment of this process with the changes.
std::vector<std::string> ChangedEnvironment(const TEnvironmentChanges &changes) {
  std::vector<std::string> out;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const TEnvironmentChange &change : changes)
      if (change.Name == name) changed = true;
    if (!changed) out.push_back(text);
  }
  // A change without a value only removes the variable, since the loop above has already left out
  // the inherited entry.
  for (const TEnvironmentChange &change : changes)
    if (change.Value) out.push_back(change.Name + "=" + *change.Value);
  return out;
}

std::unique_ptr<TStartedProgram> Spawn(const std::string &file, const std::string &parameters,
                                       const TEnvironmentChanges *changes) {
  // argv[0] is the program file as given; the rest is the parameter text as a
  // Windows program would read it.
  std::vector<std::string> args = SplitCommandLine(parameters);
  args.insert(args.begin(), file);
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  // The pointers lead into the strings of `args`, which must not change or go away before the
  // spawn.
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Declared out here so that the strings behind `envp` outlive the block that fills them.
  std::vector<std::string> environment;
  std::vector<char *> envp;
  if (changes != nullptr) {
    environment = ChangedEnvironment(*changes);
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  // posix_spawn (not posix_spawnp): the file is a path, never looked up in
  // PATH, and never handed to a shell. A file that cannot be run makes the
  // call fail.
  if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), changes != nullptr ? envp.data() : environ) != 0)
    return nullptr;
  return std::make_unique<PosixProgram>(pid);
}

} // namespace

std::unique_ptr<TStartedProgram> StartProgram(const std::string &file, const std::string &parameters) {
  return Spawn(file, parameters, nullptr);
}

std::unique_ptr<TStartedProgram> StartChildProgram(const std::string &file, const std::string &parameters,
                                                   const TEnvironmentChanges &environment) {
  return Spawn(file, parameters, &environment);
}

// An unset variable gives nullopt, one set to nothing gives an empty string.
std::optional<std::string> EnvironmentValue(const std::string &name) {
  const char *value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

uint32_t MakeUserExecutable(const std::string &path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return posix::Errno();
  if (!S_ISREG(st.st_mode)) return EACCES;
  if ((st.st_mode & S_IXUSR) != 0) return 0;
  // Adds the owner's execute bit alone and keeps the other permission bits: 0644 becomes 0744. The
  // mask drops the file type from the mode.
  return chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) == 0 ? 0 : posix::Errno();
}

// Returns the reason to refuse the file, or an empty string if none of the checks objects. lstat
// is used so that a link is seen itself, not its target.
std::string UntrustedProgramReason(const std::string &path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return "ファイルの状態を読めません: " + SysErrorMessage(posix::Errno());
  if (S_ISLNK(st.st_mode)) return "シンボリック リンクです";
  if (!S_ISREG(st.st_mode)) return "通常のファイルではありません";
  if (st.st_uid != geteuid()) return "ほかのユーザーのファイルです";
  // A mode such as 0644 ends the check here; with 0664 the folder decides, as others may be unable
  // to reach the file.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  bool shared = false;
  std::string which;
  // A folder that cannot be examined counts as shared.
  if (FolderOthersCanWrite(folder, shared, which) != 0 || shared)
    return "ほかのユーザーも書き込めるフォルダー (" + (which.empty() ? folder : which) +
           ") にあり、ほかのユーザーも書き換えられるファイルです";
  return {};
}

} // namespace platform
