#pragma once
// The presence marker of a running program in the user's session: a named
// mutex on Windows ("Local\" + name), a lock file held with flock on Linux.
// A marker lives until the process ends.
//
// The Linux lock files lie in $XDG_RUNTIME_DIR when that is a folder of this
// user's that no one else may enter; otherwise in a folder of the same kind
// in the user's home ($XDG_CACHE_HOME or ~/.cache, then "haulo/run-<host>"),
// which no other user can take first. Where no such folder can be had, the
// program runs unguarded rather than take itself for a second copy.
#include <string>

namespace platform {

struct InstanceMarker {
  void *handle = nullptr;     // Windows: null when the mutex could not be made
  bool alreadyExists = false; // another process of the session holds the name
};

// `fileName` is the program's file name (name and extension, no folder).
InstanceMarker CreateInstanceMarker(const std::string &fileName);
// What the guard does when it goes: ReleaseMutex on Windows (a mutex it does
// not own, so nothing changes); nothing on Linux. The marker stays.
void ReleaseInstanceMarker(void *handle);

// True while a process of the session holds the marker of that file name.
// Asks without taking the marker. Linux: a shared lock is tried and let go
// at once; a copy starting in that instant takes itself for a second one.
bool IsInstanceMarkerHeld(const std::string &fileName);

// The running program's file name, letters as the system reports them.
std::string ExecutableFileName();

// Restores and raises the visible windows of the other processes that run a
// program of that file name. Failures are ignored.
void BringInstancesToFront(const std::string &fileName);

} // namespace platform
