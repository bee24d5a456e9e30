#pragma once
// Paths and temporary folders for the test suites.
#include <filesystem>
#include <string>

#include "base/Path.h"
#include "base/TextUtf.h"

namespace testenv {

// Folders as the test program sees them (on Windows builds, under drive Z:).
inline std::filesystem::path SourceDir() { return Utf8Path(HAULO_SOURCE_DIR); }
inline std::filesystem::path FixturesDir() { return Utf8Path(HAULO_FIXTURES_DIR); }
inline std::filesystem::path BinDir() { return Utf8Path(HAULO_BIN_DIR); }
inline std::filesystem::path Fixture(const std::string &name) { return FixturesDir() / Utf8Path(name); }

// A fresh folder that is removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &Path() const { return FPath; }
  // The path as a UTF-8 string, the form the programs' units take.
  std::string Str() const { return PathUtf8(FPath); }
  std::filesystem::path operator/(const std::string &name) const { return FPath / Utf8Path(name); }

private:
  std::filesystem::path FPath;
};

// Whole-file helpers for fixtures made on the fly.
void WriteFile(const std::filesystem::path &path, const std::string &bytes);
std::string ReadFile(const std::filesystem::path &path);

} // namespace testenv

namespace testsupport {

inline bool OnWindows() { return path::NativeStyle() == path::Style::Windows; }

// A path written the Windows way, in this platform's separators, as a
// document's paths are read.
inline std::string Native(std::string_view p) { return path::FromDocument(p); }

// Picks the expectation of the platform the suite runs on.
inline std::string Expect(std::string_view windows, std::string_view linux) {
  return std::string(OnWindows() ? windows : linux);
}

} // namespace testsupport
