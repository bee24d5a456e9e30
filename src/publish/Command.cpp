#include "publish/Command.h"

#include <map>
#include <optional>

#include "base/SysUtils.h"
#include "publish/Description.h"
#include "publish/DocumentCheck.h"
#include "publish/DryRun.h"
#include "publish/Publisher.h"
#include "publish/Verifier.h"

namespace publish {

namespace {

const char *const kHelpBody = R"(Writes, checks and tries out the release folder of an application that
Haulkit keeps up to date: the folder a web server serves as the application's
base address.

Usage:
  haulpub publish DESCRIPTION --app FOLDER --out FOLDER
  haulpub check DOCUMENT [--replace LIST] [--variables NAMES]
  haulpub verify FOLDER [--document NAME] [--replace LIST] [--variables NAMES]
  haulpub dry-run FOLDER [--installed FOLDER] [--programs FOLDER]
                  [--times exact|newer] [--document NAME] [--replace LIST]
  haulpub --help
  haulpub --version

publish DESCRIPTION
  Writes the release folder from the application folder as the description
  file says: the files, the ZIP archives with their version stamps, the
  self-update archives, the splash picture, the configuration document with
  every Hash (Base64 of SHA-256) and AppSize, and the folder's record
  ".haulpub". The release is built in a new folder beside the release folder,
  verified, and then put in its place in one step: a failed run leaves the
  previous release as it was. Files whose bytes did not change keep their
  time, so workstations that have them are answered "not modified".
  --app FOLDER        the application folder: the files as they lie below
                      AppFolder on a workstation
  --out FOLDER        the release folder: new, empty, or written by haulpub
                      before (it is replaced as a whole)

check DOCUMENT
  Points out, one line each with its line in the document, what the
  downloader accepts without a word but is almost always a mistake: an
  element or setting it does not know or that differs only in letter case
  (<File>, <Url>, Appfolder), a missing StartApp, AppSize, AppFolder or
  WorkFolder, a placeholder or environment reference that stays as written
  (%ZOVprg%, a reference in a value that is taken as written), a missing
  Hash or one that can never match (not 44 Base64 characters of a SHA-256
  digest, blanks around it), UpdateOnly, UnzipMode or VerUpdate texts it does
  not know (VerUpdate counts only in lower case), a LocalPath that leaves
  AppFolder, a relative CheckFile, a splash picture it cannot show. Exit code
  1 when there is any line. Environment references are expanded on the
  workstations, not here: one to a variable that Windows defines in every
  session (APPDATA, LOCALAPPDATA, USERNAME, ...) passes, any other is a
  warning unless --variables names it.
  --replace LIST      the substitution list "from=to;..." the starter passes,
                      applied to the document's values as the downloader does
  --variables NAMES   environment variables every workstation defines besides
                      Windows' own, separated by commas ("SITE,DEPT")

verify FOLDER
  Checks a release folder: the document passes check and reads with the
  downloader's own reader, every URL names a file of the folder, every Hash
  and AppSize match
  the files, every archive reads whole (and carries its version stamp where
  the document checks versions), every self-update archive holds its program,
  and the splash picture is there. One line per problem; exit code 1 when
  there is any. Files that no entry names are noted.
  --document NAME     the document's file name (default: the one the folder's
                      record names, else app.xml)
  --replace LIST, --variables NAMES   as for check

dry-run FOLDER
  Prints what the downloader would do against an installed application,
  changing nothing: the files it fetches (new, or changed by time, size or
  hash) and keeps, the archives that expand under their version checks, the
  self-update, and whether StartApp would still be missing afterwards.
  --installed FOLDER  the application folder of the workstation (default: the
                      document's AppFolder as this machine resolves it)
  --programs FOLDER   the folder of the installed Haulkit and Haulgate, to
                      judge the self-update list (not judged without it)
  --times exact|newer how the web server answers a conditional request:
                      exact (nginx's default): "not modified" only for the
                      file's own time; newer (Apache, IIS): also for any later
                      time. Default exact.
  --document NAME, --replace LIST   as for verify

The description file: UTF-8 text, "Key = Value" lines in sections; keys and
section names without regard to case; a line that begins with "#" or ";" is
a comment. Paths of the application folder use "/" or "\".

  [Application]
  Document = app.xml           the document's file name (default app.xml)
  StartApp = Sample.exe        what the starter starts, below AppFolder (needed)
  StartAppParams = /fast       its arguments
  AppFolder = %ZOVPRG%\Sample  the application folder on a workstation (needed)
  WorkFolder = %ZOVPRG%\Sample\Work
                               download copies and new programs (needed)
  ShowSplash = OnUpdate        Always, OnUpdate or Never
  ErrorRetry = 3               attempts per download
  Splash = splash.bmp          the splash picture (relative to the description)

  [Archive Sample.zip]         an archive by its local path below AppFolder;
                               it expands into the folder it lies in
  Include = Sample.exe         a file, a folder (all files below it) or a
  Include = lib/**             pattern: "*" and "?" in a name, "**" for any
  Exclude = lib/*.pdb          number of folders; Exclude takes files out
  Version = 2019年04月版B      the release version, long (2019年04月版B) or
                               short (第98.04版A) form; written as Sample.VER
  Check = %ZOVSYS%\Sample.ini | INFO | Version | update
                               expand only when newer than the version kept
                               there; "update" records it afterwards, "keep"
                               does not. Section INFO and key Version unless
                               given.
  UpdateOnly = true            fetch only when the server's copy is newer
                               (default true)
  URL = bin/Sample.zip         its path in the release folder (default: its
                               local path)
  Compression = deflate        deflate (the default) or store

  [File doc/readme.txt]        one file as it is; UpdateOnly and URL as above
  [Files]                      every file the Include lines take that no
  Include = **                 archive or [File] section took

  [SelfUpdate]
  Program = ../build/Haulkit.exe    a new build, relative to the description;
  Program = ../build/Haulgate.exe   published as selfupdate/Haulkit.zip, ...

Exit codes: 0 done and no problem; 1 problems found or the work failed, each
on a line of its own; 2 a wrong command line.
)";

class Arguments {
public:
  Arguments(const std::vector<std::string> &args, size_t first) {
    for (size_t i = first; i < args.size(); ++i) {
      const std::string &a = args[i];
      if (a.rfind("--", 0) != 0 || a.size() == 2) {
        FPositional.push_back(a);
        continue;
      }
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        Put(a.substr(0, eq), a.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        Put(a, args[++i]);
      } else {
        FErrors.push_back(a + " needs a value");
      }
    }
  }
  // The option's value, once; an error when given twice.
  std::optional<std::string> Take(const std::string &name) {
    const auto found = FOptions.find(name);
    if (found == FOptions.end()) return std::nullopt;
    std::string value = found->second;
    FOptions.erase(found);
    return value;
  }
  // Errors for what the command does not know, to be asked after every Take.
  std::vector<std::string> Leftovers(size_t positional, const char *usage) {
    std::vector<std::string> errors = FErrors;
    for (const auto &[name, value] : FOptions) errors.push_back("unknown option " + name);
    if (FPositional.size() != positional)
      errors.push_back(std::string("expects ") + (positional == 1 ? "one" : "no") + " argument besides its options: " +
                       usage);
    return errors;
  }
  const std::vector<std::string> &Positional() const { return FPositional; }

private:
  void Put(const std::string &name, const std::string &value) {
    if (!FOptions.emplace(name, value).second) FErrors.push_back(name + " is given twice");
  }
  std::vector<std::string> FPositional;
  std::map<std::string, std::string> FOptions;
  std::vector<std::string> FErrors;
};

int Usage(const CommandOutput &out, const std::vector<std::string> &errors) {
  for (const std::string &e : errors) out.Err("haulpub: " + e + "\n");
  out.Err("haulpub: see haulpub --help\n");
  return kExitUsage;
}

void Lines(const CommandOutput &out, const std::vector<std::string> &lines, const char *prefix = "") {
  for (const std::string &line : lines) out.Out(prefix + line + "\n");
}

int Publish(Arguments &a, const std::string &version, const CommandOutput &out) {
  const auto app = a.Take("--app"), dest = a.Take("--out");
  std::vector<std::string> errors = a.Leftovers(1, "haulpub publish DESCRIPTION --app FOLDER --out FOLDER");
  if (!app) errors.push_back("publish needs --app FOLDER, the application folder");
  if (!dest) errors.push_back("publish needs --out FOLDER, the release folder");
  if (!errors.empty()) return Usage(out, errors);
  const PublishReport report = PublishRelease({a.Positional()[0], *app, *dest, version});
  Lines(out, report.Lines);
  Lines(out, report.Notes, "note: ");
  return kExitOk;
}

// "no problem", or "2 problems, 1 warning".
std::string Counted(size_t problems, size_t warnings) {
  if (problems == 0 && warnings == 0) return "no problem";
  std::string text;
  if (problems > 0) text = std::to_string(problems) + (problems == 1 ? " problem" : " problems");
  if (warnings > 0)
    text += (text.empty() ? "" : ", ") + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  return text;
}

int Check(Arguments &a, const CommandOutput &out) {
  CheckOptions o;
  o.Replace = a.Take("--replace").value_or("");
  o.Variables = SplitNameList(a.Take("--variables").value_or(""));
  const std::vector<std::string> errors =
      a.Leftovers(1, "haulpub check DOCUMENT [--replace LIST] [--variables NAMES]");
  if (!errors.empty()) return Usage(out, errors);
  const std::string document = a.Positional()[0];
  const CheckResult r = CheckDocument(document, o);
  for (const CheckFinding &finding : r.Findings) out.Out(FormatFinding(document, finding) + "\n");
  out.Out("checked " + document + ": " + Counted(r.Errors(), r.Warnings()) + "\n");
  return r.Findings.empty() ? kExitOk : kExitFailed;
}

int Verify(Arguments &a, const CommandOutput &out) {
  VerifyOptions o;
  o.Document = a.Take("--document").value_or("");
  o.Replace = a.Take("--replace").value_or("");
  o.Variables = SplitNameList(a.Take("--variables").value_or(""));
  const std::vector<std::string> errors =
      a.Leftovers(1, "haulpub verify FOLDER [--document NAME] [--replace LIST] [--variables NAMES]");
  if (!errors.empty()) return Usage(out, errors);
  o.Folder = a.Positional()[0];
  const VerifyResult r = VerifyRelease(o);
  Lines(out, r.Problems);
  Lines(out, r.Warnings);
  Lines(out, r.Notes, "note: ");
  const std::string counted = std::to_string(r.Files) + (r.Files == 1 ? " file" : " files") + ", " +
                              std::to_string(r.Archives) + (r.Archives == 1 ? " archive" : " archives");
  out.Out("verified " + o.Folder + ": " + counted + ", " + Counted(r.Problems.size(), r.Warnings.size()) + "\n");
  return r.Problems.empty() && r.Warnings.empty() ? kExitOk : kExitFailed;
}

int DryRun(Arguments &a, const CommandOutput &out) {
  DryRunOptions o;
  o.Document = a.Take("--document").value_or("");
  o.Replace = a.Take("--replace").value_or("");
  o.Installed = a.Take("--installed").value_or("");
  o.Programs = a.Take("--programs").value_or("");
  const std::string times = a.Take("--times").value_or("exact");
  std::vector<std::string> errors = a.Leftovers(
      1, "haulpub dry-run FOLDER [--installed FOLDER] [--programs FOLDER] [--times exact|newer]");
  if (times != "exact" && times != "newer") errors.push_back("--times is exact or newer, not " + times);
  if (!errors.empty()) return Usage(out, errors);
  o.Folder = a.Positional()[0];
  o.ExactTimes = times == "exact";
  const DryRunResult r = PlanClientRun(o);
  Lines(out, r.Lines);
  return kExitOk;
}

} // namespace

std::string HelpText(const std::string &version) { return "haulpub " + version + "\n\n" + kHelpBody; }

int RunCommand(const std::vector<std::string> &args, const std::string &version, const CommandOutput &output) {
  if (args.empty()) return Usage(output, {"no command given: publish, check, verify or dry-run"});
  const std::string &command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    output.Out(HelpText(version));
    return kExitOk;
  }
  if (command == "--version") {
    output.Out("haulpub " + version + "\n");
    return kExitOk;
  }
  for (const std::string &arg : args)
    if (arg == "--help") {
      output.Out(HelpText(version));
      return kExitOk;
    }
  Arguments a(args, 1);
  try {
    if (command == "publish") return Publish(a, version, output);
    if (command == "check") return Check(a, output);
    if (command == "verify") return Verify(a, output);
    if (command == "dry-run") return DryRun(a, output);
  } catch (const EPublishError &e) {
    for (const std::string &line : e.Lines()) output.Err("error: " + line + "\n");
    return kExitFailed;
  } catch (const Exception &e) {
    output.Err("error: " + e.Message() + "\n");
    return kExitFailed;
  }
  return Usage(output, {"unknown command " + command + ": publish, check, verify or dry-run"});
}

} // namespace publish
