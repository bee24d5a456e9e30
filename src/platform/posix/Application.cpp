#include "platform/Application.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
bool EnvUnattended() {
  const char *v = std::getenv("HAULO_UNATTENDED");
  return v != nullptr && std::strcmp(v, "1") == 0;
}
} // namespace

bool IsUnattended() {
  static const bool unattended = [] {
    if (EnvUnattended()) return true;
    return gtk_init_check(nullptr, nullptr) == FALSE;
  }();
  return unattended;
}

void InitApplication() { (void)IsUnattended(); }

void ProcessMessages() {
  if (IsUnattended()) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void WriteStdErr(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool WriteStdOut(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace platform
