/*
 * Shows confirmation, information and error boxes and turns the button pressed into a dialog
 * result. Each method adds a tag below the message, shows the box through the replaceable message
 * box layer and maps the answer. A box that nobody answers gives 0, which the confirmations turn
 * into the default their name ends with.
 */
#include "Utils/Util.MessageDlgU.h"

#include <cstdio>

#include "base/Layer.h"
#include "platform/MessageBox.h"

namespace {

const char *const kAppTagValue = "Haulo";
const char *const kLineBreak = "\r\n";
const char *const kCaptionConfirm = "確認";
const char *const kCaptionInfo = "情報";
const char *const kCaptionError = "エラー";

std::string AppTag() { return std::string("[") + kAppTagValue + "]"; }

std::string ErrorTag(int32_t errCode) {
  char code[32];
  // Pads to at least four digits: 5 gives "0005", -5 gives "-0005", and 12345 stays whole.
  std::snprintf(code, sizeof code, "%4.4d", static_cast<int>(errCode));
  return AppTag() + " エラーコード：" + code;
}

std::string Compose(const std::string &msg, const std::string &tag) {
  return msg + kLineBreak + kLineBreak + tag;
}

// Shows the box, or, unattended, writes its text to standard error; 0 when
// nothing was answered.
int Show(const std::string &text, const char *caption, uint32_t style) {
  return TLayer<platform::TMessageBoxLayer>::Current().Show(text, caption, style);
}

TtlMDialogModalResult MapYesNo(int answer, TtlMDialogModalResult fallback) {
  if (answer == platform::kIdYes) return dmrYes;
  if (answer == platform::kIdNo) return dmrNo;
  // Reached for anything but Yes and No, including the 0 of an unattended run.
  return fallback;
}

} // namespace

std::string TMessageDlg::BoxText(const std::string &Msg) { return Compose(Msg, AppTag()); }

std::string TMessageDlg::ErrorBoxText(const std::string &Msg, int32_t ErrCode) {
  return Compose(Msg, ErrorTag(ErrCode));
}

TtlMDialogModalResult TMessageDlg::ShowConfirm_YesNo_Yes(const std::string &Msg) {
  const int answer =
      Show(BoxText(Msg), kCaptionConfirm, platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbSetForeground);
  return MapYesNo(answer, dmrYes);
}

TtlMDialogModalResult TMessageDlg::ShowConfirm_YesNo_No(const std::string &Msg) {
  // The second button, No, is preselected, so that pressing Enter agrees with the fallback below.
  const int answer = Show(BoxText(Msg), kCaptionConfirm,
                          platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2 |
                              platform::kMbSetForeground);
  return MapYesNo(answer, dmrNo);
}

TtlMDialogModalResult TMessageDlg::ShowConfirm_YesNoCncl_Yes(const std::string &Msg) {
  const int answer = Show(BoxText(Msg), kCaptionConfirm,
                          platform::kMbYesNoCancel | platform::kMbIconQuestion | platform::kMbSetForeground);
  // Cancel must be caught first, or MapYesNo would turn it into dmrYes. An answer of 0 still
  // becomes dmrYes.
  if (answer == platform::kIdCancel) return dmrCancel;
  return MapYesNo(answer, dmrYes);
}

TtlMDialogModalResult TMessageDlg::ShowInfo_Ok(const std::string &Msg) {
  Show(BoxText(Msg), kCaptionInfo, platform::kMbOk | platform::kMbIconInformation | platform::kMbSetForeground);
  return dmrOk;
}

TtlMDialogModalResult TMessageDlg::ShowError_Ok(const std::string &Msg, int32_t ErrCode) noexcept {
  try {
    // The text is composed inside the try block as well, because building the strings can throw,
    // and an exception leaving a noexcept function ends the program.
    Show(ErrorBoxText(Msg, ErrCode), kCaptionError,
         platform::kMbOk | platform::kMbIconError | platform::kMbSetForeground);
  } catch (...) {
    // The box is the last resort of the outermost handler: nothing may escape it.
  }
  return dmrOk;
}
