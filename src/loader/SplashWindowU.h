#pragma once
// The splash window of the update run: the server's picture, the name of the
// file being fetched and a progress bar from 0 to 100. The handlers process
// the pending window messages themselves, since no message loop runs.
//
// Use:
//   TSplashWindow splash;             // hidden
//   splash.SetSplash(picturePath);    // raises when the picture cannot be read
//   splash.Show();                    // runs FormActivate
//   splash.DownloadStart(sender, fileName);   // a TStartEvent handler
//   splash.DownloadProgress(sender, percent);  // a TDownloadEvent handler
// In unattended mode, or on Linux without a display, no window is created;
// the object keeps its state (geometry, label, bar) all the same.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SplashWindow.h"

class TSplashWindow {
public:
  using TRect = platform::SplashRect;

  TSplashWindow();
  ~TSplashWindow();
  TSplashWindow(const TSplashWindow &) = delete;
  TSplashWindow &operator=(const TSplashWindow &) = delete;

  // Loads the picture and fits the window to it.
  void SetSplash(const std::string &splashFilePath);
  // The file being fetched.
  void DownloadStart(void *Sender, const std::string &value);
  // The progress in percent.
  void DownloadProgress(void *Sender, int64_t value);
  // Runs each time the window becomes the active window.
  void FormActivate(void *Sender);

  void Show();
  bool Visible() const;

  // The window's state, whether or not a native window shows it.
  bool HasNativeWindow() const { return FWindow != nullptr; }
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  TRect PictureBounds() const { return FPictureBounds; }
  TRect LabelBounds() const { return FLabelBounds; }
  TRect BarBounds() const { return FBarBounds; }
  const std::string &LabelText() const { return FLabelText; }
  bool LabelVisible() const { return FLabelVisible; }
  bool BarVisible() const { return FBarVisible; }
  int BarMax() const { return FBarMax; }
  int BarPosition() const { return FBarPosition; }

private:
  void Resize(int width, int height);
  void PushLabel();
  void PushBar();
  void BringToFront();

  std::unique_ptr<platform::SplashWindow> FWindow;
  std::unique_ptr<platform::SplashPicture> FPicture;
  int FClientWidth;
  int FClientHeight;
  TRect FPictureBounds;
  TRect FLabelBounds;
  TRect FBarBounds;
  std::string FLabelText;
  bool FLabelVisible = true;
  bool FBarVisible = false;
  int FBarMax = 100;
  int FBarPosition = 0;
  bool FVisible = false;
  int FActivations = 0;
};
