#include <gtest/gtest.h>

#include "platform/MessageBox.h"
#include "platform/win32/win32.h"

namespace {

// The flags and answers the boxes are built from are the Win32 ones, so the
// values the other suite sees are the ones MessageBoxW gets.
TEST(MessageBoxWin32, FlagsAndAnswersAreTheWin32Values) {
  static_assert(platform::kMbOk == MB_OK && platform::kMbYesNo == MB_YESNO && platform::kMbYesNoCancel == MB_YESNOCANCEL);
  static_assert(platform::kMbIconError == MB_ICONERROR && platform::kMbIconQuestion == MB_ICONQUESTION &&
                platform::kMbIconInformation == MB_ICONINFORMATION);
  static_assert(platform::kMbDefButton2 == MB_DEFBUTTON2 && platform::kMbSetForeground == MB_SETFOREGROUND);
  static_assert(platform::kIdOk == IDOK && platform::kIdCancel == IDCANCEL && platform::kIdYes == IDYES &&
                platform::kIdNo == IDNO);
  EXPECT_EQ(static_cast<uint32_t>(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND), 0x10024u);
  EXPECT_EQ(static_cast<uint32_t>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND), 0x10124u);
  EXPECT_EQ(static_cast<uint32_t>(MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND), 0x10023u);
  EXPECT_EQ(static_cast<uint32_t>(MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND), 0x10040u);
  EXPECT_EQ(static_cast<uint32_t>(MB_OK | MB_ICONERROR | MB_SETFOREGROUND), 0x10010u);
}

} // namespace
