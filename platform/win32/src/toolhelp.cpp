/*
 * Lists, opens, queries and ends processes through the Win32 calls, using /proc and signals
 * underneath. CreateToolhelp32Snapshot reads /proc once into a SnapshotObject, and the Process32
 * calls then walk that fixed list through CopyEntry. OpenProcess yields handles whose process id
 * and access rights TerminateProcess and QueryFullProcessImageNameW check before acting. Session
 * ids are not stored: ProcessIdToSessionId derives them from the runtime folder of the process.
 */
#include "win32/toolhelp.h"
#include "wide_text.h"

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "win32/detail/fake_process.h"
#include "win32/detail/desktop.h"
#include "win32/detail/process_object.h"
#include "win32/textconv.h"

namespace {

// A constant and not a looked-up handle, so functions taking a process handle compare with it
// before any lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program file's base name; for processes of other users, whose exe link
// cannot be read, the first command-line word or the kernel's short name.
std::string ExeName(DWORD pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  char buffer[PATH_MAX + 1];
  // readlink adds no terminator, so the path is built from the returned length.
  const ssize_t n = readlink((base + "/exe").c_str(), buffer, PATH_MAX);
  if (n > 0) {
    std::string path(buffer, static_cast<size_t>(n));
    // Linux appends this to the link once the program file has been removed; cutting it keeps the
    // name the same for a program replaced while running.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    return BaseName(path);
  }
  std::ifstream cmdline(base + "/cmdline", std::ios::binary);
  std::string first;
  if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) return BaseName(first);
  std::ifstream comm(base + "/comm");
  std::string name;
  if (comm && std::getline(comm, name)) return name;
  return std::string();
}

// Parent id and thread count from /proc/<pid>/stat.
void StatFields(DWORD pid, DWORD& parent, DWORD& threads) {
  // Both stay 0 when the process has ended or its line cannot be parsed.
  parent = 0;
  threads = 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return;
  // The name may itself contain blanks and parentheses, so counting starts after the last ')'.
  // From "12 (a) b) S 1" come fields[0] = S and fields[1] = 1, the parent.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt
  // cminflt majflt cmajflt utime stime cutime cstime priority nice threads.
  std::vector<std::string> fields;
  size_t pos = close + 2;
  // Eighteen fields reach index 17, the thread count; the rest of the line is not needed.
  while (pos < line.size() && fields.size() < 18) {
    const auto space = line.find(' ', pos);
    fields.push_back(line.substr(pos, space == std::string::npos ? std::string::npos : space - pos));
    if (space == std::string::npos) break;
    pos = space + 1;
  }
  if (fields.size() > 1) parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
  if (fields.size() > 17) threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
}

// Guarded by KernelMutex.
class SnapshotObject : public win32::detail::KernelObject {
 public:
  bool IsSignaled() const override { return false; }
  std::vector<PROCESSENTRY32W> entries;
  // Index of the entry CopyEntry hands out next; it belongs to the snapshot, so users of one
  // handle share it.
  size_t next = 0;
};

