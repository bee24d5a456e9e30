#pragma once
// The downloader's command line: base address, configuration file name and
// substitution list, as the starter passes them.
#include <string>
#include <vector>

class TCmdParams {
public:
  // Takes the arguments as given: args[0] is the program file, the rest follow.
  explicit TCmdParams(const std::vector<std::string> &args);

  const std::string &MyFolder() const { return FMyFolder; }
  const std::string &Url() const { return FUrl; }
  const std::string &Replace() const { return FReplace; }
  const std::string &ConfigFile() const { return FConfigFile; }

private:
  void SetParams(const std::string &param0, const std::string &param1, const std::string &param2,
                 const std::string &param3, int paramCount);

  std::string FMyFolder;
  std::string FUrl;
  std::string FReplace;
  std::string FConfigFile;
};
