#pragma once
// The starter once its command line is read: runs the downloader, waits for
// it and acts on its exit code (0 start the application, 1 stop, 9 new
// program copies staged), puts the staged copies of both programs in place
// across processes, and starts the application. Every failure is shown in
// one error box with the code 7002.
//
//   TStartMain main(start);     // the command line main read (TStartArguments)
//   main.Start();
//   return main.ExitCode();     // the process exit code
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/DownloaderConfigU.h"
#include "platform/Process.h"
#include "starter/StartCmdParamsU.h"
#include "starter/LinkPolicy.h"
#include "starter/StarterError.h"

// The downloader is run at most this often in one start: a downloader that
// keeps asking to be run again (an exit code other than 0 and 1, or new
// copies of itself every time) is stopped with an error box.
constexpr int kMaxLoaderRuns = 5;
// How long the starter's pending copy waits for the old starter to end (and
// a relaunched starter for the pending copy), in milliseconds.
constexpr unsigned kStarterHandOverWaitMs = 5000;

class TStartMain {
public:
  // Takes the arguments as given: args[0] is the starter's program file.
  explicit TStartMain(std::vector<std::string> args);
  // Takes a command line as read already (ReadStartCommandLine).
  explicit TStartMain(TStartArguments start);
  virtual ~TStartMain();
  TStartMain(const TStartMain &) = delete;
  TStartMain &operator=(const TStartMain &) = delete;

  // The whole run of the starter; shows its failures and returns.
  void Start();
  // The last exit code of the downloader; 0 after handing over to a new
  // starter and whenever no downloader was run.
  uint32_t ExitCode() const { return FExitCode; }

private:
  void RunLoop();
  uint32_t RunLoader(const std::string &loader, const std::string &url, const std::string &config);
  // Refuses what a link may not ask (before anything is started or asked of
  // a server); the base address to use.
  std::string CheckLinkStart() const;
  // What the downloader's environment gets: the servers a link's redirects
  // may lead to, or the variable removed.
  platform::TEnvironmentChanges LoaderEnvironment() const;
  void StartApplication();
  void FinishSelfUpdate();
  void ReplaceLoader();
  bool StartNewStarter();
  TDownloaderConfig &GetConfig();

  // The starter's own program file.
  std::string ProgramFile() const;
  // The argument of a relaunch: the prefix and the parameter text.
  std::string RelaunchParameters(const std::string &prefix) const;

  TStartArguments FArguments;
  std::unique_ptr<TStartCmdParams> FCmdParams;
  // The base address the downloader gets: a link's normalised.
  std::string FUrl;
  std::unique_ptr<TDownloaderConfig> FConfig;
  uint32_t FExitCode = 0;
};

// The pending copy's name of a program file: "__" before the extension, in
// the same folder ("C:\App\Haulgate.exe" gives "C:\App\Haulgate__.exe",
// "/opt/app/haulgate" gives "/opt/app/haulgate__").
std::string ToPendingName(const std::string &path);
// The program file a pending copy replaces: every "__" of the file name
// removed.
std::string FromPendingName(const std::string &path);

// Starts the program with the parameter text, as the shell's "open" does.
// With `wait`, waits for its end, pumping the window messages every 200 ms,
// and returns its exit code; otherwise, and when the program could not be
// started or its code cannot be read, returns 0.
uint32_t ExecuteFile(const std::string &file, const std::string &parameters, bool wait);
// The same for the programs' own (the downloader, the starter's next copy):
// a child with the starter's standard handles and the environment changes.
uint32_t ExecuteChild(const std::string &file, const std::string &parameters,
                      const platform::TEnvironmentChanges &environment, bool wait);

// The parameter text behind a relaunch prefix as one argument free of
// blanks, control characters, double quotes and backslashes: each of them
// written as its escape, which the next starter decodes to the same text
// (it needs no quoting, and a link start reads it as it stands).
std::string EscapedParamText(const std::string &text);

// The round of the wait for a started program.
constexpr unsigned kExecuteWaitRoundMs = 200;
