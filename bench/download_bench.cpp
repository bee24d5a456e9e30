// Downloads every file of a list from one server with one TFileDownLoader, as
// an update run does, and prints what happened.
// Usage: haulo_download_bench <base address> <list file> <target folder> [update-only] [hash]
//   list file: one relative path a line, or "<path> <Base64 SHA-256>" with "hash".
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "transfer/FileDownLoaderU.h"

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <base address> <list file> <target folder> [update-only] [hash]\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const std::string folder = argv[3];
  bool updateOnly = false, hash = false;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "update-only") updateOnly = true;
    if (a == "hash") hash = true;
  }
  std::ifstream list(argv[2]);
  TFileDownLoader loader;
  int64_t bytes = 0;
  loader.SetOnProgress([&](void *, int64_t delta) { bytes += delta; });
  int changed = 0, unchanged = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    for (std::string line; std::getline(list, line);) {
      if (line.empty()) continue;
      std::istringstream fields(line);
      std::string path, sha;
      fields >> path >> sha;
      TDownloadOption option;
      option.FUpdateOnly = updateOnly;
      if (hash) option.FHash = sha;
      if (loader.DownloadFile(base + "/" + path, folder + "/" + path, &option))
        ++changed;
      else
        ++unchanged;
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("changed %d, unchanged %d, %lld bytes, %.2f s\n", changed, unchanged, static_cast<long long>(bytes),
              seconds);
  return 0;
}
