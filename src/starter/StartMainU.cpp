#include "starter/StartMainU.h"

#include <utility>

#include "Utils/Util.FileOpsU.h"
#include "Utils/Util.MessageDlgU.h"
#include "base/CommandLineSplit.h"
#include "base/Path.h"
#include "base/ServerAddress.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/Waits.h"
#include "starter/LinkPolicy.h"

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

// A pending copy is run (or put in place) only when the user's own programs
// can have left it there.
void CheckPendingCopy(const std::string &pending) {
  const std::string reason = platform::UntrustedProgramReason(pending);
  if (!reason.empty())
    throw Exception(path::FileName(pending) + " は、このユーザーのプログラムが置いた新しい版とは認められないため使いません (" +
                    reason + "): " + pending);
}

uint32_t WaitFor(const std::unique_ptr<platform::TStartedProgram> &program, bool wait) {
  if (!program || !wait) return 0;
  while (!program->WaitForEnd(kExecuteWaitRoundMs)) TLayer<platform::TWaitLayer>::Current().ProcessMessages();
  uint32_t code = 0;
  return program->ExitCode(code) ? code : 0;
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
  return WaitFor(Programs().Start(file, parameters), wait);
}

uint32_t ExecuteChild(const std::string &file, const std::string &parameters,
                      const platform::TEnvironmentChanges &environment, bool wait) {
  return WaitFor(Programs().StartChild(file, parameters, environment), wait);
}

std::string EscapedParamText(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '\\') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

TStartMain::TStartMain(std::vector<std::string> args) : FArguments(ReadStartArguments(args)) {}

TStartMain::TStartMain(TStartArguments start) : FArguments(std::move(start)) {}

TStartMain::~TStartMain() {
  FCmdParams.reset();
  FConfig.reset();
}

void TStartMain::Start() {
  try {
    // A malformed escape in the argument is reported like every other
    // failure: in the error box, before anything is started.
    if (FArguments.OldLayout)
      throw Exception("このリンクの登録は古い版のもので、リンクの中の \" で登録の内容を書き換えられるため使えません。"
                      "--register (または --register-file=) をもう一度実行して、リンクを登録し直してください。");
    if (FArguments.ExtraArguments) throw Exception("Invalid Argument Error.");
    FCmdParams = std::make_unique<TStartCmdParams>(std::vector<std::string>{FArguments.Program, FArguments.Argument});
    if (FCmdParams->Hauler().empty() || FCmdParams->ConfigFile().empty() || FCmdParams->Url().empty())
      throw Exception("Invalid Argument Error.");
    FUrl = FArguments.FromLink ? CheckLinkStart() : FCmdParams->Url();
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

std::string TStartMain::CheckLinkStart() const {
  // Any web page may give a link any values: one started by a link runs
  // only a downloader in the starter's folder, keeps the document copy in
  // the temporary folder, updates only from the servers its registration
  // allows, and replaces only the texts the registration names.
  CheckLinkLoader(FCmdParams->Hauler());
  CheckLinkConfig(FCmdParams->ConfigFile());
  const std::string url = CheckLinkServer(FCmdParams->Url(), FArguments.AllowedServers, FArguments.AllowAny);
  CheckLinkReplace(FCmdParams->Replace(), FArguments.AllowedReplaceKeys);
  return url;
}

platform::TEnvironmentChanges TStartMain::LoaderEnvironment() const {
  // A link's redirects stay on the allowed servers; a shortcut's (and a
  // registration's that allows any server) go where they lead.
  if (!FArguments.FromLink || FArguments.AllowAny) return {{address::kRedirectAllowVariable, std::nullopt}};
  std::string servers;
  for (const std::string &server : FArguments.AllowedServers) servers += address::Normalise(server) + "\n";
  return {{address::kRedirectAllowVariable, servers}};
}

std::string TStartMain::ProgramFile() const { return FArguments.Program; }

std::string TStartMain::RelaunchParameters(const std::string &prefix) const {
  // A link start hands its registration's arguments and the marker on, so
  // that the next starter holds the link to the same rules.
  std::vector<std::string> args;
  if (FArguments.FromLink) {
    args = FArguments.Options;
    args.push_back(kLinkMarker);
  }
  args.push_back(EscapedParamText(prefix + FCmdParams->OriginalParamLine()));
  return JoinCommandLine(args);
}

void TStartMain::RunLoop() {
  // Left over from a finished self-update; the copy that just relaunched us
  // may still be ending. A copy the user's programs cannot have left is no
  // left-over of ours: it stays (and is refused should it be about to run).
  const std::string ownPending = ToPendingName(ProgramFile());
  if (platform::FileExists(ownPending) && platform::UntrustedProgramReason(ownPending).empty()) {
    WaitForGuardRelease(path::FileName(ownPending), kStarterHandOverWaitMs);
    DeleteFileWithRetry(ownPending, 3);
  }
  int runs = 0;
  do {
    const uint32_t code = RunLoader(FCmdParams->Hauler(), FUrl, FCmdParams->ConfigFile());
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
  // Each value reaches the downloader as one argument, whatever it holds (an
  // empty substitution list as an empty one).
  const std::string parameters = JoinCommandLine({url, config, FCmdParams->Replace()});
  const std::string program = path::Join(FCmdParams->MyFolder(), path::FromDocument(loader));
  return ExecuteChild(program, parameters, LoaderEnvironment(), true);
}

void TStartMain::StartApplication() {
  TDownloaderConfig &config = GetConfig();
  const std::string program = path::Join(config.GetAppFolder(), config.GetAppExePath());
  // The link's arguments in front, each whole, so that none of them (an
  // unclosed double quote, say) changes how the document's StartAppParams,
  // which follow as the administrator wrote them, are read.
  const std::string parameters = JoinCommandLine(SplitCommandLine(FCmdParams->AppArgs())) + " " + config.GetAppParams();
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
  CheckPendingCopy(pending);
  MoveFileWithRetry(pending, target);
  Programs().MakeExecutable(target);
}

bool TStartMain::StartNewStarter() {
  const std::string name = StarterPendingName(path::FileName(ToPendingName(ProgramFile())));
  const std::string pending = path::Join(FCmdParams->MyFolder(), name);
  if (!platform::FileExists(pending)) return false;
  CheckPendingCopy(pending);
  Programs().MakeExecutable(pending);
  ExecuteChild(pending, RelaunchParameters(kSelfUpdatePrefix), {}, false);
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
  ExecuteChild(target, RelaunchParameters(kRelaunchPrefix), {}, false);
}
