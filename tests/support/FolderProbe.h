#pragma once
// A folder layer for tests: shell folders from a function and the running
// program's file where the test wants it; what is not given is the real
// system's. Installs itself for its lifetime.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Path.h"
#include "config/FolderU.h"
#include "platform/Folders.h"

namespace testsupport {

class FolderProbe : public platform::TFolderLayer {
public:
  using Lookup = std::function<std::string(int32_t)>;
  explicit FolderProbe(Lookup shellFolders = nullptr, std::optional<std::string> moduleFileName = std::nullopt)
      : FShellFolders(std::move(shellFolders)), FModuleFileName(std::move(moduleFileName)), FUse(*this) {}

  // "\PF" for the program files, "\PD" for all users' data (Linux: "/PF",
  // "/PD", as the system would spell them there), nothing for the others, so
  // that expectations do not depend on the machine.
  static Lookup FixedRoots() {
    return [](int32_t id) -> std::string {
      if (id == csidl::ProgramFiles) return path::FromDocument("\\PF");
      if (id == csidl::CommonAppData) return path::FromDocument("\\PD");
      return "";
    };
  }

  std::string ShellFolderPath(int32_t id) override {
    return FShellFolders ? FShellFolders(id) : platform::TFolderLayer::ShellFolderPath(id);
  }
  std::string ModuleFileName() override {
    return FModuleFileName ? *FModuleFileName : platform::TFolderLayer::ModuleFileName();
  }

private:
  Lookup FShellFolders;
  std::optional<std::string> FModuleFileName;
  TScopedLayer<platform::TFolderLayer> FUse;
};

} // namespace testsupport
