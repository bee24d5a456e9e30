#pragma once
// A free-space layer for tests: a volume of a chosen capacity that holds
// the files below one folder and nothing else, so that what the programs
// write uses it up as a real disk would. Counts the questions. Installs
// itself for its lifetime.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/DiskSpace.h"

namespace testsupport {

class DiskSpaceProbe : public platform::TDiskSpaceLayer {
public:
  DiskSpaceProbe(std::filesystem::path folder, uint64_t capacity)
      : FFolder(std::move(folder)), FCapacity(capacity), FUse(*this) {}

  int Queries = 0;

  // The bytes of the files below the folder.
  uint64_t Used() const {
    uint64_t used = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(FFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code sizeError;
      if (it->is_regular_file(sizeError)) used += it->file_size(sizeError);
    }
    return used;
  }

  uint32_t FreeBytes(const std::string &, uint64_t &bytes) override {
    ++Queries;
    const uint64_t used = Used();
    bytes = used < FCapacity ? FCapacity - used : 0;
    return 0;
  }

private:
  std::filesystem::path FFolder;
  uint64_t FCapacity;
  TScopedLayer<platform::TDiskSpaceLayer> FUse;
};

} // namespace testsupport
