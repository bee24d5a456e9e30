#include "platform/PathRules.h"

namespace platform {

std::string ProgramFileSuffix() { return ""; }

} // namespace platform
