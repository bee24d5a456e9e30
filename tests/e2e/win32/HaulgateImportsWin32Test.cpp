// The DLLs the Windows starter imports, read from its import table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace {

// Reads the import table straight from the bytes of the two built programs and checks which DLLs
// each names. ImportedDlls walks the PE headers to the import descriptors, turning memory
// addresses into file offsets through the section table, and Has then looks for exact lower-case
// names. Each header field goes through At, which gives zero where the file is too short, so a
// truncated file yields fewer names or none.
template <typename T> T At(const std::string &file, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= file.size()) std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

// The names of the DLLs a PE file imports from, in lower case.
std::vector<std::string> ImportedDlls(const std::string &file) {
  std::vector<std::string> dlls;
  const uint32_t pe = At<uint32_t>(file, 0x3C);
  if (At<uint32_t>(file, pe) != 0x00004550) return dlls; // "PE\0\0"
  const uint16_t sections = At<uint16_t>(file, pe + 6);
  const uint16_t optionalSize = At<uint16_t>(file, pe + 20);
  const size_t optional = pe + 24;
  const bool plus = At<uint16_t>(file, optional) == 0x20B;
  // The data directories start 112 bytes into a PE32+ optional header, 96 into a PE32 one; each
  // entry takes 8 bytes.
  const size_t directories = optional + (plus ? 112 : 96);
  const uint32_t importRva = At<uint32_t>(file, directories + 8); // data directory 1
  const size_t sectionTable = optional + optionalSize;
  const auto toOffset = [&](uint32_t rva) -> size_t {
    for (uint16_t i = 0; i < sections; ++i) {
      const size_t s = sectionTable + i * 40u;
      const uint32_t va = At<uint32_t>(file, s + 12), rawSize = At<uint32_t>(file, s + 16),
                     raw = At<uint32_t>(file, s + 20), virtualSize = At<uint32_t>(file, s + 8);
      // With va 0x3000 and raw 0x1400, rva 0x3010 becomes offset 0x1410.
      if (rva >= va && rva < va + std::max(rawSize, virtualSize)) return raw + (rva - va);
    }
    // No section holds the address: the file's size as offset ends either loop below at once.
    return file.size();
  };
  for (size_t d = toOffset(importRva); d + 20 <= file.size(); d += 20) {
    const uint32_t nameRva = At<uint32_t>(file, d + 12);
    // A descriptor without a name ends the table.
    if (nameRva == 0) break;
    std::string name;
    for (size_t p = toOffset(nameRva); p < file.size() && file[p] != '\0'; ++p)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(file[p])));
    dlls.push_back(name);
  }
  return dlls;
}

bool Has(const std::vector<std::string> &dlls, const std::string &name) {
  return std::find(dlls.begin(), dlls.end(), name) != dlls.end();
}

TEST(HaulgateImports, TheStarterImportsNoneOfTheDownloadersDlls) {
  const auto starter = ImportedDlls(testenv::ReadFile(testenv::BinDir() / "Haulgate.exe"));
  // An empty list would pass every EXPECT_FALSE below, so the test stops here unless a DLL sure to
  // be imported was found.
  ASSERT_TRUE(Has(starter, "kernel32.dll")) << "no import table read";
  EXPECT_TRUE(Has(starter, "shell32.dll")) << "ShellExecuteExW";
  EXPECT_TRUE(Has(starter, "user32.dll")) << "MessageBoxW";
  for (const char *dll : {"winhttp.dll", "bcrypt.dll", "credui.dll", "windowscodecs.dll", "zlib1.dll", "crypt32.dll"})
    EXPECT_FALSE(Has(starter, dll)) << dll;

  // Finding these names here shows that the reader can see them when they are imported.
  const auto downloader = ImportedDlls(testenv::ReadFile(testenv::BinDir() / "Haulkit.exe"));
  for (const char *dll : {"winhttp.dll", "bcrypt.dll"}) EXPECT_TRUE(Has(downloader, dll)) << dll;
}

} // namespace
