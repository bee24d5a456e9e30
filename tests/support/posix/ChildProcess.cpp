/*
 * Runs one child program over three pipes. Start spawns it and gives the read ends of its output
 * and errors to a reader thread, which collects both while the caller writes input, waits,
 * suspends or kills. The kernel hands out an exit status once, so it is taken in Reap alone, which
 * remembers it for the calls that ask later. The reader closes its two read ends itself; the
 * object keeps the input end and must join the reader before it goes.
 */
#include "support/ChildProcess.h"

#include "base/CommandLineSplit.h"
#include "support/ChildOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace testsupport {

struct ChildProcess::Impl : ChildOutput {
  // Stays set after the program has ended, so one object cannot start a second one.
  pid_t pid = -1;
  int stdinFd = -1;
  bool exited = false;
  // The raw waitpid status, meaningful once exited is true.
  int status = 0;

  void ReadLoop(int outFd, int errFd) {
    // The index is also the stream number given to Append: 0 for output, 1 for errors.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    // Polls with a timeout so that a grandchild holding the pipes open
    // cannot keep Wait from returning.
    while (open > 0 && !stop) {
      const int ready = poll(fds, 2, 50);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        // A hang-up is reported in revents without being asked for, so any event leads to a read;
        // at the end of the stream it returns 0.
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          Append(i, buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          close(fds[i].fd);
          // poll skips negative descriptors, so the other stream keeps its index.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    for (auto &f : fds)
      if (f.fd >= 0) close(f.fd);
    MarkDone();
  }


  bool Reap(bool block) {
    // Once reaped, the process id may belong to another process, so it is not waited for again.
    if (exited || pid < 0) return exited;
    int st = 0;
    const pid_t r = waitpid(pid, &st, block ? 0 : WNOHANG);
    if (r == pid) {
      exited = true;
      status = st;
    }
    return exited;
  }
};

ChildProcess::ChildProcess() : FImpl(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (FImpl->pid > 0 && !FImpl->Reap(false)) {
    Kill();
  }
  CloseStdin();
  FImpl->stop = true;
  // The thread uses Impl through a plain pointer, and destroying a joinable std::thread would end
  // the test program.
  if (FImpl->reader.joinable()) FImpl->reader.join();
}

void ChildProcess::StartCommandLine(const std::string &program, const std::string &arguments, const Environment &env) {
  Start(program, SplitCommandLine(arguments), env);
}

void ChildProcess::Start(const std::string &program, const std::vector<std::string> &args, const Environment &env) {
  if (FImpl->pid > 0) throw std::runtime_error("process already started");
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec leaves the child only the copies made by dup2. Otherwise it would hold the write
  // end of its own input and never see that input end.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // Taken only when argStore is complete: growing it could move the strings and leave these
  // pointers dangling.
  for (auto &a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  std::set<std::string> drop(env.unset.begin(), env.unset.end());
  // Inherited values of changed variables are dropped too, so a name appears once: with A=1
  // inherited and A set to 2, the child gets only A=2. A name both set and unset ends up set.
  for (const auto &kv : env.set) drop.insert(kv.first);
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (drop.count(name) == 0) envStore.push_back(entry);
  }
  for (const auto &kv : env.set) envStore.push_back(kv.first + "=" + kv.second);
  std::vector<char *> envp;
  for (auto &e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. While this process held a write end, the reader would never see
  // the end of the output.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  // Writing to a child that has closed its input then fails with EPIPE, which ends WriteStdin's
  // loop, instead of killing the test program.
  signal(SIGPIPE, SIG_IGN);
  FImpl->pid = pid;
  FImpl->stdinFd = inPipe[1];
  FImpl->reader = std::thread([impl = FImpl.get(), o = outPipe[0], e = errPipe[0]] { impl->ReadLoop(o, e); });
}

void ChildProcess::WriteStdin(const std::string &text) {
  size_t done = 0;
  while (FImpl->stdinFd >= 0 && done < text.size()) {
    const ssize_t n = write(FImpl->stdinFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void ChildProcess::CloseStdin() {
  if (FImpl->stdinFd >= 0) {
    close(FImpl->stdinFd);
    FImpl->stdinFd = -1;
  }
}

bool ChildProcess::IsRunning() { return FImpl->pid > 0 && !FImpl->Reap(false); }

bool ChildProcess::WaitForOutput(const std::string &text, int timeoutMs) {
  return FImpl->WaitFor(text, timeoutMs);
}

ProcessResult ChildProcess::Wait(int timeoutMs) {
  ProcessResult result;
  // A child that reads its input to the end could not finish while this end stays open.
  CloseStdin();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!FImpl->Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      Kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  FImpl->Reap(true);
  FImpl->FinishOutput(deadline);
  FImpl->CopyTo(result.out, result.err);
  if (WIFEXITED(FImpl->status)) {
    result.exitCode = WEXITSTATUS(FImpl->status);
  } else if (WIFSIGNALED(FImpl->status)) {
    // The shell's convention: a child ended by SIGKILL (9), as after a timeout, gives 137.
    result.exitCode = 128 + WTERMSIG(FImpl->status);
  }
  return result;
}

void ChildProcess::Kill() {
  // Reap comes first so that no signal goes to an id already given back; the blocking one
  // afterwards leaves no zombie.
  if (FImpl->pid > 0 && !FImpl->Reap(false)) {
    kill(FImpl->pid, SIGKILL);
    FImpl->Reap(true);
  }
}

void ChildProcess::Suspend() {
  if (FImpl->pid <= 0 || FImpl->Reap(false)) return;
  kill(FImpl->pid, SIGSTOP);
  // The signal is delivered asynchronously: wait until the kernel reports
  // the process stopped ("T" in /proc/<pid>/stat) or gone.
  const std::string stat = "/proc/" + std::to_string(FImpl->pid) + "/stat";
  for (;;) {
    char buffer[512];
    const int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) return;
    buffer[n] = '\0';
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one counts: in "42 (a) b) T 1" the state is two characters after it.
    const char *paren = strrchr(buffer, ')');
    if (paren == nullptr || paren[1] == '\0') return;
    const char state = paren[2];
    if (state == 'T' || state == 't' || state == 'Z' || state == 'X') return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void ChildProcess::Resume() {
  if (FImpl->pid > 0 && !FImpl->Reap(false)) kill(FImpl->pid, SIGCONT);
}

int64_t ChildProcess::Pid() const { return FImpl->pid; }

std::string SelfExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  // readlink writes no terminating zero, so the length comes from its result.
  return std::string(buffer, static_cast<size_t>(n));
}

} // namespace testsupport
