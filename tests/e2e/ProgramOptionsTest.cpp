// What a user tries first with the built programs: --help and --version print
// to standard output (the Windows GUI programs too, when it is redirected)
// and end with 0; an error box that cannot be shown, for want of a desktop,
// leaves its text on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/HostPaths.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

bool Windows() { return !platform::ProgramFileSuffix().empty(); }
std::string Program(const std::string &stem) {
  return PathUtf8(testenv::BinDir() / ((Windows() ? std::string(1, static_cast<char>(stem[0] - 'a' + 'A')) + stem.substr(1)
                                                  : stem) +
                                       platform::ProgramFileSuffix()));
}
std::string Name(const std::string &stem) { return PathUtf8(Utf8Path(Program(stem)).filename()); }

TEST(ProgramOptions, VersionPrintsTheProjectVersionAndEndsWith0) {
  for (const char *stem : {"haulgate", "haulkit"}) {
    const auto r = RunProcess(Program(stem), {"--version"}, {{"HAULO_UNATTENDED", "1"}});
    EXPECT_EQ(r.exitCode, 0) << stem << r.err;
    EXPECT_EQ(r.out, Name(stem) + " (Haulo) " + HAULO_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramOptions, HelpDescribesTheCommandLineAndEndsWith0) {
  struct Case {
    const char *stem;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"haulgate",
       {"Usage: " + Name("haulgate") + " \"SCHEME:?url=BASE&loader=DOWNLOADER&config=DOCUMENT", "--register ",
        "--unregister", "--register-file=FILE", "--scheme=NAME", "default: haulo", "replace=LIST", "appargs=ARGS",
        "--version", "7002"}},
      {"haulkit",
       {"Usage: " + Name("haulkit") + " BASE DOCUMENT [SUBSTITUTIONS]", "Exit codes: 0", "9 new copies",
        "HAULO_UNATTENDED=1", "--version"}},
  };
  for (const Case &c : cases) {
    const auto r = RunProcess(Program(c.stem), {"--help"}, {{"HAULO_UNATTENDED", "1"}});
    EXPECT_EQ(r.exitCode, 0) << c.stem << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string &text : c.mentions) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

TEST(ProgramOptions, TheDownloaderTakesAnOptionOnlyAlone) {
  // The starter always passes a base address and a document: a link whose
  // url is "--help" must not end the run with 0 (the starter would start the
  // application on the last document); it is a wrong base address.
  const auto r = RunProcess(Program("haulkit"), {"--help", "app.xml", ""}, {{"HAULO_UNATTENDED", "1"}});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.out.find("Usage: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[Haulo] エラーコード："), std::string::npos) << r.err;
}

TEST(ProgramOptions, AnErrorBoxWithNoDesktopToShowItOnWritesItsTextToStandardError) {
  // Not unattended, and no display: Windows (under Wine, with no display to
  // draw on) cannot show the box; on Linux the programs fall back to
  // unattended mode themselves.
  const std::string link = "haulo:?url=http://127.0.0.1:9/";
  ProcessResult r;
  if (RunningUnderWine()) {
    // A Windows program that this one starts is given the prefix's display
    // whatever its environment says; started from Linux with a display that
    // does not exist, it has none.
    r = RunProcess(ShellProgram(),
                   {"-c", "exec env -u HAULO_UNATTENDED -u WAYLAND_DISPLAY DISPLAY=:9999 wine \"$0\" \"$1\"",
                    UnixPathOf(Utf8Path(Program("haulgate"))), link});
  } else {
    Environment env;
    env.unset = {"HAULO_UNATTENDED", "DISPLAY", "WAYLAND_DISPLAY"};
    r = RunProcess(Program("haulgate"), {link}, env);
  }
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Invalid Argument Error.\n\n[Haulo] エラーコード：7002\n");
}

} // namespace
