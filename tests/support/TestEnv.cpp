/*
 * Makes scratch folders for tests and reads and writes whole files in binary mode, so bytes pass
 * unchanged on either platform. A folder that cannot be created or a file that cannot be opened
 * throws std::runtime_error, while removal swallows its errors because it runs in a destructor.
 */
#include "support/TestEnv.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace testenv {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto name = "haulo-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
    std::error_code ec;
    // create_directory gives false when the name is already taken, so an existing folder is not
    // adopted; the loop then draws another name.
    if (std::filesystem::create_directory(base / name, ec)) {
      FPath = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only on purpose; give write access back before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // An entry gets its permissions before the iterator steps into it, so a folder closed to its
    // owner can still be entered.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(FPath, ec);
}

void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + PathUtf8(path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + PathUtf8(path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testenv
