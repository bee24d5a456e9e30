// A scripted askpass program for the tests of the credential prompt: answers
// "Username for ..." with HAULO_TEST_ASKPASS_USER and "Password for ..." with
// HAULO_TEST_ASKPASS_PASSWORD (followed by the number of prompts logged
// before, so that every answer differs, when HAULO_TEST_ASKPASS_VARY is set),
// ends with 1 (Cancel) when HAULO_TEST_ASKPASS_CANCEL is set, and appends
// every prompt it was given to the file HAULO_TEST_ASKPASS_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  const std::string prompt = argc > 1 ? argv[1] : "";
  int logged = 0;
  if (const char *log = std::getenv("HAULO_TEST_ASKPASS_LOG")) {
    if (FILE *f = std::fopen(log, "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) logged += c == '\n' ? 1 : 0;
      std::fclose(f);
    }
    if (FILE *f = std::fopen(log, "ab")) {
      std::fprintf(f, "%s\n", prompt.c_str());
      std::fclose(f);
    }
  }
  const char *cancel = std::getenv("HAULO_TEST_ASKPASS_CANCEL");
  if (cancel != nullptr && *cancel != '\0') return 1;
  const bool user = prompt.rfind("Username for ", 0) == 0;
  const char *answer = std::getenv(user ? "HAULO_TEST_ASKPASS_USER" : "HAULO_TEST_ASKPASS_PASSWORD");
  const char *vary = std::getenv("HAULO_TEST_ASKPASS_VARY");
  if (!user && vary != nullptr && *vary != '\0')
    std::printf("%s%d\n", answer != nullptr ? answer : "", logged);
  else
    std::printf("%s\n", answer != nullptr ? answer : "");
  return 0;
}
