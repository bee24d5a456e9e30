#pragma once
// The presence marker of a running program in the user's session: a named
// mutex on Windows ("Local\" + name), a lock file held with flock in the
// user's runtime folder on Linux. A marker lives until the process ends.
#include <string>

namespace platform {

struct InstanceMarker {
  void *handle = nullptr;     // null when the marker could not be made
  bool alreadyExists = false; // another process of the session holds the name
};

// `fileName` is the program's file name (name and extension, no folder).
InstanceMarker CreateInstanceMarker(const std::string &fileName);
// What the guard does when it goes: ReleaseMutex on Windows (a mutex it does
// not own, so nothing changes); nothing on Linux. The marker stays.
void ReleaseInstanceMarker(void *handle);

// The running program's file name, letters as the system reports them.
std::string ExecutableFileName();

// Restores and raises the visible windows of the other processes that run a
// program of that file name. Failures are ignored.
void BringInstancesToFront(const std::string &fileName);

} // namespace platform
