#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include "platform/Application.h"

namespace platform {

int ShowMessageBox(const std::string &text, const std::string &caption, uint32_t style) {
  InitApplication();
  if (IsUnattended()) return 0;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  const char *iconName = nullptr;
  switch (style & 0xF0) {
  case kMbIconError: type = GTK_MESSAGE_ERROR; iconName = "dialog-error"; break;
  case kMbIconQuestion: type = GTK_MESSAGE_QUESTION; iconName = "dialog-question"; break;
  case kMbIconInformation: type = GTK_MESSAGE_INFO; iconName = "dialog-information"; break;
  default: break;
  }
  const uint32_t buttons = style & 0x0F;
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text.c_str());
  if (dialog == nullptr) return 0;
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // GTK 3 no longer draws the message type's icon itself; put it beside the
  // text as the Windows box shows it.
  if (iconName != nullptr) {
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget *row = area != nullptr ? gtk_widget_get_parent(area) : nullptr;
    if (row != nullptr && GTK_IS_BOX(row)) {
      GtkWidget *image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
      gtk_widget_set_valign(image, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(row), image, 0);
      gtk_widget_show(image);
    }
  }
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // The toolkit's own translations of the button labels.
  const auto label = [](const char *id) { return g_dgettext("gtk30", id); };
  int defaultId = kIdOk;
  if (buttons == kMbYesNo || buttons == kMbYesNoCancel) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("_Yes"), kIdYes);
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("_No"), kIdNo);
    if (buttons == kMbYesNoCancel) gtk_dialog_add_button(GTK_DIALOG(dialog), label("_Cancel"), kIdCancel);
    defaultId = (style & kMbDefButton2) ? kIdNo : kIdYes;
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("_OK"), kIdOk);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), defaultId);
  if (GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), defaultId))
    gtk_widget_grab_focus(button);
  // A box of its own, as one without an owner window is: raised and given
  // the focus when it opens, listed with the other windows, never kept on top.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
  gtk_window_present(GTK_WINDOW(dialog));
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  if (response == kIdOk || response == kIdYes || response == kIdNo || response == kIdCancel) return response;
  // Closed through the title bar or Esc: Windows answers Cancel where the
  // box has a Cancel button, and OK for a box that has only OK.
  if (buttons == kMbYesNoCancel) return kIdCancel;
  if (buttons == kMbOk) return kIdOk;
  return 0;
}

} // namespace platform
