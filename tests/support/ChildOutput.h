#pragma once
// What a started child writes to its standard output and error, collected by
// a reader thread of the platform's own (pipes are read differently there).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class ChildOutput {
public:
  // From the reader thread: bytes of stream 0 (output) or 1 (error).
  void Append(int stream, const char *data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    (stream == 0 ? out : err).append(data, size);
    changed.notify_all();
  }
  // From the reader thread: both pipes are closed.
  void MarkDone() {
    std::lock_guard<std::mutex> lock(mutex);
    outputDone = true;
    changed.notify_all();
  }
  // True once the text is in the output; false on timeout or at its end without it.
  bool WaitFor(const std::string &text, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return out.find(text) != std::string::npos || outputDone; }) &&
           out.find(text) != std::string::npos;
  }
  // True once both streams are at their end, false when the time is up first.
  bool WaitDone(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, until, [&] { return outputDone; });
  }
  // After the process ended: the rest of its output, for a little while.
  void FinishOutput(std::chrono::steady_clock::time_point deadline) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      const auto limit = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5));
      changed.wait_until(lock, limit, [&] { return outputDone; });
    }
    stop = true;
    if (reader.joinable()) reader.join();
  }
  void CopyTo(std::string &outText, std::string &errText) {
    std::lock_guard<std::mutex> lock(mutex);
    outText = out;
    errText = err;
  }

  std::thread reader;
  std::atomic<bool> stop{false};

private:
  std::mutex mutex;
  std::condition_variable changed;
  std::string out, err;
  bool outputDone = false;
};

} // namespace testsupport
