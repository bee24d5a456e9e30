#pragma once
// Runs haulpub's command line in the test process and keeps what it wrote
// to each stream and its exit code.
#include <string>
#include <string_view>
#include <vector>

#include "publish/Command.h"

namespace testsupport {

struct HaulpubOutcome {
  int Code = -1;
  std::string Out, Err;
};

inline HaulpubOutcome RunHaulpub(const std::vector<std::string> &args) {
  HaulpubOutcome r;
  const publish::CommandOutput output{[&r](std::string_view t) { r.Out += t; },
                                      [&r](std::string_view t) { r.Err += t; }};
  r.Code = publish::RunCommand(args, "4.5.6", output);
  return r;
}

} // namespace testsupport
