#pragma once
// The answer a message box gives: the button the user pressed.

enum TtlMDialogModalResult : int {
  dmrNone = 0,
  dmrOk = 1,
  dmrCancel = 2,
  dmrAbort = 3,
  dmrRetry = 4,
  dmrIgnore = 5,
  dmrYes = 6,
  dmrNo = 7,
  dmrAll = 8,
  dmrClose = 9,
  dmrReInput = 10,
  dmrContinue = 11,
};
