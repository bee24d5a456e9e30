// libFuzzer target for INI files: any bytes parse, or fail with the INI
// error, never a crash; the text as written is a fixed point of parsing and
// writing; and an INI file edited through TssIniFile keeps every line it did
// not change, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <cstdio>
#include <unistd.h>

#include "base/Stream.h"
#include "common/ssIniFil.h"
#include "common/ssStream.h"

namespace {

// The model of the bytes, written back.
bool Rewrite(const std::string &bytes, std::string &text) {
  TMemoryStream memory(bytes.data(), bytes.size());
  TssTextStream stream(memory);
  TssList<TssIniSection> sections;
  try {
    ParseIniSections(stream, sections);
  } catch (const EssIniError &) {
    return false;
  } catch (const EssStreamError &) {
    return false;
  }
  text = BuildIniText(sections);
  return true;
}

std::filesystem::path Scratch() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("haulo-ini-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

void WriteAll(const std::filesystem::path &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

std::string ReadAll(const std::filesystem::path &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  std::string written;
  if (!Rewrite(bytes, written)) return 0;
  // What we write reads back as itself.
  std::string again;
  if (!Rewrite(written, again) || again != written) std::abort();

  // An edit through the INI file: a key in a section of its own, appended at
  // the end; every other line comes back as it was.
  static const char *const kSection = "HauloFuzzSection-7f3a9c";
  const std::filesystem::path file = Scratch() / "edit.ini";
  WriteAll(file, written);
  {
    TssIniFile ini(file.string());
    if (ini.SectionExists(kSection)) return 0;
    ini.WriteString(kSection, "Key", "value");
    if (ini.ReadString(kSection, "Key", "") != "value") std::abort();
    ini.UpdateFile();
  }
  if (ReadAll(file) != written + "[" + kSection + "]\r\nKey=value\r\n") std::abort();
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return 0;
}
