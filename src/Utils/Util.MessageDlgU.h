#pragma once
// The programs' message boxes: confirmations, an information note and an
// error with its four-digit code. Each waits until the user closes the box;
// a box that cannot be shown gives the answer of the button with the focus.
// Unattended (see platform::IsUnattended) the text goes to standard error
// instead and that same answer is returned.
#include <cstdint>
#include <string>

#include "Utils/tlMsgDlgU.h"

class TMessageDlg {
public:
  TMessageDlg() = delete;

  static TtlMDialogModalResult ShowConfirm_YesNo_Yes(const std::string &Msg);
  static TtlMDialogModalResult ShowConfirm_YesNo_No(const std::string &Msg);
  static TtlMDialogModalResult ShowConfirm_YesNoCncl_Yes(const std::string &Msg);
  static TtlMDialogModalResult ShowInfo_Ok(const std::string &Msg);
  // Never raises, whatever the text or the code.
  static TtlMDialogModalResult ShowError_Ok(const std::string &Msg, int32_t ErrCode) noexcept;

  // The text a box shows: the message, an empty line and the tag.
  static std::string BoxText(const std::string &Msg);
  static std::string ErrorBoxText(const std::string &Msg, int32_t ErrCode);
};
