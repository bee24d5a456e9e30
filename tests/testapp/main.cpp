// A stand-in application (and downloader) for the tests that start real
// programs, built for each target. Beside its program file P it uses:
//   P.record    every start appends "start", "cwd <folder>", one "arg <text>"
//               line per argument, one "env <NAME>=<value>" line per
//               variable of its environment whose name begins with HAULO_,
//               and "end" (line breaks in a text as "\n")
//   P.stderr    text it writes to its standard error
//   P.hold      while this file exists the program waits (at most a minute)
//   P.exitcode  the exit code to end with ("signal N" on Linux: end by that
//               signal)
// It depends on nothing of the product, so that what it records is what the
// system handed it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <climits>
#include <csignal>
#include <unistd.h>
extern char **environ;
#endif

namespace {

#ifdef _WIN32
std::string Narrow(const wchar_t *text, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string ProgramFile() {
  static wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  return Narrow(buffer, static_cast<int>(n));
}

// The arguments as a Windows program's C runtime reads its command line.
std::vector<std::string> Arguments(int, char **) {
  int count = 0;
  wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; list != nullptr && i < count; ++i) args.push_back(Narrow(list[i], lstrlenW(list[i])));
  if (list != nullptr) LocalFree(list);
  return args;
}

// The variables whose names begin with HAULO_, as NAME=value.
std::vector<std::string> HauloVariables() {
  std::vector<std::string> out;
  wchar_t *block = GetEnvironmentStringsW();
  for (const wchar_t *p = block; p != nullptr && *p != L'\0'; p += lstrlenW(p) + 1) {
    const std::string entry = Narrow(p, lstrlenW(p));
    if (entry.rfind("HAULO_", 0) == 0) out.push_back(entry);
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  return out;
}

std::string WorkingFolder() {
  static wchar_t buffer[32768];
  const DWORD n = GetCurrentDirectoryW(32768, buffer);
  return Narrow(buffer, static_cast<int>(n));
}

[[noreturn]] void EndWith(const std::string &how) {
  ExitProcess(static_cast<UINT>(std::strtoul(how.c_str(), nullptr, 10)));
}
#else
std::string ProgramFile() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> Arguments(int argc, char **argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::vector<std::string> HauloVariables() {
  std::vector<std::string> out;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (std::string(*entry).rfind("HAULO_", 0) == 0) out.emplace_back(*entry);
  return out;
}

std::string WorkingFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

[[noreturn]] void EndWith(const std::string &how) {
  if (how.rfind("signal ", 0) == 0) {
    const int sig = std::atoi(how.c_str() + 7);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  std::exit(std::atoi(how.c_str()));
}
#endif

std::string Escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::filesystem::path Beside(const std::string &program, const char *suffix) {
  const std::string name = program + suffix;
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

} // namespace

int main(int argc, char **argv) {
  const std::string program = ProgramFile();
  std::ostringstream record;
  record << "start\n" << "cwd " << Escaped(WorkingFolder()) << "\n";
  for (const std::string &arg : Arguments(argc, argv)) record << "arg " << Escaped(arg) << "\n";
  for (const std::string &variable : HauloVariables()) record << "env " << Escaped(variable) << "\n";
  record << "end\n";
  {
    // One write in append mode: starts that overlap do not mix their lines.
    std::ofstream out(Beside(program, ".record"), std::ios::binary | std::ios::app);
    const std::string text = record.str();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  {
    std::ifstream text(Beside(program, ".stderr"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) {
      std::fwrite(bytes.data(), 1, bytes.size(), stderr);
      std::fflush(stderr);
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::filesystem::exists(Beside(program, ".hold")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::ifstream codeFile(Beside(program, ".exitcode"), std::ios::binary);
  std::string how;
  if (codeFile) std::getline(codeFile, how);
  EndWith(how);
}
