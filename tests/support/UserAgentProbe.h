#pragma once
// The User-Agent the programs should send on this machine, found from other
// sources than the programs' own: Linux the kernel's uname record, Windows the
// version the registry keeps and the architecture variables of the process.
#include <string>

namespace testsupport {

// "Haulkit/<version of this build> (<system> <version>; <architecture>)".
std::string ExpectedUserAgent();

} // namespace testsupport
