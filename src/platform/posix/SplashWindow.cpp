#include "platform/SplashWindow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "platform/File.h"
#include "platform/OsError.h"

namespace platform {

namespace {

constexpr double kAlpha = 200.0 / 255.0;

std::string LowerExtension(const std::string &path) {
  std::string ext = PathUtf8(Utf8Path(path).extension());
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (auto &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The GdkPixbuf loader for each accepted extension.
const char *LoaderFor(const std::string &ext) {
  if (ext == "bmp") return "bmp";
  if (ext == "ico") return "ico";
  if (ext == "tif" || ext == "tiff") return "tiff";
  if (ext == "jpg" || ext == "jpeg") return "jpeg";
  if (ext == "gif") return "gif";
  if (ext == "wmf" || ext == "emf") return "wmf";
  return nullptr;
}

uint32_t Rgb(const GdkRGBA &c) {
  auto channel = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (channel(c.red) << 16) | (channel(c.green) << 8) | channel(c.blue);
}

class PixbufPicture : public SplashPicture {
public:
  explicit PixbufPicture(GdkPixbuf *pixbuf) : FPixbuf(pixbuf) {}
  ~PixbufPicture() override { g_object_unref(FPixbuf); }
  int Width() const override { return gdk_pixbuf_get_width(FPixbuf); }
  int Height() const override { return gdk_pixbuf_get_height(FPixbuf); }
  GdkPixbuf *Pixbuf() const { return FPixbuf; }

private:
  GdkPixbuf *FPixbuf;
};

class GtkSplashWindow : public SplashWindow {
public:
  explicit GtkSplashWindow(std::function<void()> onActivate) : FOnActivate(std::move(onActivate)) {
    FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(FWindow);
    gtk_window_set_decorated(GTK_WINDOW(FWindow), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(FWindow), FALSE);
    gtk_widget_set_opacity(FWindow, kAlpha);
    gtk_widget_set_name(FWindow, "haulo-splash");

    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "#haulo-splash, #haulo-splash * { font-family: Tahoma, sans-serif; "
                                    "font-size: 8pt; }\n"
                                    "#haulo-splash progressbar trough, #haulo-splash progressbar progress "
                                    "{ min-height: 15px; }\n",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(FWindow), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    FFixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(FWindow), FFixed);
    FImage = gtk_image_new();
    gtk_fixed_put(GTK_FIXED(FFixed), FImage, 0, 0);
    FLabel = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(FLabel), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(FLabel), PANGO_ELLIPSIZE_END);
    gtk_fixed_put(GTK_FIXED(FFixed), FLabel, 0, 0);
    // The theme's colours, before the label's own rule replaces them.
    GdkRGBA colour{};
    GtkStyleContext *style = gtk_widget_get_style_context(FLabel);
    gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &colour);
    FSystemText = Rgb(colour);
    if (gtk_style_context_lookup_color(style, "theme_bg_color", &colour)) FWindowColour = Rgb(colour);
    gtk_widget_set_name(FLabel, "haulo-splash-label");
    FLabelCss = gtk_css_provider_new();
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(FLabelCss), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    FBar = gtk_progress_bar_new();
    gtk_fixed_put(GTK_FIXED(FFixed), FBar, 0, 0);
    gtk_widget_show(FFixed);
    gtk_widget_show(FImage);

    g_signal_connect(FWindow, "notify::is-active", G_CALLBACK(&GtkSplashWindow::OnActiveChanged), this);
    g_signal_connect(FWindow, "delete-event", G_CALLBACK(gtk_true), nullptr);
  }

  ~GtkSplashWindow() override {
    g_signal_handlers_disconnect_by_data(FWindow, this);
    gtk_widget_destroy(FWindow);
    g_object_unref(FWindow);
    g_object_unref(FLabelCss);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  void SetPicture(const SplashPicture &picture) override {
    FPicture = &static_cast<const PixbufPicture &>(picture);
    gtk_image_set_from_pixbuf(GTK_IMAGE(FImage), FPicture->Pixbuf());
    UpdateInk();
  }

  void SetClientSize(int width, int height) override {
    FWidth = width;
    FHeight = height;
    gtk_widget_set_size_request(FFixed, width, height);
    gtk_window_resize(GTK_WINDOW(FWindow), width, height);
    Centre();
  }

  void SetLabel(const SplashRect &bounds, const std::string &text, bool visible) override {
    Place(FLabel, bounds);
    FLabelBounds = bounds;
    UpdateInk();
    gtk_label_set_text(GTK_LABEL(FLabel), text.c_str());
    gtk_widget_set_visible(FLabel, visible);
  }

  void SetBar(const SplashRect &bounds, int maximum, int position, bool visible) override {
    Place(FBar, bounds);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(FBar),
                                  maximum > 0 ? static_cast<double>(position) / maximum : 0.0);
    gtk_widget_set_visible(FBar, visible);
  }

  void Show() override {
    Centre();
    gtk_widget_show(FWindow);
    gtk_window_present(GTK_WINDOW(FWindow));
  }

  bool Visible() const override { return gtk_widget_get_visible(FWindow); }

  void BringToFront() override { gtk_window_present(GTK_WINDOW(FWindow)); }

private:
  static void OnActiveChanged(GtkWindow *window, GParamSpec *, gpointer self) {
    if (gtk_window_is_active(window)) static_cast<GtkSplashWindow *>(self)->FOnActivate();
  }

