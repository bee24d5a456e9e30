#pragma once
// Sets and removes variables of this process's environment, the one that
// environment expansion reads, for the length of a test.
#include <string>

void SetEnvVar(const std::string &name, const std::string &value);
void UnsetEnvVar(const std::string &name);

class ScopedEnvVar {
public:
  ScopedEnvVar(std::string name, const std::string &value) : FName(std::move(name)) { SetEnvVar(FName, value); }
  ~ScopedEnvVar() { UnsetEnvVar(FName); }
  ScopedEnvVar(const ScopedEnvVar &) = delete;
  ScopedEnvVar &operator=(const ScopedEnvVar &) = delete;

private:
  std::string FName;
};
