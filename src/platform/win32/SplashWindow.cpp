/*
 * Loads a picture file into memory and shows it in a slightly see-through popup window with a
 * label and a progress bar. LoadSplashPicture picks a loader by extension; both loaders lay the
 * picture on the window colour and return a DibPicture, so painting is a plain copy of opaque
 * pixels. The window keeps only a pointer to the picture it is given, so the caller must keep that
 * picture alive. SetPicture and SetLabel each choose the label's colours again, because these
 * depend on the pixels under the label.
 */
#include "platform/SplashWindow.h"

#include "platform/File.h"
#include "platform/OsError.h"
#include "platform/WholeFile.h"
#include "platform/win32/win32.h"

#include <commctrl.h>
#include <objbase.h>
#include <wincodec.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/SysUtils.h"
#include "base/TextUtf.h"

namespace platform {

namespace {

using win32::Widen;

constexpr BYTE kAlpha = 200;
constexpr wchar_t kClassName[] = L"HauloSplashWindow";

using win32::ComPtr;

// "Logo.JPG" gives "jpg", and a path without an extension gives an empty string. tolower is
// undefined for negative values, which bytes above 127 could be without the unsigned cast.
std::string LowerExtension(const std::string &path) {
  std::string ext = PathUtf8(Utf8Path(path).extension());
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (auto &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Pixels composed onto the window colour, top-down, 32 bits BGRX.
class DibPicture : public SplashPicture {
public:
  DibPicture(int width, int height) : FWidth(width), FHeight(height), FPixels(size_t(width) * height) {}
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  std::vector<uint32_t> &Pixels() { return FPixels; }
  const std::vector<uint32_t> &Pixels() const { return FPixels; }

  void Draw(HDC dc) const {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = FWidth;
    // A negative height marks the rows as top-down; a positive one would show the picture upside
    // down.
    bi.bmiHeader.biHeight = -FHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, FWidth, FHeight, 0, 0, 0, FHeight, FPixels.data(), &bi, DIB_RGB_COLORS);
  }

private:
  int FWidth;
  int FHeight;
  std::vector<uint32_t> FPixels;
};

// The picture control is transparent: its see-through parts show the window colour.
void ComposeOntoWindowColour(std::vector<uint32_t> &premultiplied) {
  const COLORREF bg = GetSysColor(COLOR_WINDOW);
  const uint32_t bgB = GetBValue(bg), bgG = GetGValue(bg), bgR = GetRValue(bg);
  for (auto &p : premultiplied) {
    const uint32_t a = p >> 24;
    // The colours are already multiplied by alpha, so only the background is scaled by what alpha
    // leaves. With blue 64, alpha 128 and a background of 255 this gives 64 + 255 * 127 / 255 =
    // 191. Alpha 255 keeps the pixel, alpha 0 gives the plain background.
    const uint32_t b = (p & 0xFF) + bgB * (255 - a) / 255;
    const uint32_t g = ((p >> 8) & 0xFF) + bgG * (255 - a) / 255;
    const uint32_t r = ((p >> 16) & 0xFF) + bgR * (255 - a) / 255;
    // A colour larger than its alpha could push a sum past 255 and carry into the next channel,
    // hence the limits. The top byte ends as 0, so the pixels must be composed only once.
    p = (std::min<uint32_t>(r, 255) << 16) | (std::min<uint32_t>(g, 255) << 8) | std::min<uint32_t>(b, 255);
  }
}

using win32::ComApartment;

// The decoder comes from the class the caller chose by extension, not from the file's content. A
// failure at any step throws instead of returning null.
std::unique_ptr<SplashPicture> LoadWithWic(const std::string &path, const CLSID &decoderId, const std::string &ext) {
  // Declared before the COM pointers, so that it is destroyed after them: they must be released
  // before the apartment ends.
  ComApartment com;
  const std::string invalid = "The file is not a valid ." + ext + " picture: " + path;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void **>(factory.Out()))))
    throw Exception("The picture decoders are not available");
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CoCreateInstance(decoderId, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                              reinterpret_cast<void **>(decoder.Out()))))
    throw Exception("Pictures of the kind ." + ext + " cannot be shown on this system");
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.Out()))) throw Exception(invalid);
  if (FAILED(stream->InitializeFromFilename(Widen(path).c_str(), GENERIC_READ)))
    throw Exception("The picture file cannot be opened: " + path);
  ComPtr<IWICBitmapFrameDecode> frame;
  // Only frame 0 is used: an animated GIF, a TIFF of several pages or an icon with several sizes
  // shows just its first image.
  if (FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, frame.Out())))
    throw Exception(invalid);
  // The size the header claims, before any pixel is decoded.
  UINT frameWidth = 0, frameHeight = 0;
  if (FAILED(frame->GetSize(&frameWidth, &frameHeight)) || frameWidth == 0 || frameHeight == 0)
    throw Exception(invalid);
  if (!SplashPictureSizeAccepted(frameWidth, frameHeight))
    throw Exception(SplashPictureSizeText(path, frameWidth, frameHeight));
  ComPtr<IWICBitmapSource> converted;
  // ComposeOntoWindowColour needs exactly this format: 32 bits with the colours premultiplied by
  // alpha.
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(), converted.Out())))
    throw Exception(invalid);
  UINT width = 0, height = 0;
  if (FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0) throw Exception(invalid);
  if (!SplashPictureSizeAccepted(width, height)) throw Exception(SplashPictureSizeText(path, width, height));
  auto picture = std::make_unique<DibPicture>(static_cast<int>(width), static_cast<int>(height));
  if (FAILED(converted->CopyPixels(nullptr, width * 4, width * height * 4,
                                   reinterpret_cast<BYTE *>(picture->Pixels().data()))))
    throw Exception(invalid);
  ComposeOntoWindowColour(picture->Pixels());
  return picture;
}

