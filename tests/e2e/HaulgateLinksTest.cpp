// The starter carries only its own floor: its command line, the
// configuration reader, the file operations, the guard and the message box,
// none of the downloader's transfer, archive or cryptography code. Read from
// the built program files: the names of the code linked in (symbols and
// debug information, which the build keeps) and of the functions imported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "support/TestEnv.h"

namespace {

std::string Program(const std::string &stem) {
  const std::string suffix = platform::ProgramFileSuffix();
  return testenv::ReadFile(testenv::BinDir() /
                           ((suffix.empty() ? stem : std::string(1, static_cast<char>(stem[0] - 'a' + 'A')) +
                                                         stem.substr(1)) +
                            suffix));
}

// Names of what the downloader carries and the starter must not.
const std::vector<std::string> kDownloaderOnly = {
    "TFileDownLoader", "TZipReader",   "TZipExpander", "TAppController", "TSplashWindow",
    "TSHA256",         "TAes256Crypt", "TCrypto",      "TssIniFile",     "inflateInit2_",
};
// Libraries' functions behind them (either target's).
const std::vector<std::string> kDownloaderImports = {
    "curl_easy_perform", "EVP_EncryptInit_ex", "pcre2_compile", "px_proxy_factory_new",
    "WinHttpOpen",       "BCryptOpenAlgorithmProvider",          "CredUIPromptForWindowsCredentialsW",
};
// What the starter is made of, so that finding nothing above means something.
const std::vector<std::string> kStarterParts = {"TStartMain",   "TStartCmdParams",   "TDownloaderConfig",
                                                "TSingleApp",   "TMessageDlg",       "CopyFileWithRetry",
                                                "ExecuteFile",  "IsInstanceMarkerHeld"};

TEST(HaulgateLinks, TheStarterCarriesNoneOfTheDownloadersCode) {
  const std::string starter = Program("haulgate");
  for (const std::string &name : kStarterParts)
    ASSERT_NE(starter.find(name), std::string::npos) << name << ": the program file names none of its own code";
  for (const std::string &name : kDownloaderOnly) EXPECT_EQ(starter.find(name), std::string::npos) << name;
  for (const std::string &name : kDownloaderImports) EXPECT_EQ(starter.find(name), std::string::npos) << name;
}

TEST(HaulgateLinks, TheSameReadingFindsTheDownloadersCodeInTheDownloader) {
  const std::string downloader = Program("haulkit");
  for (const char *name : {"TFileDownLoader", "TZipReader", "TZipExpander", "TAppController", "TSplashWindow",
                           "TSHA256", "inflateInit2_"})
    EXPECT_NE(downloader.find(name), std::string::npos) << name;
  EXPECT_EQ(downloader.find("TStartMain"), std::string::npos);
}

} // namespace
