#include "starter/StartMainU.h"

#include <utility>

#include "Utils/Util.FileOpsU.h"
#include "Utils/Util.MessageDlgU.h"
#include "base/Path.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/Waits.h"
#include "starter/StarterOptions.h"

namespace {

constexpr char kPendingMarker[] = "__";
constexpr char kSelfUpdatePrefix[] = "selfupdate:";
constexpr char kRelaunchPrefix[] = "haulrun:";
constexpr unsigned kSelfUpdatePauseMs = 50;
constexpr unsigned kGuardPollMs = 50;

platform::TProgramLayer &Programs() { return TLayer<platform::TProgramLayer>::Current(); }

// The name the starter's pending copy is started under. A starter started
// through an all-lower-case path computes the lower-case form; the copy is
// started under the program's own spelling, which names its guard. Linux
// spells the program in lower case, so there the two forms are one.
std::string StarterPendingName(const std::string &computed) {
  const std::string suffix = platform::ProgramFileSuffix();
  const std::string own = (suffix.empty() ? "haulgate" : "Haulgate") + std::string(kPendingMarker) + suffix;
  return computed == AsciiLower(own) ? own : computed;
}

// Waits until no process holds the guard of that program file name; false
// when it is still held after the time.
bool WaitForGuardRelease(const std::string &fileName, unsigned limitMs) {
  platform::TWaitLayer &waits = TLayer<platform::TWaitLayer>::Current();
  const uint64_t start = waits.TickCount();
  while (platform::IsInstanceMarkerHeld(fileName)) {
    if (waits.TickCount() - start >= limitMs) return false;
    platform::Pause(kGuardPollMs);
  }
  return true;
}

// The parameter text travels to the next starter as its one argument. Text
// with blanks is quoted so that it arrives whole; a double quote, which no
// quoting can carry, goes as the escape the receiver decodes back to it.
std::string AsOneArgument(const std::string &text) {
  bool blank = false;
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20) blank = true;
    if (c == '"')
      out += "%22";
    else
      out += c;
  }
  return blank ? "\"" + out + "\"" : out;
}

} // namespace

std::string ToPendingName(const std::string &p) {
  return path::Join(path::DirectoryOf(p), path::Stem(p) + kPendingMarker + path::Extension(p));
}

std::string FromPendingName(const std::string &p) {
  const std::string name = path::FileName(p);
  std::string stripped;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, 2, kPendingMarker) == 0) {
      i += 2;
    } else {
      stripped += name[i++];
    }
  }
  return path::Join(path::DirectoryOf(p), stripped);
}

uint32_t ExecuteFile(const std::string &file, const std::string &parameters, bool wait) {
  const std::unique_ptr<platform::TStartedProgram> program = Programs().Start(file, parameters);
  if (!program || !wait) return 0;
  while (!program->WaitForEnd(kExecuteWaitRoundMs)) TLayer<platform::TWaitLayer>::Current().ProcessMessages();
  uint32_t code = 0;
  return program->ExitCode(code) ? code : 0;
}

TStartMain::TStartMain() = default;

TStartMain::TStartMain(std::vector<std::string> args) : FArguments(std::move(args)) {}

TStartMain::~TStartMain() {
  FCmdParams.reset();
  FConfig.reset();
}

void TStartMain::Start() {
  try {
    // A malformed escape in the argument is reported like every other
    // failure: in the error box, before anything is started.
    if (!FArguments) FArguments = platform::CommandLineArguments();
    FCmdParams = std::make_unique<TStartCmdParams>(*FArguments);
    if (FCmdParams->Hauler().empty() || FCmdParams->ConfigFile().empty() || FCmdParams->Url().empty())
      throw Exception("Invalid Argument Error.");
    // Any web page may give a link any values: one started by a link runs
    // only a downloader in the starter's folder, keeps the document copy in
    // the temporary folder...
    if (StartedFromLink(*FArguments)) {
      CheckLinkLoader(FCmdParams->Hauler());
      CheckLinkConfig(FCmdParams->ConfigFile());
      // And it updates only from the servers its registration allows.
      CheckLinkServer(FCmdParams->Url(), LinkAllowedServers(*FArguments));
    }
    if (FCmdParams->SelfUpdate())
      FinishSelfUpdate();
    else
      RunLoop();
  } catch (const Exception &e) {
    TMessageDlg::ShowError_Ok(e.Message(), kStarterErrorCode);
  }
  FCmdParams.reset();
  FConfig.reset();
}

