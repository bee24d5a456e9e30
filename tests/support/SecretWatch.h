#pragma once
// Finds secrets left behind in memory.
//
// While a SecretWatch lives, every heap block that the program gives back
// through operator delete is searched for the watched byte patterns before
// it is freed: a block that still holds one was released without being
// wiped. The test program that uses it gets this file's global operator new
// and delete (each block carries its size in front).
//
// After the watched calls have returned, StackBelowHolds searches the stack
// memory those calls used (below the caller's frame) for the same patterns:
// a local buffer that held a secret and was not wiped is still there.
//
//   const std::string secret = ...;          // made before the watch
//   SecretWatch watch({secret});
//   ... the calls under test; the test wipes what it gets back ...
//   const size_t onStack = SecretWatch::StackBelowHolds(watch);
//   const size_t freed = watch.Stop();        // then assert on both
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

class SecretWatch {
public:
  // Patterns shorter than 8 bytes are refused (they would match by chance).
  explicit SecretWatch(const std::vector<std::string> &patterns);
  ~SecretWatch();
  SecretWatch(const SecretWatch &) = delete;
  SecretWatch &operator=(const SecretWatch &) = delete;

  // Ends the watch; the number of freed blocks that held a pattern.
  size_t Stop();

  // The number of patterns found in the stack memory below the caller's
  // frame, where the calls it made have left their locals. Call it from the
  // frame that made the watched calls, right after they returned.
  static size_t StackBelowHolds(const SecretWatch &watch);

  // The UTF-16LE bytes of a UTF-8 text, the form Windows calls hold it in.
  static std::string Utf16Bytes(const std::string &utf8);

private:
  std::vector<std::string> FPatterns;
};

} // namespace testsupport
