/*
 * Checks what each TMessageDlg box passes on to be shown and how the answer becomes a result.
 * Boxes() supplies one row per box to both tests: the first compares caption, style and text, the
 * second feeds in six answers. A MessageBoxProbe has to exist before a box is shown, since it
 * supplies the answer and records the call.
 */
#include "Utils/Util.MessageDlgU.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/MessageBoxProbe.h"

namespace {

using testsupport::MessageBoxProbe;

struct BoxCase {
  const char *name;
  // Held as a function so that the box is shown only once the test has its probe in place.
  std::function<TtlMDialogModalResult()> show;
  const char *caption;
  uint32_t style; // the MessageBoxW value, written out
  const char *text;
};

// The Win32 values: MB_YESNO 0x4, MB_YESNOCANCEL 0x3, MB_OK 0, MB_ICONERROR
// 0x10, MB_ICONQUESTION 0x20, MB_ICONINFORMATION 0x40, MB_DEFBUTTON2 0x100,
// MB_SETFOREGROUND 0x10000; IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7.
std::vector<BoxCase> Boxes() {
  // Each style is a sum of flags: 0x10124 is 0x4 + 0x20 + 0x100 + 0x10000, the 0x100 putting the
  // focus on No. The error code is padded to four digits, so 12 reads 0012.
  return {
      {"ShowConfirm_YesNo_Yes", [] { return TMessageDlg::ShowConfirm_YesNo_Yes("q1"); }, "確認", 0x10024,
       "q1\r\n\r\n[Haulo]"},
      {"ShowConfirm_YesNo_No", [] { return TMessageDlg::ShowConfirm_YesNo_No("q2"); }, "確認", 0x10124,
       "q2\r\n\r\n[Haulo]"},
      {"ShowConfirm_YesNoCncl_Yes", [] { return TMessageDlg::ShowConfirm_YesNoCncl_Yes("q3"); }, "確認", 0x10023,
       "q3\r\n\r\n[Haulo]"},
      {"ShowInfo_Ok", [] { return TMessageDlg::ShowInfo_Ok("note"); }, "情報", 0x10040, "note\r\n\r\n[Haulo]"},
      {"ShowError_Ok", [] { return TMessageDlg::ShowError_Ok("Not found", 12); }, "エラー", 0x10010,
       "Not found\r\n\r\n[Haulo] エラーコード：0012"},
  };
}

TEST(TMessageDlgBox, EachBoxHasItsCaptionStyleFlagsAndText) {
  for (const BoxCase &c : Boxes()) {
    MessageBoxProbe probe;
    c.show();
    // Stops the test here when nothing was recorded, as the checks below read entry 0.
    ASSERT_EQ(probe.Shown.size(), 1u) << c.name;
    EXPECT_EQ(probe.Shown[0].Caption, c.caption) << c.name;
    EXPECT_EQ(probe.Shown[0].Style, c.style) << c.name << " 0x" << std::hex << probe.Shown[0].Style;
    EXPECT_EQ(probe.Shown[0].Text, c.text) << c.name;
  }
}

TEST(TMessageDlgBox, AnswersMapToResultsAndAnythingElseToTheFocusedButton) {
  // Answers: IDYES, IDNO, IDCANCEL, IDOK, 0 (no box), an unknown value.
  const int answers[] = {6, 7, 2, 1, 0, 99};
  struct Row {
    const char *name;
    // One result per answer, in the order of `answers`. IDCANCEL gives dmrCancel only for the box
    // that has that button; the No box turns it into dmrNo.
    TtlMDialogModalResult results[6];
  };
  const Row rows[] = {
      {"ShowConfirm_YesNo_Yes", {dmrYes, dmrNo, dmrYes, dmrYes, dmrYes, dmrYes}},
      {"ShowConfirm_YesNo_No", {dmrYes, dmrNo, dmrNo, dmrNo, dmrNo, dmrNo}},
      {"ShowConfirm_YesNoCncl_Yes", {dmrYes, dmrNo, dmrCancel, dmrYes, dmrYes, dmrYes}},
      {"ShowInfo_Ok", {dmrOk, dmrOk, dmrOk, dmrOk, dmrOk, dmrOk}},
      {"ShowError_Ok", {dmrOk, dmrOk, dmrOk, dmrOk, dmrOk, dmrOk}},
  };
  const std::vector<BoxCase> boxes = Boxes();
  for (size_t b = 0; b < boxes.size(); ++b) {
    // Rows and boxes are paired by index, so a changed order stops the test.
    ASSERT_STREQ(rows[b].name, boxes[b].name);
    for (size_t a = 0; a < std::size(answers); ++a) {
      MessageBoxProbe probe(answers[a]);
      EXPECT_EQ(boxes[b].show(), rows[b].results[a]) << boxes[b].name << " answered " << answers[a];
    }
  }
}

} // namespace