// Plays a metafile onto the window colour at its own size (96 dots per inch).
std::unique_ptr<SplashPicture> RenderMetafile(HENHMETAFILE emf, int width, int height, const std::string &path,
                                              const std::string &invalid) {
  // The metafile handle belongs to this function from here on. Both refusals delete it before they
  // throw, and the drawing path deletes it at the end, so the caller must not use it again.
  if (width <= 0 || height <= 0) {
    DeleteEnhMetaFile(emf);
    throw Exception(invalid);
  }
  if (!SplashPictureSizeAccepted(width, height)) {
    DeleteEnhMetaFile(emf);
    throw Exception(SplashPictureSizeText(path, width, height));
  }
  auto picture = std::make_unique<DibPicture>(width, height);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT rc{0, 0, width, height};
    // A metafile paints only its own shapes, so the background must be there first.
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    ok = PlayEnhMetaFile(dc, emf, &rc) != FALSE;
    // GDI may still hold batched drawing calls; the bits are complete only after the flush.
    GdiFlush();
    std::memcpy(picture->Pixels().data(), bits, size_t(width) * height * 4);
    // A bitmap cannot be deleted while it is selected into a device context. The pixels were
    // copied first because the bits go away with the bitmap.
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
  if (!ok) throw Exception(invalid);
  return picture;
}

// Turns both metafile kinds into an enhanced metafile handle plus a size in pixels, and hands
// these to RenderMetafile.
std::unique_ptr<SplashPicture> LoadMetafile(const std::string &path, const std::string &ext) {
  const std::string invalid = "The file is not a valid ." + ext + " picture: " + path;
  std::string raw;
  try {
    raw = ReadWholeFile(path);
  } catch (const EOSError &e) {
    throw Exception("The picture file cannot be opened: " + e.Message());
  }
  const std::vector<unsigned char> bytes(raw.begin(), raw.end());
  // Both readers take little-endian values at a byte offset without checking the length, so the
  // size test further down must come first. get16 is signed because box edges may be negative:
  // bytes FF FF give -1.
  auto get16 = [&](size_t at) { return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)); };
  auto get32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                 (static_cast<uint32_t>(bytes[at + 3]) << 24));
  };
  if (ext == "emf") {
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    if (emf == nullptr) throw Exception(invalid);
    ENHMETAHEADER header{};
    GetEnhMetaFileHeader(emf, sizeof header, &header);
    // rclFrame is in hundredths of a millimetre.
    const int width = MulDiv(header.rclFrame.right - header.rclFrame.left, 96, 2540);
    // One inch is 2540 hundredths of a millimetre and 96 pixels, so a frame 5080 high becomes 192
    // pixels.
    const int height = MulDiv(header.rclFrame.bottom - header.rclFrame.top, 96, 2540);
    return RenderMetafile(emf, width, height, path, invalid);
  }
  // A Windows metafile with the placeable header that gives its size.
  constexpr size_t kPlaceable = 22;
  if (bytes.size() <= kPlaceable || get32(0) != 0x9AC6CDD7u) throw Exception(invalid);
  // Units per inch, made unsigned again so that 40000 does not become negative. Zero is refused
  // since it is the divisor below.
  const int inch = static_cast<uint16_t>(get16(14));
  if (inch == 0) throw Exception(invalid);
  // The box edges are left, top, right and bottom at offsets 6, 8, 10 and 12. With 1440 units per
  // inch, a box from 0 to 2880 is 2880 * 96 / 1440 = 192 pixels wide.
  const int width = MulDiv(get16(10) - get16(6), 96, inch);
  const int height = MulDiv(get16(12) - get16(8), 96, inch);
  // The conversion wants the size in hundredths of a millimetre: 192 pixels become 5080.
  METAFILEPICT mfp{MM_ANISOTROPIC, MulDiv(width, 2540, 96), MulDiv(height, 2540, 96), nullptr};
  HENHMETAFILE emf =
      SetWinMetaFileBits(static_cast<UINT>(bytes.size() - kPlaceable), bytes.data() + kPlaceable, nullptr, &mfp);
  if (emf == nullptr) throw Exception(invalid);
  return RenderMetafile(emf, width, height, path, invalid);
}

