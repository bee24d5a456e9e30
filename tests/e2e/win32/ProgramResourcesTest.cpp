// What the built Windows programs carry, read back the way Explorer and
// inventory tools read it: version information, the application manifest and
// the icon.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "support/TestEnv.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

// Every product program in the build's bin folder (the test and benchmark
// programs are not products).
std::vector<std::filesystem::path> Programs() {
  std::vector<std::filesystem::path> out;
  for (const char *name : {"Haulkit.exe", "Haulgate.exe", "Haulpub.exe"}) {
    const auto path = testenv::BinDir() / name;
    // A program that was not built is left out, so a partial build checks only what it produced.
    // The first test asserts that at least one was found.
    if (std::filesystem::exists(path)) out.push_back(path);
  }
  return out;
}

std::string VersionString(const std::vector<char> &info, const std::string &key) {
  wchar_t *value = nullptr;
  UINT length = 0;
  // The middle part of the query is the language and code page in hex. Strings filed under another
  // translation are not found.
  const std::wstring query = Widen("\\StringFileInfo\\040904B0\\" + key);
  if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) || value == nullptr)
    return "<none>";
  // For strings the length counts the closing null: "Haulo" reports 6 and 5 characters are kept.
  // The test for 0 keeps the unsigned subtraction from wrapping.
  return Narrow(std::wstring_view(value, length > 0 ? length - 1 : 0));
}

TEST(ProgramResources, EveryProgramCarriesItsVersionInformation) {
  const auto programs = Programs();
  ASSERT_FALSE(programs.empty());
  for (const auto &program : programs) {
    const std::wstring path = program.wstring();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << program;
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data())) << program;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedLength = 0;
    // The root block yields the fixed part. The pointer leads into info, so the buffer must
    // outlive it.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedLength));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1u) << program;
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(VersionString(info, "ProductName"), "Haulo");
    EXPECT_EQ(VersionString(info, "FileVersion"), "1.0.0.0");
    EXPECT_EQ(VersionString(info, "ProductVersion"), HAULO_PROJECT_VERSION);
    EXPECT_EQ(VersionString(info, "OriginalFilename"), Narrow(program.filename().wstring()));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(VersionString(info, "FileDescription").rfind("Haulo ", 0), 0u) << VersionString(info, "FileDescription");
  }
}

TEST(ProgramResources, EveryProgramCarriesItsManifestAndIcon) {
  for (const auto &program : Programs()) {
    // Mapped as data, the program runs no code and its imports are not resolved; only its
    // resources are read.
    HMODULE module = LoadLibraryExW(program.wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << program;
    // Type 24 is RT_MANIFEST, and id 1 is the one Windows applies when it starts a program.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << program << ": no manifest";
    const char *bytes = static_cast<const char *>(LockResource(LoadResource(module, found)));
    // Resource bytes carry no closing null, so the length must come from SizeofResource.
    const std::string manifest(bytes, SizeofResource(module, found));
    for (const char *needle : {
             "level=\"asInvoker\"", "uiAccess=\"false\"",
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // Windows 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // Windows 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
             "<dpiAware", "PerMonitorV2", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\""})
      EXPECT_NE(manifest.find(needle), std::string::npos) << program << ": " << needle;
    // Type 14 is RT_GROUP_ICON, the directory that lists an icon's sizes, not a single image.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << program << ": no icon";
    FreeLibrary(module);
  }
}

} // namespace
