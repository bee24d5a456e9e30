#include "platform/SingleInstance.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/posix/posix.h"

namespace platform {

namespace {

// Where the lock files lie; empty when there is no such folder (and, unless
// `create`, when it has not been made yet).
std::string RuntimeFolder(bool create) {
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg == '/' && posix::IsPrivateFolder(xdg)) return xdg;
  // Otherwise the user's own folder in the cache: one a stranger cannot
  // make first.
  return posix::PrivateCacheFolder("run", create);
}

std::string LockFilePath(const std::string &fileName, bool create) {
  if (fileName.empty() || fileName.find('/') != std::string::npos) return {};
  const std::string folder = RuntimeFolder(create);
  return folder.empty() ? std::string() : folder + "/" + fileName + ".lock";
}

// The handle of a guard that could not be made: the program runs as the
// first copy, unguarded.
int gUnguarded = 0;

std::string ExeNameOf(const std::string &procEntry) {
  char buffer[4096];
  const ssize_t n = readlink(procEntry.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

InstanceMarker CreateInstanceMarker(const std::string &fileName) {
  InstanceMarker marker;
  marker.handle = &gUnguarded;
  const std::string path = LockFilePath(fileName, true);
  if (path.empty()) return marker;
  // Close-on-exec: a program this one starts must not inherit the marker.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return marker;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) {
      // Presence marked by another process: like an existing mutex, we get a
      // handle, and learn that the name is taken.
      static int taken = 0;
      marker.handle = &taken;
      marker.alreadyExists = true;
    }
    return marker;
  }
  // Kept open, never closed: the system drops the lock when the process ends.
  marker.handle = reinterpret_cast<void *>(static_cast<intptr_t>(fd) + 1);
  return marker;
}

bool IsInstanceMarkerHeld(const std::string &fileName) {
  const std::string path = LockFilePath(fileName, false);
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd); // lets our shared lock go with it
  return held;
}

void ReleaseInstanceMarker(void *) {}

std::string ExecutableFileName() { return ExeNameOf("/proc/self/exe"); }

namespace {

int IgnoreXError(Display *, XErrorEvent *) { return 0; }

long CardinalProperty(Display *d, Window w, Atom property, long fallback) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  long value = fallback;
  if (XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && count == 1 && format == 32)
    value = *reinterpret_cast<long *>(data);
  if (data != nullptr) XFree(data);
  return value;
}

// The desktop's client windows, bottom to top, or the root's children when
// no window manager keeps the list.
std::vector<Window> TopLevelWindows(Display *d, Window root) {
  std::vector<Window> windows;
  const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(d, root, stacking, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 32) {
    const auto *list = reinterpret_cast<Window *>(data);
    windows.assign(list, list + count);
  }
  if (data != nullptr) XFree(data);
  if (!windows.empty()) return windows;
  Window rootOut = 0, parent = 0;
  Window *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &rootOut, &parent, &children, &n) && children != nullptr) windows.assign(children, children + n);
  if (children != nullptr) XFree(children);
  return windows;
}

} // namespace

void BringInstancesToFront(const std::string &fileName) {
  std::set<long> pids;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return;
  const pid_t self = getpid();
  while (dirent *entry = readdir(proc)) {
    char *end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == self) continue;
    if (ExeNameOf(std::string("/proc/") + entry->d_name + "/exe") == fileName) pids.insert(pid);
  }
  closedir(proc);
  if (pids.empty()) return;

  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  // Windows may vanish while we look at them; their errors are not ours.
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(d);
  const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const Atom activate = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  constexpr long kIconicState = 3;
  std::vector<Window> matched;
  for (const Window w : TopLevelWindows(d, root)) {
    if (pids.count(CardinalProperty(d, w, wmPid, -1)) == 0) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.width == 0 || attributes.height == 0) continue;
    const bool iconic = CardinalProperty(d, w, wmState, 0) == kIconicState;
    if (attributes.map_state != IsViewable && !iconic) continue;
    matched.push_back(w);
  }
  // Topmost first, as the windows were stacked.
  for (auto it = matched.rbegin(); it != matched.rend(); ++it) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *it;
    event.xclient.message_type = activate;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // request from a pager-like tool: honoured as the user's
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XMapRaised(d, *it);
    XFlush(d);
    usleep(50 * 1000);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
}

} // namespace platform