// Windows lets only the thread that created a window destroy it, so the object must be created and
// destroyed on the same thread.
class Win32SplashWindow : public SplashWindow {
public:
  explicit Win32SplashWindow(std::function<void()> onActivate) : FOnActivate(std::move(onActivate)) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The class is registered once per process, at the first construction. A failure is kept as 0,
    // so later constructions fail too.
    static const ATOM atom = [instance] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &Win32SplashWindow::WndProc;
      wc.hInstance = instance;
      wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kClassName;
      return RegisterClassExW(&wc);
    }();
    if (atom == 0) platform::RaiseLastOSError();
    // The window starts hidden and without a size; SetClientSize and Show change that. Passing
    // this lets WndProc find the object from WM_NCCREATE on, so messages reach it before FWnd is
    // assigned.
    FWnd = CreateWindowExW(WS_EX_LAYERED, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    if (FWnd == nullptr) platform::RaiseLastOSError();
    // A layered window stays invisible until its attributes are set, even after ShowWindow.
    SetLayeredWindowAttributes(FWnd, 0, kAlpha, LWA_ALPHA);
    // The negative height means the height of the characters, not of the line cell. If the font
    // cannot be made, the label uses the one already in the device context.
    FFont = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    // Drawn by the window itself (WM_DRAWITEM), with a halo around the letters.
    FLabel = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_OWNERDRAW | SS_NOPREFIX, 0, 0, 0, 0, FWnd, nullptr,
                             instance, nullptr);
    FBar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, FWnd, nullptr, instance, nullptr);
    if (FFont != nullptr) SendMessageW(FLabel, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
  }

  ~Win32SplashWindow() override {
    // The link is cut first, so messages sent during DestroyWindow get the default handling and
    // cannot call FOnActivate. The child controls go with their parent, and the font is deleted
    // after the label that used it.
    SetWindowLongPtrW(FWnd, GWLP_USERDATA, 0);
    DestroyWindow(FWnd);
    if (FFont != nullptr) DeleteObject(FFont);
  }

  void SetPicture(const SplashPicture &picture) override {
    // Only the address is kept. The cast is unchecked, so the picture must be one made by
    // LoadSplashPicture.
    FPicture = &static_cast<const DibPicture &>(picture);
    UpdateInk();
    InvalidateRect(FWnd, nullptr, TRUE);
  }

  void SetClientSize(int width, int height) override {
    FWidth = width;
    FHeight = height;
    SetWindowPos(FWnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void SetLabel(const SplashRect &bounds, const std::string &text, bool visible) override {
    FLabelBounds = bounds;
    UpdateInk();
    MoveWindow(FLabel, bounds.Left, bounds.Top, bounds.Width, bounds.Height, FALSE);
    SetWindowTextW(FLabel, Widen(text).c_str());
    ShowWindow(FLabel, visible ? SW_SHOWNA : SW_HIDE);
    // A transparent label: the picture below is drawn again before the text.
    RECT rc{bounds.Left, bounds.Top, bounds.Left + bounds.Width, bounds.Top + bounds.Height};
    InvalidateRect(FWnd, &rc, TRUE);
    // UpdateWindow paints at once instead of waiting for the message loop, which fixes the order:
    // first the parent's picture, then the label.
    UpdateWindow(FWnd);
    InvalidateRect(FLabel, nullptr, FALSE);
    UpdateWindow(FLabel);
  }

  void SetBar(const SplashRect &bounds, int maximum, int position, bool visible) override {
    MoveWindow(FBar, bounds.Left, bounds.Top, bounds.Width, bounds.Height, TRUE);
    // The range goes first, because the bar limits a position to the range it has at that moment.
    SendMessageW(FBar, PBM_SETRANGE32, 0, maximum);
    SendMessageW(FBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ShowWindow(FBar, visible ? SW_SHOWNA : SW_HIDE);
  }

  void Show() override {
    SetClientSize(FWidth, FHeight);
    ShowWindow(FWnd, SW_SHOW);
    SetForegroundWindow(FWnd);
    UpdateWindow(FWnd);
  }

  bool Visible() const override { return IsWindowVisible(FWnd) != FALSE; }

  void BringToFront() override {
    SetWindowPos(FWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto *cs = reinterpret_cast<CREATESTRUCTW *>(lp);
      // Messages that arrive before WM_NCCREATE find a null pointer below and get the default
      // handling.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto *self = reinterpret_cast<Win32SplashWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (self->FPicture != nullptr) self->FPicture->Draw(dc);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_CTLCOLORSTATIC:
        // No background of its own: the label lets the picture show.
        if (reinterpret_cast<HWND>(lp) == self->FLabel) return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        break;
      case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lp);
        if (item->hwndItem != self->FLabel) break;
        self->DrawLabel(item->hDC, item->rcItem);
        return TRUE;
      }
      case WM_ACTIVATE:
        // Activation by mouse and by other means both call back. The high word holds the minimized
        // state, so only the low word is tested.
        if (LOWORD(wp) != WA_INACTIVE && self->FOnActivate) self->FOnActivate();
        return 0;
      case WM_CLOSE:
        return 0; // the window has no close; the program frees it
      default:
        break;
      }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  // COLORREF keeps red in the lowest byte while the pixels keep blue there: pure red is 0x0000FF
  // as a COLORREF and becomes 0xFF0000. Ref does the reverse.
  static uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
  static COLORREF Ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

  // The label's colours for the picture below it.
  void UpdateInk() {
    // One lightness stands for the whole label: the mean of the picture under it, or the window
    // colour while there is no picture. It must be found again whenever the picture or the bounds
    // change.
    const uint32_t window = Rgb(GetSysColor(COLOR_WINDOW));
    const double background =
        FPicture == nullptr ? SplashLightness(window)
                            : MeanSplashLightness(
                                  FLabelBounds, FPicture->Width(), FPicture->Height(),
                                  [&](int x, int y) {
                                    return FPicture->Pixels()[static_cast<size_t>(y) * FPicture->Width() + x] & 0xFFFFFF;
                                  },
                                  window);
    FInk = ChooseSplashInk(background, Rgb(GetSysColor(COLOR_WINDOWTEXT)));
  }

  // The label is transparent: the picture below it was drawn just before.
  // The halo goes around every letter, one pixel in each of the eight
  // directions, then the text on top.
  void DrawLabel(HDC dc, const RECT &bounds) const {
    const int length = GetWindowTextLengthW(FLabel);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(FLabel, text.data(), length + 1)));
    if (text.empty()) return;
    HGDIOBJ oldFont = FFont != nullptr ? SelectObject(dc, FFont) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    SetTextColor(dc, Ref(FInk.Halo));
    for (const POINT offset : {POINT{1, 0}, POINT{-1, 0}, POINT{0, 1}, POINT{0, -1}}) {
      RECT r = bounds;
      OffsetRect(&r, offset.x, offset.y);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    SetTextColor(dc, Ref(FInk.Text));
    RECT r = bounds;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    if (oldFont != nullptr) SelectObject(dc, oldFont);
  }

  std::function<void()> FOnActivate;
  HWND FWnd = nullptr;
  HWND FLabel = nullptr;
  HWND FBar = nullptr;
  HFONT FFont = nullptr;
  // Borrowed, not owned; null until SetPicture.
  const DibPicture *FPicture = nullptr;
  SplashRect FLabelBounds;
  SplashInk FInk;
  int FWidth = 0;
  int FHeight = 0;
};

} // namespace

