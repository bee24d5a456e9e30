// libFuzzer target for the ZIP reader: any bytes must give entries or an
// EZipError, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Entries may claim any size; read at most this much per input.
  constexpr uint64_t kBudget = 8 << 20;
  try {
    TMemoryZipSource source(data, size);
    TZipReader zip(source);
    uint64_t spent = 0;
    std::vector<char> buffer(64 * 1024);
    for (size_t i = 0; i < zip.Count() && spent < kBudget; ++i) {
      try {
        (void)zip.Entry(i).UnixPermissions();
        (void)zip.IndexOf(zip.Entry(i).Name);
        auto stream = zip.OpenEntry(i);
        for (;;) {
          const size_t n = stream->Read(buffer.data(), buffer.size());
          spent += n;
          if (n == 0 || spent >= kBudget) break;
        }
      } catch (const EZipError &) {
      }
    }
  } catch (const EZipError &) {
  }
  return 0;
}
