#pragma once
// Linux: what a stranger can do before a user's first run: make the user's
// private folder in /tmp ("/tmp/haulo-<uid>") first, open to everyone. The
// user is one of no account whose folder does not exist yet; the stranger is
// the test itself (root, which can act as both).
#include <sys/types.h>

#include <filesystem>
#include <random>
#include <string>

namespace testsupport {

struct SquattedTempFolder {
  uid_t Victim = 0;            // 0 when no free uid was found
  std::filesystem::path Folder; // the stranger's /tmp/haulo-<Victim>
};

inline SquattedTempFolder SquatTempFolderOfANewUser() {
  SquattedTempFolder squat;
  std::mt19937 random{std::random_device{}()};
  for (int i = 0; i < 100 && squat.Victim == 0; ++i) {
    const uid_t candidate = 40000 + random() % 20000;
    if (!std::filesystem::exists("/tmp/haulo-" + std::to_string(candidate))) squat.Victim = candidate;
  }
  if (squat.Victim == 0) return squat;
  squat.Folder = "/tmp/haulo-" + std::to_string(squat.Victim);
  std::filesystem::create_directory(squat.Folder);
  std::filesystem::permissions(squat.Folder, std::filesystem::perms::all);
  return squat;
}

} // namespace testsupport
