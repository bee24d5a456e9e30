// Expands one archive where it lies, as the downloader does after a download:
// unzip_bench <archive>   (the archive's folder is the target)
#include <cstdio>
#include <filesystem>

#include "archive/ZipExpanderU.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "support/ConfigDocument.h"
#include "support/TestEnv.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <archive>\n", argv[0]);
    return 2;
  }
  try {
    // Made absolute so that a bare file name also has a parent folder: "a.zip" run from /tmp/x
    // gives /tmp/x as the target.
    const auto archive = std::filesystem::absolute(Utf8Path(argv[1]));
    const auto config = archive.parent_path() / "unzip_bench_config.xml";
    // The expander takes its work from a configuration document, so one is written with a single
    // entry, the archive's file name under its own folder.
    testsupport::ConfigDocument doc;
    doc.Set("AppFolder", PathUtf8(archive.parent_path()))
        .File("Files", "x", PathUtf8(archive.filename()), false, true, "");
    testenv::WriteFile(config, doc.Xml());
    TDownloaderConfig document(PathUtf8(config), "");
    // Removed before expanding, so it does not stay among the expanded files even when UnzipFiles
    // throws.
    std::filesystem::remove(config);
    TZipExpander expander(document);
    int32_t written = 0;
    // The printed figure is the number of these calls.
    expander.OnProgress = [&](TZipExpander *, int32_t, int32_t) { ++written; };
    expander.UnzipFiles();
    std::printf("%d files\n", written);
    return 0;
  } catch (const Exception &err) {
    std::fprintf(stderr, "%s\n", err.what());
    return 1;
  }
}
