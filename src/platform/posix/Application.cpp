/*
 * Decides once whether windows may be used and pumps GTK events only if so.
 */
#include "platform/Application.h"

#include <gtk/gtk.h>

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
  // The first call fixes the answer for the process; with the variable at "1", GTK is never
  // initialised here.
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

} // namespace platform