bool Alive(DWORD pid) {
  // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but may
  // not be signalled by us.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended too.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// The mutex is held from lookup to copy, so two threads walking one snapshot cannot both take the
// same entry.
BOOL CopyEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  std::lock_guard<std::mutex> lock(win32::detail::KernelMutex());
  auto object = std::dynamic_pointer_cast<SnapshotObject>(win32::detail::LookupHandleLocked(snapshot));
  if (!object || !entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (first) object->next = 0;
  if (object->next >= object->entries.size()) {
    SetLastError(18);  // no more entries
    return FALSE;
  }
  // The assignment overwrites the whole structure, so the caller's dwSize is saved and put back.
  const DWORD size = entry->dwSize;
  *entry = object->entries[object->next++];
  entry->dwSize = size;
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DIR* proc = opendir("/proc");
  if (!proc) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Filled without KernelMutex, as no other thread can reach it before InsertHandle.
  auto snapshot = std::make_shared<SnapshotObject>();
  while (dirent* item = readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(item->d_name, &end, 10);
    // Keeps only names that are whole numbers: "self" stops the parse at its first letter, and a
    // number too large for a DWORD is dropped.
    if (!end || *end || pid == 0 || pid > UINT_MAX) continue;
    const std::string name = ExeName(static_cast<DWORD>(pid));
    if (name.empty()) continue;  // ended meanwhile, or a kernel thread
    const std::wstring wide = win32::detail::Utf8ToWideLocal(name);
    // szExeFile has room for MAX_PATH characters including the terminator, which the copy below
    // writes too.
    if (wide.empty() || wide.size() >= MAX_PATH) continue;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = static_cast<DWORD>(pid);
    StatFields(entry.th32ProcessID, entry.th32ParentProcessID, entry.cntThreads);
    std::wmemcpy(entry.szExeFile, wide.c_str(), wide.size() + 1);
    snapshot->entries.push_back(entry);
  }
  closedir(proc);
  return win32::detail::InsertHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return CopyEntry(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return CopyEntry(snapshot, entry, false); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return kCurrentProcess; }

HANDLE OpenProcess(DWORD access, BOOL, DWORD processId) {
  // OpenFakeProcess is asked first, even for id 0; when it claims the id, its handle is returned
  // as it is.
  if (HANDLE fake = nullptr; win32::detail::OpenFakeProcess(processId, access, &fake)) return fake;
  if (processId == 0 || !Alive(processId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return win32::detail::OpenProcessHandle(processId, access);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  DWORD pid = 0;
  if (process == kCurrentProcess) {
    pid = GetCurrentProcessId();
  } else {
    auto object = std::dynamic_pointer_cast<win32::detail::ProcessObject>(win32::detail::LookupHandle(process));
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!(object->Access() & PROCESS_TERMINATE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    pid = object->Pid();
  }
  if (pid == GetCurrentProcessId()) {
    // _exit skips the C library's exit work, so buffered stdio output is flushed first. An opened
    // handle to this very process ends up here as well.
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
  }
  if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

// size counts characters: on entry the room including the terminator, on success the length
// without it. For /bin/ls, 8 is the least that works and 7 comes back. On failure exeName and size
// stay unchanged.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR exeName, LPDWORD size) {
  if (exeName == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD pid = 0;
  if (process == kCurrentProcess) {
    pid = GetCurrentProcessId();
  } else {
    auto object = std::dynamic_pointer_cast<win32::detail::ProcessObject>(win32::detail::LookupHandle(process));
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!(object->Access() & (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    pid = object->Pid();
  }
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, PATH_MAX);
  if (n <= 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string path(buffer, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  const std::wstring wide = win32::detail::Utf8ToWideLocal(path);
  if (wide.size() + 1 > *size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(exeName, wide.c_str(), wide.size() + 1);
  *size = static_cast<DWORD>(wide.size());
  return TRUE;
}

namespace {

// The runtime folder a process uses, as desktop.cpp chooses it, read from the
// environment it started with; false when that cannot be read.
bool RuntimeDirOf(DWORD processId, std::string* dir) {
  // This process asks RuntimeDir directly, so the answer matches the folder it really uses.
  if (processId == GetCurrentProcessId()) {
    *dir = win32::detail::RuntimeDir();
    return true;
  }
  const std::string base = "/proc/" + std::to_string(processId);
  std::ifstream environ(base + "/environ", std::ios::binary);
  if (!environ) return false;
  std::string runtime, xdg;
  bool any = false;
  for (std::string item; std::getline(environ, item, '\0');) {
    any = true;
    // 19 and 16 are the lengths of the two prefixes, with the '='.
    if (item.rfind("KORVEL_RUNTIME_DIR=", 0) == 0) runtime = item.substr(19);
    if (item.rfind("XDG_RUNTIME_DIR=", 0) == 0) xdg = item.substr(16);
  }
  struct stat info {};
  // The owner of the /proc entry supplies the user id for the /tmp name below, so that name
  // follows the target's user and not the caller's.
  if (stat(base.c_str(), &info) != 0) return false;
  // For a process of our own user, no items count as an empty environment, and the /tmp name is
  // used.
  if (!any && info.st_uid != getuid()) return false;  // another user's: unreadable
  if (!runtime.empty()) {
    *dir = runtime;
  } else if (!xdg.empty()) {
    *dir = xdg + "/korvel";
  } else {
    *dir = "/tmp/korvel-" + std::to_string(info.st_uid);
  }
  return true;
}

}  // namespace

// Processes with the same runtime folder text get the same id within a run. std::hash promises no
// lasting values, so ids are for comparing, not for storing. The mask clears the top bit, so the
// id also fits a signed int.
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  std::string dir;
  if (sessionId == nullptr || processId == 0 || !RuntimeDirOf(processId, &dir)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *sessionId = static_cast<DWORD>(std::hash<std::string>{}(dir) & 0x7fffffffu);
  return TRUE;
}
