#include "support/ChildProcess.h"

#include "support/EnvVar.h"

namespace testsupport {

namespace {
constexpr const char *kChildMarker = "HAULO_TEST_CHILD";
}

ProcessResult RunProcess(const std::string &program, const std::vector<std::string> &args, const Environment &env,
                         int timeoutMs, const std::string &stdinText) {
  ChildProcess child;
  child.Start(program, args, env);
  if (!stdinText.empty()) child.WriteStdin(stdinText);
  return child.Wait(timeoutMs);
}

bool IsChildRun() { return GetEnv(kChildMarker) == "1"; }

void StartSelf(ChildProcess &child, const std::string &gtestFilter, Environment env) {
  env.set.insert_or_assign(kChildMarker, std::string(1, '1'));
  child.Start(SelfExecutablePath(), {"--gtest_filter=" + gtestFilter}, env);
}

ProcessResult RunSelf(const std::string &gtestFilter, Environment env, int timeoutMs, const std::string &stdinText) {
  ChildProcess child;
  StartSelf(child, gtestFilter, std::move(env));
  if (!stdinText.empty()) child.WriteStdin(stdinText);
  return child.Wait(timeoutMs);
}

std::string QuoteWindowsArgument(const std::string &arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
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
