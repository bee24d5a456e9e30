// The credential prompt on Linux: a GTK dialog, or the askpass program.
#include "platform/CredentialPrompt.h"

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "base/SecureZero.h"
#include "platform/Application.h"
#include "platform/posix/posix.h"

extern char **environ;

namespace platform {

// An unset variable and an empty one give the same empty result.
std::string AskPassSetting() {
  const char *value = std::getenv("HAULO_ASKPASS");
  return value != nullptr ? std::string(value) : std::string();
}

// Runs the program with the prompt as its one argument and takes the first line of its standard
// output as the answer. Without a successful exit the answer stays empty and the result is false.
bool RunAskPassProgram(const std::string &program, const std::string &prompt, std::string &answer) {
  answer.clear();
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on descriptor 1
  // does not carry the flag and survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
  // The argument array wants writable strings, hence the copies, which must live until the spawn
  // returns.
  std::string arg0 = program, arg1 = prompt;
  char *argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the reading starts: while it is open, read would never
  // report the end of the output.
  writeEnd.Close();
  if (rc != 0) return false;
  // One buffer that never moves while an answer arrives.
  std::string output;
  output.reserve(4096);
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  SecureZero(buffer, sizeof buffer);
  int status = 0;
  // The child is reaped whatever it printed, so no zombie stays behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok) {
    // Both "abc\n" and "abc\r\nmore" give "abc"; output without a line end is taken whole.
    const size_t end = output.find_first_of("\r\n");
    answer.assign(output, 0, end == std::string::npos ? output.size() : end);
  }
  SecureZero(output);
  return ok;
}

namespace {

// Adds a caption and an entry as one grid row. The grid owns both widgets, so the returned entry
// is borrowed and valid only until the dialog is destroyed.
GtkWidget *AddRow(GtkGrid *grid, int row, const char *label, const std::string &text, bool secret) {
  GtkWidget *caption = gtk_label_new(label);
  gtk_widget_set_halign(caption, GTK_ALIGN_END);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), secret ? FALSE : TRUE);
  // Enter in the field triggers the dialog's default response, which the caller sets to OK.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  if (!text.empty()) gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
  gtk_grid_attach(grid, caption, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  return entry;
}

} // namespace

// Fills the outputs only when the user confirms with OK. An unattended run returns false before
// any window is made, and cancelling or closing the dialog counts as a refusal.
bool ShowCredentialDialog(const TCredentialPromptInfo &info, std::string &userName, std::string &password) {
  userName.clear();
  SecureZero(password);
  InitApplication();
  if (IsUnattended()) return false;
  // The button texts come from GTK's own translation catalogue, so they follow the user's language
  // without strings of this program.
  const auto label = [](const char *id) { return g_dgettext("gtk30", id); };
  GtkWidget *dialog = gtk_dialog_new_with_buttons("", nullptr, GTK_DIALOG_MODAL, label("_Cancel"), GTK_RESPONSE_CANCEL,
                                                  label("_OK"), GTK_RESPONSE_OK, nullptr);
  if (dialog == nullptr) return false;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 12);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget *icon = gtk_image_new_from_icon_name("dialog-password", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  GtkWidget *message = gtk_label_new(info.Message.c_str());
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_box_pack_start(GTK_BOX(column), message, FALSE, FALSE, 0);
  if (!info.Target.empty()) {
    GtkWidget *target = gtk_label_new(info.Target.c_str());
    gtk_label_set_xalign(GTK_LABEL(target), 0);
    gtk_widget_set_opacity(target, 0.7);
    gtk_box_pack_start(GTK_BOX(column), target, FALSE, FALSE, 0);
  }
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  // A stored password is offered only along with a user name; with an empty user name both fields
  // start blank.
  const bool prefilled = !info.UserName.empty();
  GtkWidget *userEntry = AddRow(GTK_GRID(grid), 0, "ユーザー名", prefilled ? info.UserName : std::string(), false);
  GtkWidget *passwordEntry = AddRow(GTK_GRID(grid), 1, "パスワード", prefilled ? info.Password : std::string(), true);
  gtk_box_pack_start(GTK_BOX(column), grid, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), column, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(area), row, TRUE, TRUE, 0);
  gtk_widget_show_all(dialog);
  // The cursor starts in the first field that is likely to need typing: the password when the name
  // is known, the name otherwise.
  gtk_widget_grab_focus(prefilled ? passwordEntry : userEntry);
  gtk_window_present(GTK_WINDOW(dialog));
  // This runs a nested main loop until the user answers, so other GTK callbacks can run meanwhile.
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  const bool ok = response == GTK_RESPONSE_OK;
  if (ok) {
    // The returned pointers belong to the entries, so the texts are copied before the field is
    // cleared and the dialog destroyed.
    userName = gtk_entry_get_text(GTK_ENTRY(userEntry));
    password = gtk_entry_get_text(GTK_ENTRY(passwordEntry));
  }
  // The entry's buffer overwrites the text it removes.
  gtk_entry_set_text(GTK_ENTRY(passwordEntry), "");
  // Destroying only queues the window's removal in part; running the pending events takes it off
  // the screen even if the caller does not return to a main loop soon.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return ok;
}

} // namespace platform
