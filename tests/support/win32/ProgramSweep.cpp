/*
 * Ends the running programs whose executable lies below a folder and returns how many it ended. It
 * walks a snapshot of the processes, terminates the matches and then waits for them; processes it
 * may not open are passed over.
 */
#include "support/ProgramSweep.h"

#include "platform/win32/win32.h"

#include <tlhelp32.h>

#include <string>
#include <vector>

namespace testsupport {

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t &c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

} // namespace

int EndProgramsUnder(const std::filesystem::path &folder) {
  std::wstring prefix = Lower(std::filesystem::absolute(folder).wstring());
  // The closing backslash keeps "c:\app" from matching "c:\apple\x.exe".
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::vector<HANDLE> ended;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                 entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[32768];
    DWORD size = 32768;
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        Lower(std::wstring(image, size)).rfind(prefix, 0) == 0 && TerminateProcess(process, 137)) {
      // TerminateProcess returns before the process is gone, so the handle is kept for the wait
      // below.
      ended.push_back(process);
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  for (HANDLE process : ended) {
    // At most ten seconds for each program; one that takes longer still counts as ended.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  return static_cast<int>(ended.size());
}

} // namespace testsupport
