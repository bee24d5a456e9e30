/*
 * Writes the whole text to standard output or standard error, resuming after signals and short
 * writes; on false, part of it may already be written.
 */
#include "platform/Console.h"

#include "platform/posix/posix.h"

namespace platform {

bool WriteConsoleText(ConsoleStream stream, std::string_view text) {
  const int fd = stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace platform
