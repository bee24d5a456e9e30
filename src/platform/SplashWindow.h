#pragma once
// The splash window of the toolkit: a borderless, alpha-blended window (alpha
// 200 of 255) that shows a picture from its top left corner, a one-line label
// and a progress bar, placed in the centre of the screen. Windows: a layered
// Win32 window, pictures through WIC. Linux: GTK 3, pictures through GdkPixbuf.
#include <cmath>
#include <cstdint>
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

// Colours as 0xRRGGBB.
struct SplashInk {
  uint32_t Text = 0;
  uint32_t Halo = 0xFFFFFF;
  bool operator==(const SplashInk &) const = default;
};

// From 0 (black) to 1 (white), the primaries weighted as the eye sees them
// (the weights of Rec. 709 over the encoded values).
inline double SplashLightness(uint32_t rgb) {
  return (0.2126 * ((rgb >> 16) & 0xFF) + 0.7152 * ((rgb >> 8) & 0xFF) + 0.0722 * (rgb & 0xFF)) / 255.0;
}

// The label's text keeps the system's text colour where that stands out
// against the picture below the label (`background`, its mean lightness),
// else it is white on a dark picture and black on a light one. The halo drawn
// around every letter has the opposite lightness of the text, for the parts
// of a picture that differ from its mean.
inline SplashInk ChooseSplashInk(double background, uint32_t systemText) {
  SplashInk ink;
  ink.Text = std::fabs(SplashLightness(systemText) - background) >= 0.5 ? systemText
             : background < 0.5                                        ? 0xFFFFFFu
                                                                       : 0x000000u;
  ink.Halo = SplashLightness(ink.Text) < 0.5 ? 0xFFFFFFu : 0x000000u;
  return ink;
}

// The mean lightness of a width x height picture below `bounds`;
// pixel(x, y) gives its colour as 0xRRGGBB. Where the bounds leave the
// picture, the window's colour `outside` shows.
template <typename PixelAt>
double MeanSplashLightness(const SplashRect &bounds, int width, int height, PixelAt pixel, uint32_t outside) {
  if (bounds.Width <= 0 || bounds.Height <= 0) return SplashLightness(outside);
  double sum = 0;
  for (int y = bounds.Top; y < bounds.Top + bounds.Height; ++y)
    for (int x = bounds.Left; x < bounds.Left + bounds.Width; ++x)
      sum += SplashLightness(x >= 0 && y >= 0 && x < width && y < height ? pixel(x, y) : outside);
  return sum / (static_cast<double>(bounds.Width) * bounds.Height);
}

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
  // The label is drawn in the colours ChooseSplashInk gives for the picture
  // below it.
  virtual void SetLabel(const SplashRect &bounds, const std::string &text, bool visible) = 0;
  virtual void SetBar(const SplashRect &bounds, int maximum, int position, bool visible) = 0;

  // Shows the window and makes it the active window.
  virtual void Show() = 0;
  virtual bool Visible() const = 0;
  virtual void BringToFront() = 0;
};

} // namespace platform
