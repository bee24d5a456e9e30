/*
 * Kills the processes whose executable lies under a folder, found by walking /proc, and waits for
 * them to end. The calling process is spared, and one whose exe link cannot be read is passed
 * over. The result counts the processes signalled, even if some outlast the wait.
 */
#include "support/ProgramSweep.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

std::string ExeOf(const std::string &pid) {
  char buffer[4096];
  const ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), buffer, sizeof buffer);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  // Linux adds this to the link when the program's file has been removed.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

// Gone, or a zombie that only its parent's wait will clear.
bool Ended(const std::string &pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

int EndProgramsUnder(const std::filesystem::path &folder) {
  // The links in /proc are resolved paths, so the folder must be resolved too. The closing slash
  // keeps /tmp/a from matching /tmp/ab/prog.
  std::string prefix = std::filesystem::weakly_canonical(folder).string();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::vector<std::string> ended;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const std::string self = std::to_string(getpid());
  while (dirent *entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    if (ExeOf(pid).rfind(prefix, 0) != 0) continue;
    if (kill(std::atoi(pid.c_str()), SIGKILL) == 0) ended.push_back(pid);
  }
  closedir(proc);
  // One limit for all of them together, not ten seconds each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const std::string &pid : ended)
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return static_cast<int>(ended.size());
}

} // namespace testsupport
