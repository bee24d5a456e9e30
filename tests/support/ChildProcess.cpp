/*
 * Starts programs for tests and gathers their exit code and output, each run through a
 * ChildProcess that is started, fed and waited for. The test program can run itself again: a
 * marker in the child's environment tells the child side apart, and ChildValue reads back what it
 * printed.
 */
#include "support/ChildProcess.h"

#include <filesystem>

#include "base/TextUtf.h"
#include "support/EnvVar.h"

namespace testsupport {

namespace {
constexpr const char *kChildMarker = "HAULO_TEST_CHILD";
}

ProcessResult RunProcess(const std::string &program, const std::vector<std::string> &args, const Environment &env,
                         int timeoutMs, const std::string &stdinText) {
  ChildProcess child;
  child.Start(program, args, env);
  // Wait closes standard input, so a child that reads it comes to its end even without a text.
  if (!stdinText.empty()) child.WriteStdin(stdinText);
  return child.Wait(timeoutMs);
}

ProcessResult RunProcessCommandLine(const std::string &program, const std::string &arguments, const Environment &env,
                                    int timeoutMs) {
  ChildProcess child;
  child.StartCommandLine(program, arguments, env);
  return child.Wait(timeoutMs);
}

bool IsChildRun() { return GetEnv(kChildMarker) == "1"; }

void StartSelf(ChildProcess &child, const std::string &gtestFilter, Environment env) {
  // `env` is a copy, so the caller's stays unmarked; a marker already in it is replaced.
  env.set.insert_or_assign(kChildMarker, std::string(1, '1'));
  child.Start(SelfExecutablePath(), {"--gtest_filter=" + gtestFilter}, env);
}

ProcessResult RunSelf(const std::string &gtestFilter, Environment env, int timeoutMs, const std::string &stdinText) {
  ChildProcess child;
  StartSelf(child, gtestFilter, std::move(env));
  if (!stdinText.empty()) child.WriteStdin(stdinText);
  return child.Wait(timeoutMs);
}

ProcessResult RunSelfCopy(const std::string &folder, const std::string &name, const std::string &gtestFilter,
                          const std::vector<std::string> &args, int timeoutMs) {
  const std::filesystem::path dir = Utf8Path(folder);
  std::filesystem::create_directories(dir);
  const std::filesystem::path program = dir / Utf8Path(name);
  std::filesystem::copy_file(Utf8Path(SelfExecutablePath()), program,
                             std::filesystem::copy_options::overwrite_existing);
  // Adds to the copied permissions, so the owner can run the file.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  Environment env;
  env.set.insert_or_assign(kChildMarker, std::string(1, '1'));
  env.set.insert_or_assign("GTEST_FILTER", gtestFilter);
  return RunProcess(PathUtf8(program), args, env, timeoutMs);
}

// The value runs to the last bracket on its line, so key "k" in "k[a]b]" gives "a]b". The first
// complete line wins.
std::string ChildValue(const std::string &out, const std::string &key) {
  const std::string open = key + "[";
  for (size_t pos = 0; (pos = out.find(open, pos)) != std::string::npos; pos += open.size()) {
    if (pos > 0 && out[pos - 1] != '\n') continue;
    const size_t end = out.find_first_of("\r\n", pos);
    const size_t close = out.rfind(']', end);
    // Without a bracket on this line, rfind may land on an earlier one.
    if (close == std::string::npos || close < pos + open.size()) continue;
    return out.substr(pos + open.size(), close - pos - open.size());
  }
  return "(none)";
}

std::string QuoteWindowsArgument(const std::string &arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes count as escapes only before a quote: two before one become five, the last
      // escaping the quote itself.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

} // namespace testsupport
