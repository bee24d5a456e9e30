#pragma once
// A modal message box with no owner window. Style flags and answers use the
// Win32 MessageBoxW values on every platform.
#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kMbOk = 0x0, kMbYesNoCancel = 0x3, kMbYesNo = 0x4;
constexpr uint32_t kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbSetForeground = 0x10000;

constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

// The button pressed (kIdYes, ...); 0 when the box could not be shown.
int ShowMessageBox(const std::string &text, const std::string &caption, uint32_t style);

// The box as an installable layer (base/Layer.h): a test sees the text,
// caption and style flags that reach MessageBoxW, and gives the answer.
// Unattended, the real one writes the text to standard error (CR LF as LF,
// a LF at the end) and answers 0.
class TMessageBoxLayer {
public:
  virtual ~TMessageBoxLayer() = default;
  virtual int Show(const std::string &text, const std::string &caption, uint32_t style);
};

} // namespace platform