std::string TStartMain::ProgramFile() const {
  return FArguments && !FArguments->empty() ? (*FArguments)[0] : std::string();
}

std::string TStartMain::RelaunchParameters(const std::string &prefix) const {
  return AsOneArgument(prefix + FCmdParams->OriginalParamLine());
}

void TStartMain::RunLoop() {
  // Left over from a finished self-update; the copy that just relaunched us
  // may still be ending.
  const std::string ownPending = ToPendingName(ProgramFile());
  if (platform::FileExists(ownPending)) {
    WaitForGuardRelease(path::FileName(ownPending), kStarterHandOverWaitMs);
    DeleteFileWithRetry(ownPending, 3);
  }
  int runs = 0;
  do {
    const uint32_t code = RunLoader(FCmdParams->Hauler(), FCmdParams->Url(), FCmdParams->ConfigFile());
    ++runs;
    FExitCode = code;
    if (code == 0) {
      StartApplication();
    } else if (code == 1) {
      break;
    } else if (code == 9) {
      ReplaceLoader();
      if (StartNewStarter()) FExitCode = 0;
    }
    if (FExitCode != 0 && runs >= kMaxLoaderRuns)
      throw Exception("更新を完了できませんでした。" + path::FileName(path::FromDocument(FCmdParams->Hauler())) +
                      " を " + std::to_string(runs) + " 回実行しましたが、最後の終了コードは " +
                      std::to_string(code) + " でした。");
  } while (FExitCode != 0);
}

uint32_t TStartMain::RunLoader(const std::string &loader, const std::string &url, const std::string &config) {
  // Joined as they are: an empty substitution list leaves a trailing blank.
  const std::string parameters = url + " " + config + " " + FCmdParams->Replace();
  const std::string program = path::Join(FCmdParams->MyFolder(), path::FromDocument(loader));
  return ExecuteFile(program, parameters, true);
}

void TStartMain::StartApplication() {
  TDownloaderConfig &config = GetConfig();
  const std::string program = path::Join(config.GetAppFolder(), config.GetAppExePath());
  const std::string parameters = FCmdParams->AppArgs() + " " + config.GetAppParams();
  // A missing program starts nothing; so does an empty StartApp, which
  // would name the folder.
  if (!platform::FileExists(program)) return;
  // Downloaded on its own, the program carries no permission to run (Linux).
  Programs().MakeExecutable(program);
  ExecuteFile(program, parameters, false);
}

TDownloaderConfig &TStartMain::GetConfig() {
  if (!FConfig)
    FConfig = std::make_unique<TDownloaderConfig>(
        path::Join(GetUserTempFolder(), path::FromDocument(FCmdParams->ConfigFile())), FCmdParams->Replace());
  return *FConfig;
}

void TStartMain::ReplaceLoader() {
  const std::string target =
      path::Join(FCmdParams->MyFolder(), path::FileName(path::FromDocument(FCmdParams->Hauler())));
  const std::string pending = ToPendingName(target);
  if (!platform::FileExists(pending)) return;
  MoveFileWithRetry(pending, target);
  Programs().MakeExecutable(target);
}

bool TStartMain::StartNewStarter() {
  const std::string name = StarterPendingName(path::FileName(ToPendingName(ProgramFile())));
  const std::string pending = path::Join(FCmdParams->MyFolder(), name);
  if (!platform::FileExists(pending)) return false;
  Programs().MakeExecutable(pending);
  ExecuteFile(pending, RelaunchParameters(kSelfUpdatePrefix), false);
  return true;
}

void TStartMain::FinishSelfUpdate() {
  const std::string own = ProgramFile();
  const std::string target = FromPendingName(own);
  // Only a pending copy replaces a program: a starter under its own name
  // would delete itself.
  if (path::FileName(target) == path::FileName(own))
    throw Exception("Invalid Argument Error.");
  // The old starter ends right after starting us. Until it has, its guard
  // would turn the relaunched starter away as a second copy (and, on
  // Windows, its program file cannot be replaced).
  if (!WaitForGuardRelease(path::FileName(target), kStarterHandOverWaitMs))
    throw Exception(path::FileName(target) + " が終了しないため、新しい版に置き換えられませんでした。");
  CopyFileWithRetry(own, target);
  Programs().MakeExecutable(target);
  platform::Pause(kSelfUpdatePauseMs);
  ExecuteFile(target, RelaunchParameters(kRelaunchPrefix), false);
}
