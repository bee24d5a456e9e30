// libFuzzer target for the HTTP date texts: any Last-Modified text gives a
// date-time (the current one when it is not understood) and never raises;
// a date this side printed reads back as the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/HttpDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const platform::LocalDateTime parsed = ParseHttpDate(text);
  const std::string printed = FormatHttpDate(parsed);
  // Printing keeps whole seconds; the text printed from it is a fixed point.
  if (FormatHttpDate(ParseHttpDate(printed)) != printed) std::abort();
  return 0;
}