std::unique_ptr<SplashPicture> LoadSplashPicture(const std::string &path) {
  const std::string ext = LowerExtension(path);
  {
    // Only a file on a disk: a pipe or a device at the picture's path would
    // be read as if it were the picture, or hold the run.
    File probe;
    // Other open errors are not reported here but left to the loaders below, which fail with their
    // own messages.
    const uint32_t code = probe.Open(path, File::Mode::Read);
    if (KindOf(code) == ErrorKind::NotRegularFile)
      throw Exception("The picture file cannot be opened: " + path + ": " + SysErrorMessage(code));
  }
  if (ext == "bmp") return LoadWithWic(path, CLSID_WICBmpDecoder, ext);
  if (ext == "ico") return LoadWithWic(path, CLSID_WICIcoDecoder, ext);
  if (ext == "tif" || ext == "tiff") return LoadWithWic(path, CLSID_WICTiffDecoder, ext);
  if (ext == "jpg" || ext == "jpeg") return LoadWithWic(path, CLSID_WICJpegDecoder, ext);
  if (ext == "gif") return LoadWithWic(path, CLSID_WICGifDecoder, ext);
  if (ext == "emf" || ext == "wmf") return LoadMetafile(path, ext);
  throw Exception("Unknown picture file extension (." + ext + ")");
}

std::unique_ptr<SplashWindow> SplashWindow::Create(std::function<void()> onActivate) {
  return std::make_unique<Win32SplashWindow>(std::move(onActivate));
}

} // namespace platform
