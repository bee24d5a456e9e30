#pragma once
// The system's places: shell folders, the program's own file, the user's
// temporary folder, and the expansion of %NAME% environment references.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Layer.h"

namespace platform {

// The current path of a shell folder (a CSIDL value), or the empty string when
// the system has none. Linux: 38 is /opt, 35 is /var/opt, 0x1C is
// $XDG_DATA_HOME, else ~/.local/share; any other identifier has none.
std::string ShellFolderPath(int32_t csidl);

// Where a shell folder is assumed to be when the lookup gives nothing
// (Windows: "C:\Program Files (x86)" and "C:\ProgramData"); empty when there
// is no such assumption.
std::string ShellFolderFallback(int32_t csidl);

// %NAME% references replaced by the variables' values, the Windows way: names
// match without regard to case, an undefined name and a lone "%" stay as
// written. The empty string when the expansion fails.
std::string ExpandEnvironment(std::string_view text);

// The full path of the running program's file (Linux: /proc/self/exe).
std::string ModuleFileName();

// The user's temporary folder, ending with a separator. Windows: GetTempPathW.
// Linux: $TMPDIR when set, else /tmp/haulo-<uid>, created with mode 0700.
// When that is no folder of this user's that no one else may enter (another
// user made it first, say), the user's private folder
// ~/.cache/haulo/tmp-<host> ($XDG_CACHE_HOME when set) serves instead; only
// when neither can be had does it raise EOSError. A $TMPDIR that others can
// write holds a private folder of the user's in the same way.
std::string UserTempFolder();

// The places above that depend on the machine and the run, as an installable
// layer: tests put shell folders and the program's own file where they want.
class TFolderLayer {
public:
  virtual ~TFolderLayer() = default;
  virtual std::string ShellFolderPath(int32_t csidl) { return platform::ShellFolderPath(csidl); }
  virtual std::string ModuleFileName() { return platform::ModuleFileName(); }
};

} // namespace platform
