#pragma once
// The splash window of the toolkit: a borderless, alpha-blended window (alpha
// 200 of 255) that shows a picture from its top left corner, a one-line label
// and a progress bar, placed in the centre of the screen. Windows: a layered
// Win32 window, pictures through WIC. Linux: GTK 3, pictures through GdkPixbuf.
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A decoded picture. Decoding needs no display, so its size is known even
// where no window may be created.
class SplashPicture {
public:
  virtual ~SplashPicture() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// Decodes the picture file with the decoder its extension names (bitmap,
// icon, metafile, TIFF, JPEG, GIF). Raises Exception for an unknown
// extension, for a file that is not a picture of that kind, and for a
// picture larger than kMaxSplashPictureSide either way: its size is read
// from its header, before any pixel is decoded.
std::unique_ptr<SplashPicture> LoadSplashPicture(const std::string &path);

// Wider or taller than any screen shows (8K screens have 7680 x 4320
// pixels). A few bytes of a compressed picture may claim any size; the
// pixels of a larger claim would take hundreds of megabytes.
constexpr int kMaxSplashPictureSide = 8192;

inline bool SplashPictureSizeAccepted(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxSplashPictureSide && height <= kMaxSplashPictureSide;
}

// The picture error for a size that is not accepted.
inline std::string SplashPictureSizeText(const std::string &path, long long width, long long height) {
  return "The picture is too large to show (" + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, at most " + std::to_string(kMaxSplashPictureSide) + " x " + std::to_string(kMaxSplashPictureSide) +
         "): " + path;
}

struct SplashRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const SplashRect &) const = default;
};

// The native window. Create it only when windows may be shown
// (platform::IsUnattended() is false); it starts hidden.
class SplashWindow {
public:
  virtual ~SplashWindow() = default;

  // onActivate runs each time the window becomes the active window.
  static std::unique_ptr<SplashWindow> Create(std::function<void()> onActivate);

  // The picture stays owned by the caller and must outlive its use here.
  virtual void SetPicture(const SplashPicture &picture) = 0;
  // Client size; the window is centred on the screen again.
  virtual void SetClientSize(int width, int height) = 0;
  virtual void SetLabel(const SplashRect &bounds, const std::string &text, bool visible) = 0;
  virtual void SetBar(const SplashRect &bounds, int maximum, int position, bool visible) = 0;

  // Shows the window and makes it the active window.
  virtual void Show() = 0;
  virtual bool Visible() const = 0;
  virtual void BringToFront() = 0;
};

} // namespace platform
