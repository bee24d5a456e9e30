#include "platform/LinkHandler.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/SysUtils.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/PrivateFile.h"
#include "platform/posix/posix.h"

extern char **environ;

namespace platform {

namespace {

std::string EnvValue(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else the
// folder under the home.
std::string XdgHome(const char *variable, const char *fallback) {
  const std::string value = EnvValue(variable);
  if (!value.empty() && value[0] == '/') return value;
  const std::string home = EnvValue("HOME");
  if (home.empty()) throw Exception(std::string("HOME が設定されていないため、") + variable + " の既定のフォルダが分かりません。");
  return home + "/" + fallback;
}

std::string UserApplicationsFolder() { return XdgHome("XDG_DATA_HOME", ".local/share") + "/applications"; }
std::string UserConfigFolder() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

// The folders that hold desktop entries, the user's first.
std::vector<std::string> ApplicationsFolders() {
  std::vector<std::string> folders{UserApplicationsFolder()};
  std::string dirs = EnvValue("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/applications");
  return folders;
}

// A program of the search path, as the shell would find it; empty if none.
std::string FindTool(const std::string &name) {
  std::istringstream list(EnvValue("PATH").empty() ? std::string("/usr/local/bin:/usr/bin:/bin") : EnvValue("PATH"));
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Runs a tool with its arguments (no shell) and returns its exit status; its
// standard output goes to `out` when given, its standard error stays ours.
int RunTool(const std::string &program, const std::vector<std::string> &args, std::string *out) {
  int pipeFds[2] = {-1, -1};
  if (out != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) RaiseLastOSError();
  posix::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) RaiseOSError(static_cast<uint32_t>(rc));
  writeEnd.Close();
  if (out != nullptr) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->append(buffer, static_cast<size_t>(n));
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string XdgMime() {
  const std::string tool = FindTool("xdg-mime");
  if (tool.empty())
    throw Exception("xdg-mime が見つかりません。xdg-utils をインストールしてください。");
  return tool;
}

std::string ReadWhole(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a key of a desktop entry's main group, as written.
std::string DesktopEntryValue(const std::string &text, const std::string &key) {
  std::istringstream lines(text);
  bool mainGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') {
      mainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (mainGroup && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Writes a file whole with the mode: under a temporary name of its own beside
// it, made new (a name someone planted as a link is never opened), then
// renamed over the file, so that no reader sees half of it and a link at the
// file's own name is replaced, never followed.
void WriteWhole(const std::string &file, const std::string &bytes, mode_t mode) {
  std::string name = file + ".XXXXXX";
  posix::UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd.Valid()) CheckOS(posix::Errno(), file);
  try {
    CheckOS(fchmod(fd.Get(), mode) == 0 ? 0 : posix::Errno(), name);
    CheckOS(posix::WriteAll(fd.Get(), bytes.data(), bytes.size()), name);
    CheckOS(fd.Close(), name);
    if (rename(name.c_str(), file.c_str()) != 0) CheckOS(posix::Errno(), file);
  } catch (...) {
    unlink(name.c_str());
    throw;
  }
}

// The registration's files go only where no one else can put or replace
// files: others could plant a link at a name the user's own tools write
// through (xdg-mime writes mimeapps.list through "mimeapps.list.new"), or
// change what the entry runs.
void CheckPrivateFolder(const std::string &folder) {
  bool shared = false;
  std::string which;
  CheckOS(FolderOthersCanWrite(folder, shared, which), folder);
  if (shared)
    throw Exception("フォルダー " + which + " にはほかのユーザーも書き込めるため、リンクの登録をそこに書けません。"
                    "このユーザーだけが書き込めるフォルダーにしてください。");
}

// The first argument of an Exec value, its quoting and escapes undone.
std::string ExecProgram(const std::string &exec) {
  std::string value;
  for (size_t i = 0; i < exec.size(); ++i) { // the string escapes of the file
    if (exec[i] == '\\' && i + 1 < exec.size() && exec[i + 1] == '\\') ++i;
    value += exec[i];
  }
  std::string program;
  if (!value.empty() && value[0] == '"') {
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      program += value[i];
    }
  } else {
    program = value.substr(0, value.find(' '));
  }
  std::string out;
  for (size_t i = 0; i < program.size(); ++i) { // "%%" stands for "%"
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    out += program[i];
  }
  return out;
}

// Drops the scheme's default from the user's mimeapps.list when it names the entry.
void ForgetDefault(std::string_view scheme, const std::string &entryName) {
  const std::string file = UserConfigFolder() + "/mimeapps.list";
  const std::string text = ReadWhole(file);
  if (text.empty()) return;
  CheckPrivateFolder(UserConfigFolder());
  const std::string line = "x-scheme-handler/" + std::string(scheme) + "=" + entryName;
  std::istringstream lines(text);
  std::string kept;
  bool changed = false;
  for (std::string l; std::getline(lines, l);) {
    if (l == line) {
      changed = true;
      continue;
    }
    kept += l + "\n";
  }
  if (!changed) return;
  struct stat st{};
  WriteWhole(file, kept, lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0777) : 0644);
}

} // namespace

std::string LinkHandlerFileText(const TLinkHandler &handler) { return DesktopEntryText(handler); }

void RegisterLinkHandler(const TLinkHandler &handler) {
  const std::string text = DesktopEntryText(handler);
  const std::string tool = XdgMime();
  const std::string folder = UserApplicationsFolder();
  const std::string name = DesktopEntryName(handler.Scheme);
  // Folders that are missing are made 0700, as the XDG base directories are
  // to be made: a mode from the umask could leave them open to the group.
  CheckOS(CreatePrivateFolderTree(folder), folder);
  CheckPrivateFolder(folder);
  CheckOS(CreatePrivateFolderTree(UserConfigFolder()), UserConfigFolder());
  CheckPrivateFolder(UserConfigFolder());
  WriteWhole(folder + "/" + name, text, 0644);
  const int status = RunTool(tool, {"default", name, "x-scheme-handler/" + handler.Scheme}, nullptr);
  if (status != 0)
    throw Exception("xdg-mime default " + name + " x-scheme-handler/" + handler.Scheme + " が終了コード " +
                    std::to_string(status) + " で失敗しました。");
}

std::string RegisteredLinkCommand(std::string_view scheme) {
  if (!IsValidSchemeName(scheme)) return {};
  const std::string tool = FindTool("xdg-mime");
  if (tool.empty()) return {};
  std::string out;
  if (RunTool(tool, {"query", "default", "x-scheme-handler/" + std::string(scheme)}, &out) != 0) return {};
  const std::string name = out.substr(0, out.find('\n'));
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const std::string &folder : ApplicationsFolders()) {
    const std::string text = ReadWhole(folder + "/" + name);
    if (!text.empty()) return DesktopEntryValue(text, "Exec");
  }
  return {};
}

bool UnregisterLinkHandler(const TLinkHandler &handler) {
  if (!IsValidSchemeName(handler.Scheme)) (void)DesktopEntryText(handler); // raises the scheme's error
  const std::string name = DesktopEntryName(handler.Scheme);
  const std::string file = UserApplicationsFolder() + "/" + name;
  const std::string text = ReadWhole(file);
  if (text.empty()) return false;
  const std::string exec = DesktopEntryValue(text, "Exec");
  if (ExecProgram(exec) != handler.Program)
    throw Exception(handler.Scheme + ": のリンクは別のプログラムに登録されています: " + exec);
  if (unlink(file.c_str()) != 0 && errno != ENOENT) CheckOS(posix::Errno(), file);
  ForgetDefault(handler.Scheme, name);
  return true;
}

} // namespace platform
