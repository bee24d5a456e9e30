#pragma once
// The child side of a test in which another process holds a program name's
// single-instance marker (started with StartSelf and HAULO_GUARD_NAME).
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/SingleInstance.h"
#include "support/EnvVar.h"

namespace testsupport {

// Takes the marker HAULO_GUARD_NAME names and says "held" on standard output
// ("taken" when another process has it); holds it until a line or the end
// comes on standard input, then ends the process.
[[noreturn]] inline void HoldInstanceMarker() {
  const auto marker = platform::CreateInstanceMarker(GetEnv("HAULO_GUARD_NAME"));
  std::cout << (marker.alreadyExists ? "taken" : "held") << std::endl;
  std::string line;
  std::getline(std::cin, line);
  std::exit(0);
}

} // namespace testsupport