  // The label's colours for the picture below it, with the halo as a
  // shadow in each of the eight directions.
  void UpdateInk() {
    const double background =
        FPicture == nullptr
            ? SplashLightness(FWindowColour)
            : MeanSplashLightness(FLabelBounds, FPicture->Width(), FPicture->Height(),
                                  [&](int x, int y) { return PixelAt(FPicture->Pixbuf(), x, y); }, FWindowColour);
    const SplashInk ink = ChooseSplashInk(background, FSystemText);
    if (FInkSet && ink == FInk) return;
    FInk = ink;
    FInkSet = true;
    char text[8], halo[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(ink.Text));
    std::snprintf(halo, sizeof halo, "#%06x", static_cast<unsigned>(ink.Halo));
    std::string shadows;
    for (const char *offset : {"1px 0", "-1px 0", "0 1px", "0 -1px"})
      shadows += std::string(shadows.empty() ? "" : ", ") + offset + " " + halo;
    const std::string rule = std::string("#haulo-splash-label { color: ") + text + "; text-shadow: " + shadows + "; }\n";
    gtk_css_provider_load_from_data(FLabelCss, rule.c_str(), -1, nullptr);
  }

  // The picture's colour at a point, composed onto the window's colour where
  // the picture is see-through.
  uint32_t PixelAt(GdkPixbuf *pixbuf, int x, int y) const {
    const guchar *p = gdk_pixbuf_read_pixels(pixbuf) + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf) +
                      static_cast<size_t>(x) * gdk_pixbuf_get_n_channels(pixbuf);
    const uint32_t alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? p[3] : 255;
    uint32_t rgb = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t under = (FWindowColour >> (16 - 8 * i)) & 0xFF;
      rgb = (rgb << 8) | ((p[i] * alpha + under * (255 - alpha)) / 255);
    }
    return rgb;
  }

  void Place(GtkWidget *widget, const SplashRect &bounds) {
    gtk_fixed_move(GTK_FIXED(FFixed), widget, bounds.Left, bounds.Top);
    gtk_widget_set_size_request(widget, bounds.Width, bounds.Height);
  }

  void Centre() {
    GdkDisplay *display = gtk_widget_get_display(FWindow);
    GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(GTK_WINDOW(FWindow), area.x + (area.width - FWidth) / 2, area.y + (area.height - FHeight) / 2);
  }

  std::function<void()> FOnActivate;
  GtkWidget *FWindow = nullptr;
  GtkWidget *FFixed = nullptr;
  GtkWidget *FImage = nullptr;
  GtkWidget *FLabel = nullptr;
  GtkWidget *FBar = nullptr;
  GtkCssProvider *FLabelCss = nullptr;
  const PixbufPicture *FPicture = nullptr;
  SplashRect FLabelBounds;
  uint32_t FSystemText = 0x000000;
  uint32_t FWindowColour = 0xFFFFFF;
  SplashInk FInk;
  bool FInkSet = false;
  int FWidth = 0;
  int FHeight = 0;
};

} // namespace

namespace {

// What the loader reports of the size before it decodes. A size that is not
// accepted is set to nothing, which makes every loader stop at once instead
// of taking memory for the pixels.
struct SizeCheck {
  bool Refused = false;
  int Width = 0;
  int Height = 0;
};

void OnSizePrepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
  auto *check = static_cast<SizeCheck *>(data);
  if (SplashPictureSizeAccepted(width, height)) return;
  check->Refused = true;
  check->Width = width;
  check->Height = height;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

} // namespace

std::unique_ptr<SplashPicture> LoadSplashPicture(const std::string &path) {
  const std::string ext = LowerExtension(path);
  const char *type = LoaderFor(ext);
  if (type == nullptr) throw Exception("Unknown picture file extension (." + ext + ")");
  // Through the file service, which opens nothing but a regular file: a pipe
  // at the picture's path would hold the run.
  File in;
  if (const uint32_t code = in.Open(path, File::Mode::Read))
    throw Exception("The picture file cannot be opened: " + path + ": " + SysErrorMessage(code));

  GError *error = nullptr;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (loader == nullptr) {
    g_clear_error(&error);
    throw Exception("Pictures of the kind ." + ext + " cannot be shown on this system");
  }
  SizeCheck check;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(&OnSizePrepared), &check);
  // Fed in pieces, so that the header is seen before the rest is read.
  std::vector<char> buffer(64 * 1024);
  bool written = true;
  while (written && !check.Refused) {
    size_t got = 0;
    if (const uint32_t code = in.Read(buffer.data(), buffer.size(), got)) {
      gdk_pixbuf_loader_close(loader, nullptr);
      g_object_unref(loader);
      throw Exception("The picture file cannot be opened: " + path + ": " + SysErrorMessage(code));
    }
    if (got == 0) break;
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(buffer.data()), got, &error) != FALSE;
    g_clear_error(&error);
  }
  const bool closed = gdk_pixbuf_loader_close(loader, &error) != FALSE;
  g_clear_error(&error);
  GdkPixbuf *pixbuf = written && closed && !check.Refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (check.Refused) throw Exception(SplashPictureSizeText(path, check.Width, check.Height));
  if (pixbuf == nullptr) throw Exception("The file is not a valid ." + ext + " picture: " + path);
  if (!SplashPictureSizeAccepted(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf))) {
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    g_object_unref(pixbuf);
    throw Exception(SplashPictureSizeText(path, width, height));
  }
  return std::make_unique<PixbufPicture>(pixbuf);
}

std::unique_ptr<SplashWindow> SplashWindow::Create(std::function<void()> onActivate) {
  return std::make_unique<GtkSplashWindow>(std::move(onActivate));
}

} // namespace platform
