/*
 * Turns a haulpub command line into one of six jobs and the outcome into an exit code. RunCommand
 * answers help and version itself, then has Arguments sort the remaining words and passes that
 * object to the command's function. Each of these functions takes the options it knows, asks
 * Leftovers for what is wrong, and starts work only when the error list is empty. Results are
 * printed to Out and errors to Err, and errors thrown during the work are caught in RunCommand
 * alone.
 */
#include "publish/Command.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "base/Path.h"
#include "base/SysUtils.h"
#include "platform/FileSystem.h"
#include "publish/Description.h"
#include "publish/DocumentCheck.h"
#include "publish/DryRun.h"
#include "publish/Publisher.h"
#include "publish/Signing.h"
#include "publish/Verifier.h"

namespace publish {

namespace {

// Printed as it stands after the version line that HelpText puts before it. In a raw string each
// blank and line break reaches the user, and a closing parenthesis directly followed by a double
// quote would end the text. Options and defaults are stated here by hand and read by the Take
// calls further down, so changing one means altering both places.
const char *const kHelpBody = R"(Writes, checks and tries out the release folder of an application that
Haulkit keeps up to date: the folder a web server serves as the application's
base address.

Usage:
  haulpub publish DESCRIPTION --app FOLDER --out FOLDER
                  [--sign NAME.key [--expires YYYY-MM-DD]]
  haulpub check DOCUMENT [--replace LIST] [--variables NAMES]
  haulpub verify FOLDER [--document NAME] [--replace LIST] [--variables NAMES]
                 [--key NAME.pub]
  haulpub dry-run FOLDER [--installed FOLDER] [--programs FOLDER]
                  [--times exact|newer] [--document NAME] [--replace LIST]
  haulpub keygen NAME
  haulpub sign DOCUMENT --key NAME.key [--expires YYYY-MM-DD]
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
  --sign NAME.key     signs the document: the release gets the statement
                      DOCUMENT.sig, its serial one more than the previous
                      release's (see sign). A signed release is replaced
                      only by a signed one
  --expires DATE      the statement is refused after this day (UTC)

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
  A statement DOCUMENT.sig beside the document is checked too: its form, the
  document's name and SHA-256, its expiry.
  --key NAME.pub      the statement must be there and be signed by this key
                      (a file of one key a line, as trusted.pub)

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

keygen NAME
  Writes a publisher's key pair for signed releases (ECDSA P-256): NAME.key,
  the private key (readable by its owner alone; keep it off the web server),
  and NAME.pub, the public key as one line for trusted.pub beside Haulkit.
  Refuses to replace either file.

sign DOCUMENT
  Writes DOCUMENT.sig beside the document: a statement of the document's
  file name and SHA-256, a serial one more than that of the DOCUMENT.sig
  already there (1 when none), the signing time, the expiry and the key's
  id, signed with the key. A downloader with trusted.pub beside it uses a
  document only with a statement signed by one of its keys, and never one
  whose serial is lower than the last it accepted. docs/SIGNING.md.
  --key NAME.key      the private key (from keygen)
  --expires DATE      the last day (UTC) on which the statement is accepted:
                      a server that keeps serving an old release stops
                      being believed then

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

// Sorts a command's words into positional ones and options without knowing which options exist.
// The command claims its own through Take, which removes them, so what remains in FOptions
// afterwards is unknown to it. Errors of form are collected rather than thrown, which lets
// Leftovers return them together with the others.
class Arguments {
public:
  Arguments(const std::vector<std::string> &args, size_t first) {
    for (size_t i = first; i < args.size(); ++i) {
      const std::string &a = args[i];
      // A lone "--" and words with a single dash count as positional, so "-x" shows up as a
      // surplus argument, not as an unknown option.
      if (a.rfind("--", 0) != 0 || a.size() == 2) {
        FPositional.push_back(a);
        continue;
      }
      // The first "=" divides: `--replace=a=b;c=d` stores "a=b;c=d" under "--replace", and
      // `--document=` stores an empty value.
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        Put(a.substr(0, eq), a.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        // The next word is the value whatever it looks like, even when it begins with "--"; the
        // increment keeps the loop from reading it again.
        Put(a, args[++i]);
      } else {
        // The option is not stored, so Take returns nothing for it: `publish d.txt --out rel
        // --app` reports both that --app needs a value and that publish needs --app.
        FErrors.push_back(a + " needs a value");
      }
    }
  }
  // The option's value, once; an error when given twice.
  std::optional<std::string> Take(const std::string &name) {
    // nullopt means the option was not given, an empty string that it was given without text.
    // Erasing is what marks an option as known, so a second Take of the same name finds nothing.
    const auto found = FOptions.find(name);
    if (found == FOptions.end()) return std::nullopt;
    std::string value = found->second;
    FOptions.erase(found);
    return value;
  }
  // Errors for what the command does not know, to be asked after every Take.
  std::vector<std::string> Leftovers(size_t positional, const char *usage) {
    // Errors of form come first, in command-line order, then unknown options in the map's sorted
    // order, then the wrong number of arguments.
    std::vector<std::string> errors = FErrors;
    for (const auto &[name, value] : FOptions) errors.push_back("unknown option " + name);
    // An empty result guarantees the caller exactly `positional` words, which is why the commands
    // read Positional()[0] only after finding no errors.
    if (FPositional.size() != positional)
      errors.push_back(std::string("expects ") + (positional == 1 ? "one" : "no") + " argument besides its options: " +
                       usage);
    return errors;
  }
  const std::vector<std::string> &Positional() const { return FPositional; }

private:
  void Put(const std::string &name, const std::string &value) {
    // emplace keeps the first value when the name is there already; the recorded error makes the
    // command stop before that value is used.
    if (!FOptions.emplace(name, value).second) FErrors.push_back(name + " is given twice");
  }
  std::vector<std::string> FPositional;
  std::map<std::string, std::string> FOptions;
  std::vector<std::string> FErrors;
};

// Returns the code so that a caller can end with `return Usage(...)`. The text goes to Err, which
// keeps Out for results.
int Usage(const CommandOutput &out, const std::vector<std::string> &errors) {
  for (const std::string &e : errors) out.Err("haulpub: " + e + "\n");
  out.Err("haulpub: see haulpub --help\n");
  return kExitUsage;
}

void Lines(const CommandOutput &out, const std::vector<std::string> &lines, const char *prefix = "") {
  for (const std::string &line : lines) out.Out(prefix + line + "\n");
}

// publish --sign: the key read before anything is written, the statement
// written into the new release folder with the serial of the previous
// release's statement plus one. Without --sign, a signed release is not
// replaced: its serial would be lost with its statement, and the next
// signed release would begin again at 1, below what workstations hold.
class SignedPublish {
public:
  // Runs before PublishRelease, so that a refusal thrown here comes before any release is built.
  // `out` matters only without a key, where it locates the previous release's statement.
  SignedPublish(const std::optional<std::string> &keyFile, const std::optional<std::string> &expires,
                const std::string &out)
      : FNow(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) {
    if (keyFile) {
      // One clock reading serves the expiry here and the signing later in Hook, however long the
      // building of the release takes in between.
      FExpiry = ExpiryOption(expires.value_or(""), FNow);
      FKey = ReadPrivateKeyFile(*keyFile);
      FSigning = true;
    } else {
      // The name is asked of the release folder, not of the description, which may call the next
      // document differently. With app.xml there, the file looked for is app.xml.sig.
      const std::string previous = path::Join(out, ReleaseDocumentName(out)) + std::string(signing::kStatementSuffix);
      if (platform::FileExists(previous))
        throw EPublishError({previous + ": the release in " + out +
                             " is signed; publish the next one with --sign NAME.key. Without a statement "
                             "workstations that trust keys refuse it (error 6010), and the serial that the next "
                             "signed release must exceed would be lost. Remove this file first only to stop "
                             "signing for good"});
    }
  }
  // The returned function captures `this`, so the object must stay where it is until
  // PublishRelease has returned; in Publish both are locals of one scope. Without a key the
  // function is still set, but writes nothing and returns no lines.
  std::function<std::vector<std::string>(const std::string &, const std::string &, const std::string &)> Hook() {
    return [this](const std::string &fresh, const std::string &out, const std::string &document) {
      if (!FSigning) return std::vector<std::string>();
      const std::string suffix(signing::kStatementSuffix);
      // The paths are the document to sign, the previous statement, from which the serial goes on,
      // and the new statement. With fresh `rel.new`, out `rel` and document `app.xml` they are
      // rel.new/app.xml, rel/app.xml.sig and rel.new/app.xml.sig. The previous release must
      // therefore still be in its place when this runs, or its serial could not be read.
      return std::vector<std::string>{WriteStatement(path::Join(fresh, document), path::Join(out, document) + suffix,
                                                     path::Join(fresh, document) + suffix, FKey, FExpiry, FNow)};
    };
  }
private:
  signing::Seconds FNow;
  std::optional<signing::Seconds> FExpiry;
  signing::PrivateKey FKey;
  // While false, FKey and FExpiry keep their defaults and are not read.
  bool FSigning = false;
};

// Gathers the usage errors before reporting, so a command with neither folder gets both messages
// at once. Failure of the work is known by exceptions alone: a report that comes back counts as
// done, and its notes leave the exit code at kExitOk.
int Publish(Arguments &a, const std::string &version, const CommandOutput &out) {
  const auto app = a.Take("--app"), dest = a.Take("--out");
  const auto keyFile = a.Take("--sign"), expires = a.Take("--expires");
  std::vector<std::string> errors = a.Leftovers(1, "haulpub publish DESCRIPTION --app FOLDER --out FOLDER");
  if (!app) errors.push_back("publish needs --app FOLDER, the application folder");
  if (!dest) errors.push_back("publish needs --out FOLDER, the release folder");
  if (expires && !keyFile) errors.push_back("--expires goes with --sign NAME.key");
  if (!errors.empty()) return Usage(out, errors);
  // The values go to the fields by position: description, application folder, release folder,
  // version and an empty hook that is set below. Both folders are strings, so exchanging them
  // would still compile.
  PublishOptions options{a.Positional()[0], *app, *dest, version, {}};
  SignedPublish signing(keyFile, expires, *dest);
  options.BeforeCheck = signing.Hook();
  const PublishReport report = PublishRelease(options);
  Lines(out, report.Lines);
  Lines(out, report.Notes, "note: ");
  return kExitOk;
}

int KeyGen(Arguments &a, const CommandOutput &out) {
  const std::vector<std::string> errors = a.Leftovers(1, "haulpub keygen NAME");
  if (!errors.empty()) return Usage(out, errors);
  Lines(out, GenerateKeyFiles(a.Positional()[0]));
  return kExitOk;
}

// Signs a document outside a publish run. The document, the expiry and the key are dealt with in
// that order before WriteStatement, so an error thrown by one of them leaves an existing statement
// as it was.
int Sign(Arguments &a, const CommandOutput &out) {
  const auto keyFile = a.Take("--key"), expires = a.Take("--expires");
  std::vector<std::string> errors =
      a.Leftovers(1, "haulpub sign DOCUMENT --key NAME.key [--expires YYYY-MM-DD]");
  if (!keyFile) errors.push_back("sign needs --key NAME.key, the private key");
  if (!errors.empty()) return Usage(out, errors);
  const std::string document = a.Positional()[0];
  if (!platform::FileExists(document)) throw EPublishError({document + ": no such document"});
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::optional<signing::Seconds> expiry = ExpiryOption(expires.value_or(""), now);
  const signing::PrivateKey key = ReadPrivateKeyFile(*keyFile);
  // One path serves as previous and as new statement: for app.xml the serial goes on from
  // app.xml.sig, and the result is written to that same file. Publishing passes two different
  // folders instead.
  const std::string statement = document + std::string(signing::kStatementSuffix);
  out.Out(WriteStatement(document, statement, statement, key, expiry, now) + "\n");
  return kExitOk;
}

// "no problem", or "2 problems, 1 warning".
std::string Counted(size_t problems, size_t warnings) {
  if (problems == 0 && warnings == 0) return "no problem";
  std::string text;
  if (problems > 0) text = std::to_string(problems) + (problems == 1 ? " problem" : " problems");
  // The comma depends on the text so far: (0, 1) gives "1 warning", (1, 2) gives "1 problem, 2
  // warnings".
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
  // Warnings weigh as much as errors here: one finding of either kind gives kExitFailed, so a
  // script that calls check stops on both.
  return r.Findings.empty() ? kExitOk : kExitFailed;
}

// An option left out and one given empty, as in `--key=`, reach VerifyRelease alike, as empty
// text. The folder is filled in last because Positional()[0] exists only once Leftovers has found
// one argument.
int Verify(Arguments &a, const CommandOutput &out) {
  VerifyOptions o;
  o.Document = a.Take("--document").value_or("");
  o.Replace = a.Take("--replace").value_or("");
  o.Variables = SplitNameList(a.Take("--variables").value_or(""));
  o.KeyFile = a.Take("--key").value_or("");
  const std::vector<std::string> errors =
      a.Leftovers(1, "haulpub verify FOLDER [--document NAME] [--replace LIST] [--variables NAMES] [--key NAME.pub]");
  if (!errors.empty()) return Usage(out, errors);
  o.Folder = a.Positional()[0];
  const VerifyResult r = VerifyRelease(o);
  Lines(out, r.Problems);
  Lines(out, r.Warnings);
  Lines(out, r.Notes, "note: ");
  const std::string counted = std::to_string(r.Files) + (r.Files == 1 ? " file" : " files") + ", " +
                              std::to_string(r.Archives) + (r.Archives == 1 ? " archive" : " archives");
  out.Out("verified " + o.Folder + ": " + counted + ", " + Counted(r.Problems.size(), r.Warnings.size()) + "\n");
  // Problems and warnings both fail the run; notes, such as those on files that no entry names, do
  // not.
  return r.Problems.empty() && r.Warnings.empty() ? kExitOk : kExitFailed;
}

// The exit code tells that a plan was made, not what is in it: pending downloads or a StartApp
// that would still be missing appear in the printed lines alone. --variables is not taken here, so
// it is reported as an unknown option.
int DryRun(Arguments &a, const CommandOutput &out) {
  DryRunOptions o;
  o.Document = a.Take("--document").value_or("");
  o.Replace = a.Take("--replace").value_or("");
  o.Installed = a.Take("--installed").value_or("");
  o.Programs = a.Take("--programs").value_or("");
  const std::string times = a.Take("--times").value_or("exact");
  std::vector<std::string> errors = a.Leftovers(
      1, "haulpub dry-run FOLDER [--installed FOLDER] [--programs FOLDER] [--times exact|newer]");
  // The comparison regards case, so "Exact" is refused. ExactTimes below is a plain yes or no, and
  // without this test a mistyped word would silently count as newer.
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

// `args` begins with the command itself, without the program's name. Exceptions other than
// EPublishError and Exception pass through to the caller.
int RunCommand(const std::vector<std::string> &args, const std::string &version, const CommandOutput &output) {
  if (args.empty()) return Usage(output, {"no command given: publish, check, verify, dry-run, keygen or sign"});
  const std::string &command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    output.Out(HelpText(version));
    return kExitOk;
  }
  if (command == "--version") {
    output.Out("haulpub " + version + "\n");
    return kExitOk;
  }
  // Looked for before parsing, because Arguments would take --help for an option that needs a
  // value. It wins wherever it stands, even in the place of an option's value or after an unknown
  // command.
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
    if (command == "keygen") return KeyGen(a, output);
    if (command == "sign") return Sign(a, output);
  } catch (const EPublishError &e) {
    // An EPublishError can carry several lines, and each is printed as an error of its own; other
    // exceptions give a single message.
    for (const std::string &line : e.Lines()) output.Err("error: " + line + "\n");
    return kExitFailed;
  } catch (const Exception &e) {
    output.Err("error: " + e.Message() + "\n");
    return kExitFailed;
  }
  // Reached when no name matched. Errors that Arguments collected are not shown in this case, as
  // no command asked for them.
  return Usage(output, {"unknown command " + command + ": publish, check, verify, dry-run, keygen or sign"});
}

} // namespace publish
