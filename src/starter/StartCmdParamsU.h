#pragma once
// The starter's one argument: a prefix ending in a colon, then an address
// query "?url=...&loader=...&config=...&replace=...&appargs=...".
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"

// A "%" escape of the argument that is not "%%" or "%" and two hex digits.
class EUrlDecodeError : public Exception {
public:
  using Exception::Exception;
};

class TStartCmdParams {
public:
  // Reads the running program's command line.
  TStartCmdParams();
  // Takes the arguments as given: args[0] is the program file, args[1] the
  // argument; later ones are ignored. Raises EUrlDecodeError.
  explicit TStartCmdParams(const std::vector<std::string> &args);

  const std::string &MyFolder() const { return FMyFolder; }
  const std::string &Url() const { return FUrl; }
  const std::string &Hauler() const { return FHauler; }
  const std::string &ConfigFile() const { return FConfigFile; }
  const std::string &Replace() const { return FReplace; }
  const std::string &AppArgs() const { return FAppArgs; }
  // The argument behind its first colon, undecoded, for relaunching.
  const std::string &OriginalParamLine() const { return FOriginalParamLine; }
  // The argument began with "selfupdate:".
  bool SelfUpdate() const { return FSelfUpdate; }

private:
  std::string DecodeParamLine(const std::string &param);
  static std::vector<std::string> SplitParams(std::string_view text);
  static std::string GetParamValue(const std::vector<std::string> &items, std::string_view key);

  std::string FMyFolder;
  std::string FUrl;
  std::string FHauler;
  std::string FConfigFile;
  std::string FReplace;
  std::string FAppArgs;
  std::string FOriginalParamLine;
  bool FSelfUpdate = false;
};

// Decodes escapes as UTF-8 bytes, "%%" as "%" and "+" as a blank; characters
// written directly stand for themselves, so "%E3%81%82" and "あ" agree. A "%"
// followed by anything but "%" or two hex digits raises EUrlDecodeError.
std::string UrlDecode(std::string_view text);
