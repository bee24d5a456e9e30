// libFuzzer target for the configuration document: bytes through the XML
// service into the document model, with a substitution list taken from the
// input. A document is read or refused with the XML layer's error; every
// setting, file entry and version check can then be asked for, and only the
// documented errors come out (a number that is not one, a path with a
// forbidden character).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/SysUtils.h"
#include "config/DownloaderConfigU.h"
#include "base/Path.h"
#include "platform/XmlDom.h"

namespace {

template <typename F> void Ask(F f) {
  try {
    f();
  } catch (const EConvertError &) {
  } catch (const EArgumentException &) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The substitution list is the text after the last NUL, when there is one.
  std::string document(reinterpret_cast<const char *>(data), size), replace;
  const size_t cut = document.rfind('\0');
  if (cut != std::string::npos && cut + 1 < document.size() && document.size() - cut < 256) {
    replace = document.substr(cut + 1);
    document.resize(cut);
  }
  try {
    const platform::XmlNode root = platform::ParseXmlDocument(document);
    const TDownloaderConfig config(root, replace);
    int32_t archives = 0;
    for (const TFileInfo &f : config.FileList()) {
      archives += f.UnzipMode ? 1 : 0;
      for (const TVerCheck &v : f.VerCheckList) (void)v.PCVerFile.size();
    }
    if (archives != config.ZipFileCount()) std::abort();
    for (const TFileInfo &f : config.SelfUpdList()) (void)f.LocalPath.size();
    Ask([&] { (void)config.GetAppSize(); });
    Ask([&] { (void)path::Join(config.GetAppFolder(), config.GetAppExePath()); });
    Ask([&] { (void)config.GetDownloadFolder(); });
    (void)config.GetAppParams();
    (void)config.GetRetryCount();
    if (config.GetSplashOption().empty()) std::abort(); // "Always" when absent
    (void)config.GetImageUrl();
  } catch (const platform::EXmlDomError &) {
  }
  return 0;
}
