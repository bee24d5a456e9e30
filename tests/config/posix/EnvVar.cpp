/*
 * Implements the variable helpers with setenv and unsetenv.
 */
#include "config/EnvVar.h"

#include <cstdlib>

// The 1 overwrites an existing value.
void SetEnvVar(const std::string &name, const std::string &value) { setenv(name.c_str(), value.c_str(), 1); }
void UnsetEnvVar(const std::string &name) { unsetenv(name.c_str()); }
