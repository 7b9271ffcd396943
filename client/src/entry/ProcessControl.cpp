/*
 * Finds, ends and starts processes that belong to this installation of the client. The searches
 * walk a snapshot of the running processes and pass each entry to OpenOwnProcess, which opens it
 * only if its name, session and executable folder match and it is not the calling process. Whoever
 * gets a handle from there must close it. StartProcess stands apart from the searches and wraps
 * CreateProcessW with rules on who closes the new handles.
 */
#include "client/ProcessControl.h"

#include <cwctype>
#include <vector>

#include "windows.h"

namespace KorvelClient {

const wchar_t* const kClientExeName = L"Korvel.exe";
const wchar_t* const kLiveExeName = L"KorvelLive.exe";

namespace {

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

// The wanted name also matches without its ".exe": "Korvel.exe" accepts "korvel.exe" and "KORVEL".
// The strict size test keeps a bare ".exe" from matching an empty name.
bool NameMatches(const std::wstring& running, const std::wstring& wanted) {
  if (SameNameIgnoringCase(running, wanted)) return true;
  const std::wstring ext = L".exe";
  return wanted.size() > ext.size() && SameNameIgnoringCase(wanted.substr(wanted.size() - ext.size()), ext) &&
         SameNameIgnoringCase(running, wanted.substr(0, wanted.size() - ext.size()));
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  // The trailing slash is kept, so a file name can be appended directly. A path without a slash
  // gives an empty folder.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ImagePath(HANDLE process) {
  std::vector<wchar_t> buffer(4096);
  // Goes in as the capacity and comes back as the length of the path.
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::wstring();
  return std::wstring(buffer.data(), size);
}

DWORD OwnSession() {
  DWORD session = 0;
  // The failure value is not 0, because 0 is a real session that could match.
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : DWORD(-1);
}

// Opens the process with terminate rights when it is ours; null otherwise.
HANDLE OpenOwnProcess(DWORD processId, const wchar_t* runningName, const wchar_t* wantedName) {
  // These tests need no handle, so most entries are dropped before OpenProcess. Excluding the own
  // id keeps KillClientProcesses from ending its caller.
  if (processId == 0 || processId == GetCurrentProcessId() || !NameMatches(runningName, wantedName)) return nullptr;
  DWORD session = 0;
  if (!ProcessIdToSessionId(processId, &session) || session != OwnSession()) return nullptr;
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return nullptr;
  const std::wstring folder = ExecutableFolder();
  // An empty own folder has to be refused by itself: ImagePath also gives an empty text on
  // failure, and the two would compare equal. The comparison is case-sensitive.
  if (folder.empty() || FolderOf(ImagePath(process)) != folder) {
    CloseHandle(process);
    return nullptr;
  }
  return process;
}

// Calls visit for every running process; false when the list cannot be read.
template <class Visit>
bool ForEachProcess(Visit visit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot, &entry)) {
    CloseHandle(snapshot);
    return false;
  }
  do {
    visit(entry);
  } while (Process32NextW(snapshot, &entry));
  CloseHandle(snapshot);
  return true;
}

}  // namespace

std::wstring ExecutableFolder() {
  std::wstring buffer(4096, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A result equal to the buffer size means the path was cut off. The empty folder returned then
  // makes OpenOwnProcess refuse every process.
  if (n == 0 || n >= buffer.size()) return std::wstring();
  buffer.resize(n);
  return FolderOf(buffer);
}

bool IsOwnSystemProcess(DWORD processId, const wchar_t* runningName, const wchar_t* wantedName) {
  HANDLE process = OpenOwnProcess(processId, runningName, wantedName);
  if (process == nullptr) return false;
  CloseHandle(process);
  return true;
}

// True says only that the process list was read, not that anything was ended. TerminateProcess
// does not wait, so a process may still be going down when this returns.
bool KillClientProcesses() {
  return ForEachProcess([](const PROCESSENTRY32W& entry) {
    for (const wchar_t* name : {kClientExeName, kLiveExeName}) {
      if (HANDLE process = OpenOwnProcess(entry.th32ProcessID, entry.szExeFile, name)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
        // Leaves only the visit for this entry; the walk goes on with the next process.
        return;
      }
    }
  });
}

bool FindLiveProcess(bool terminate) {
  bool seen = false;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    HANDLE process = OpenOwnProcess(entry.th32ProcessID, entry.szExeFile, kLiveExeName);
    if (process == nullptr) return;
    seen = true;
    if (terminate) TerminateProcess(process, 0);
    CloseHandle(process);
  });
  // True also when the process was just told to end; false covers an unreadable process list too.
  return seen;
}

bool StartProcess(const wchar_t* commandLine, PROCESS_INFORMATION* info, bool show, bool closeHandles,
                  const wchar_t* workingFolder) {
  if (commandLine == nullptr || *commandLine == L'\0') return false;
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring writable(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!show) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION started{};
  // With no application name given, Windows takes the program from the start of the command line,
  // so a path with spaces needs quotes there.
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, workingFolder, &startup,
                      &started)) {
    return false;
  }
  if (closeHandles) {
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    // Set to null so that info does not carry closed handles; the process and thread ids in it
    // stay usable. Without closeHandles, a caller that passed info owns both handles.
    started.hProcess = nullptr;
    started.hThread = nullptr;
  }
  if (info) *info = started;
  else if (!closeHandles) {
    // Nobody would ever close them.
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  return true;
}

}  // namespace KorvelClient
