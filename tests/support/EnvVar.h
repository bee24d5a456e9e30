#pragma once
// The test process's own environment, the one that environment expansion,
// the temporary folder and child processes read: set, removed and restored.
#include <optional>
#include <string>

namespace testsupport {

void SetEnvVar(const std::string &name, const std::string &value);
void UnsetEnvVar(const std::string &name);
// The value, or nothing when the variable is not set.
std::optional<std::string> FindEnvVar(const std::string &name);
// The value, or the empty string when the variable is not set.
inline std::string GetEnv(const std::string &name) { return FindEnvVar(name).value_or(std::string()); }

// Sets (or, without a value, removes) a variable for the length of a scope
// and puts back what was there before.
class ScopedEnvVar {
public:
  ScopedEnvVar(std::string name, const std::optional<std::string> &value)
      : FName(std::move(name)), FPrevious(FindEnvVar(FName)) {
    if (value)
      SetEnvVar(FName, *value);
    else
      UnsetEnvVar(FName);
  }
  ~ScopedEnvVar() {
    if (FPrevious)
      SetEnvVar(FName, *FPrevious);
    else
      UnsetEnvVar(FName);
  }
  ScopedEnvVar(const ScopedEnvVar &) = delete;
  ScopedEnvVar &operator=(const ScopedEnvVar &) = delete;

private:
  std::string FName;
  std::optional<std::string> FPrevious;
};

} // namespace testsupport
