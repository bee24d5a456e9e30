// libFuzzer target for the starter's argument: any text gives the five values
// or EUrlDecodeError, the undecoded parameter text is kept exactly, and the
// prefix decides the self-update continuation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "starter/StartCmdParamsU.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string argument(reinterpret_cast<const char *>(data), size);
  try {
    const TStartCmdParams params({"/opt/app/haulgate", argument});
    const size_t colon = argument.find(':');
    const std::string behind = colon == std::string::npos ? argument : argument.substr(colon + 1);
    if (params.OriginalParamLine() != behind) std::abort();
    if (params.SelfUpdate() != (colon != std::string::npos && argument.substr(0, colon + 1) == "selfupdate:"))
      std::abort();
    if (params.MyFolder() != "/opt/app") std::abort();
    // A relaunch hands the same text on: read again behind either prefix, it
    // gives the same values.
    const TStartCmdParams again({"/opt/app/haulgate", "haulrun:" + params.OriginalParamLine()});
    if (again.Url() != params.Url() || again.Hauler() != params.Hauler() ||
        again.ConfigFile() != params.ConfigFile() || again.Replace() != params.Replace() ||
        again.AppArgs() != params.AppArgs())
      std::abort();
  } catch (const EUrlDecodeError &) {
  }
  return 0;
}
