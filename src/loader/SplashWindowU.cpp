#include "loader/SplashWindowU.h"

#include <algorithm>

#include "platform/Application.h"

namespace {
// The form as laid out at 96 dots per inch.
constexpr int kDesignWidth = 329;
constexpr int kDesignHeight = 177;
constexpr TSplashWindow::TRect kDesignPicture{0, 0, 200, 150};
constexpr TSplashWindow::TRect kDesignLabel{164, 123, 150, 13};
constexpr TSplashWindow::TRect kDesignBar{164, 142, 150, 17};

const char *const kStartText = "Start Update";
const char *const kWaitText = "Please wait...";
constexpr int64_t kWaitThreshold = 95;

// Anchored to the right and bottom edges: the distances to them stay.
TSplashWindow::TRect Anchored(const TSplashWindow::TRect &design, int width, int height) {
  TSplashWindow::TRect r = design;
  r.Left = width - (kDesignWidth - design.Left);
  r.Top = height - (kDesignHeight - design.Top);
  return r;
}
} // namespace

TSplashWindow::TSplashWindow()
    : FClientWidth(kDesignWidth), FClientHeight(kDesignHeight), FPictureBounds(kDesignPicture),
      FLabelBounds(kDesignLabel), FBarBounds(kDesignBar) {
  if (platform::IsUnattended()) return;
  platform::InitApplication();
  FWindow = platform::SplashWindow::Create([this] { FormActivate(this); });
  FWindow->SetClientSize(FClientWidth, FClientHeight);
  PushLabel();
  PushBar();
}

TSplashWindow::~TSplashWindow() = default;

void TSplashWindow::SetSplash(const std::string &splashFilePath) {
  auto picture = platform::LoadSplashPicture(splashFilePath);
  FPicture = std::move(picture);
  FPictureBounds = {0, 0, FPicture->Width(), FPicture->Height()};
  if (FWindow) FWindow->SetPicture(*FPicture);
  Resize(FPicture->Width(), FPicture->Height());
  platform::ProcessMessages();
}

void TSplashWindow::Resize(int width, int height) {
  FClientWidth = width;
  FClientHeight = height;
  FLabelBounds = Anchored(kDesignLabel, width, height);
  FBarBounds = Anchored(kDesignBar, width, height);
  if (!FWindow) return;
  FWindow->SetClientSize(width, height);
  PushLabel();
  PushBar();
}

void TSplashWindow::FormActivate(void *) {
  ++FActivations;
  BringToFront();
  FLabelVisible = true;
  FBarVisible = true;
  FBarMax = 100;
  FBarPosition = 0;
  FLabelText = kStartText;
  PushLabel();
  PushBar();
  platform::ProcessMessages();
}

void TSplashWindow::DownloadStart(void *, const std::string &value) {
  BringToFront();
  FLabelText = value;
  PushLabel();
  platform::ProcessMessages();
}

void TSplashWindow::DownloadProgress(void *, int64_t value) {
  if (value > kWaitThreshold) {
    FLabelText = kWaitText;
    PushLabel();
  }
  FBarPosition = static_cast<int>(std::clamp<int64_t>(value, 0, FBarMax));
  PushBar();
  platform::ProcessMessages();
}

void TSplashWindow::Show() {
  const int before = FActivations;
  FVisible = true;
  if (FWindow) {
    FWindow->Show();
    platform::ProcessMessages();
  }
  // Without a window manager (or without a window) no activation arrives;
  // showing activates the window all the same.
  if (FActivations == before) FormActivate(this);
}

bool TSplashWindow::Visible() const { return FWindow ? FWindow->Visible() : FVisible; }

void TSplashWindow::BringToFront() {
  if (FWindow && FWindow->Visible()) FWindow->BringToFront();
}

void TSplashWindow::PushLabel() {
  if (FWindow) FWindow->SetLabel(FLabelBounds, FLabelText, FLabelVisible);
}

void TSplashWindow::PushBar() {
  if (FWindow) FWindow->SetBar(FBarBounds, FBarMax, FBarPosition, FBarVisible);
}
