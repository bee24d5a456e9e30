#include "Utils/Util.MessageDlgU.h"

#include <gtest/gtest.h>

#include <chrono>

#include <climits>
#include <iostream>

#include "platform/Application.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

TEST(TtlMDialogModalResult, OrdinalsInOrder) {
  const TtlMDialogModalResult all[] = {dmrNone,   dmrOk, dmrCancel, dmrAbort, dmrRetry,   dmrIgnore,
                                       dmrYes,    dmrNo, dmrAll,    dmrClose, dmrReInput, dmrContinue};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<int>(all[i]), i);
}

TEST(TMessageDlg, TextIsMessageEmptyLineAndTag) {
  struct Case {
    std::string msg;
    int32_t code;
    std::string expected;
  };
  const Case cases[] = {
      {"Not found", 12, "Not found\r\n\r\n[Haulo] エラーコード：0012"},
      {"x", 0, "x\r\n\r\n[Haulo] エラーコード：0000"},
      {"x", 6009, "x\r\n\r\n[Haulo] エラーコード：6009"},
      {"x", 12345, "x\r\n\r\n[Haulo] エラーコード：12345"},
      {"x", -5, "x\r\n\r\n[Haulo] エラーコード：-0005"},
      {"", 404, "\r\n\r\n[Haulo] エラーコード：0404"},
      {"二行\r\nの文", 7002, "二行\r\nの文\r\n\r\n[Haulo] エラーコード：7002"},
  };
  for (const auto &c : cases) EXPECT_EQ(TMessageDlg::ErrorBoxText(c.msg, c.code), c.expected);
  EXPECT_EQ(TMessageDlg::BoxText("続けますか"), "続けますか\r\n\r\n[Haulo]");
  EXPECT_EQ(TMessageDlg::BoxText(""), "\r\n\r\n[Haulo]");
}

// Child side: every box once, answers on standard output.
TEST(MessageDlgChild, AllBoxes) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  std::cout << "r=" << TMessageDlg::ShowConfirm_YesNo_Yes("q1") << "," << TMessageDlg::ShowConfirm_YesNo_No("q2")
            << "," << TMessageDlg::ShowConfirm_YesNoCncl_Yes("q3") << "," << TMessageDlg::ShowInfo_Ok("note")
            << "," << TMessageDlg::ShowError_Ok("Not found", 12) << std::endl;
  std::exit(0);
}

TEST(TMessageDlg, UnattendedWritesTheTextToStandardErrorAndGivesTheFocusedButton) {
  const ProcessResult r = RunSelf("MessageDlgChild.AllBoxes", {{"HAULO_UNATTENDED", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("r=6,7,6,1,1"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "q1\n\n[Haulo]\nq2\n\n[Haulo]\nq3\n\n[Haulo]\nnote\n\n[Haulo]\n"
                   "Not found\n\n[Haulo] エラーコード：0012\n");
}

TEST(TMessageDlg, ShowErrorOkNeverRaises) {
  if (!platform::IsUnattended()) GTEST_SKIP() << "would show boxes";
  const std::string texts[] = {"", std::string(1 << 20, 'x'), "\xff\xfe broken UTF-8 \xc3", std::string(3, '\0'),
                               "%s%d%n"};
  for (const auto &t : texts) {
    for (const int32_t code : {INT_MIN, -1, 0, 12, INT_MAX}) EXPECT_EQ(TMessageDlg::ShowError_Ok(t, code), dmrOk);
  }
  EXPECT_EQ(TMessageDlg::ShowInfo_Ok("x"), dmrOk);
  EXPECT_EQ(TMessageDlg::ShowConfirm_YesNo_No("x"), dmrNo);
}

} // namespace

namespace {

// Child side: one real box, answer on standard output.
TEST(MessageDlgChild, Interactive) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  const std::string kind = GetEnv("HAULO_MD_KIND");
  TtlMDialogModalResult r = dmrNone;
  if (kind == "yesno_yes") r = TMessageDlg::ShowConfirm_YesNo_Yes("はい？");
  if (kind == "yesno_no") r = TMessageDlg::ShowConfirm_YesNo_No("いいえ？");
  if (kind == "yesnocancel") r = TMessageDlg::ShowConfirm_YesNoCncl_Yes("取消？");
  if (kind == "error") r = TMessageDlg::ShowError_Ok("Not found", 12);
  if (kind == "info") r = TMessageDlg::ShowInfo_Ok("お知らせ");
  std::cout << "r=" << static_cast<int>(r) << std::endl;
  std::exit(0);
}

std::string XdotoolPath() { return PathUtf8(testenv::BinDir().root_name() / "/usr/bin/xdotool"); }

// Presses a key in the box whose caption is given until the child answers.
std::string Answer(const std::string &kind, const std::string &caption, const std::string &key) {
  ChildProcess child;
  Environment env{{"HAULO_MD_KIND", kind}};
  env.unset.push_back("HAULO_UNATTENDED");
  StartSelf(child, "MessageDlgChild.Interactive", env);
  // No window manager runs, so focus is set by hand; a box that is not mapped
  // yet refuses it, and the next round tries again. A round ends before the
  // next one starts (a key of a round still going could reach the next box),
  // and is cut short when focus never comes; the loop as a whole is bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!child.WaitForOutput("r=", 200) && std::chrono::steady_clock::now() < deadline) {
    RunProcess(XdotoolPath(), {"search", "--name", caption, "windowfocus", "--sync", "key", key}, {}, 4000);
  }
  const ProcessResult r = child.Wait(5000);
  const size_t at = r.out.find("r=");
  return at == std::string::npos ? std::string("none") : r.out.substr(at + 2, r.out.find_first_of("\r\n", at) - at - 2);
}

TEST(TMessageDlgInteractive, EnterPressesTheFocusedButtonAndEscCancels) {
  if (GetEnv("DISPLAY").empty() || !std::filesystem::exists(Utf8Path(XdotoolPath())))
    GTEST_SKIP() << "needs a display and xdotool";
  EXPECT_EQ(Answer("yesno_no", "確認", "Return"), std::to_string(dmrNo));
  EXPECT_EQ(Answer("yesno_yes", "確認", "Return"), std::to_string(dmrYes));
  EXPECT_EQ(Answer("yesnocancel", "確認", "Escape"), std::to_string(dmrCancel));
  EXPECT_EQ(Answer("error", "エラー", "Return"), std::to_string(dmrOk));
}

} // namespace
