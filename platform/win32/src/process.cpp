// Process start and end, command lines, named mutexes and error texts.
#include "win32/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "GLog.h"
#include "win32/detail/desktop.h"
#include "win32/detail/kernel.h"
#include "win32/detail/process_object.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "hex_text.h"
#include "wide_text.h"

extern char** environ;

using win32::detail::KernelMutex;

namespace {

std::string Narrow(const std::wstring& s) { return win32::detail::WideToUtf8Local(s); }

}  // namespace

// ---- other processes' ends ----

namespace win32::detail {

// The pidfd of a process and an eventfd that cancels the thread watching it;
// shared by the object and that thread, closed when both are done.
struct EndWatch {
  int pidfd = -1;
  int cancelFd = -1;
  ~EndWatch() {
    if (pidfd >= 0) close(pidfd);
    if (cancelFd >= 0) close(cancelFd);
  }
};

// Takes over pidfd, which EndWatch closes. With -1 there is no watch, and a subclass has to report
// the end itself.
ProcessObject::ProcessObject(DWORD pid, DWORD access, int pidfd) : pid_(pid), access_(access) {
  if (pidfd >= 0) {
    watch_ = std::make_shared<EndWatch>();
    watch_->pidfd = pidfd;
  }
}

// Writing to the eventfd wakes a watcher still blocked in poll, so its thread ends and lets go of
// its share of the descriptors.
ProcessObject::~ProcessObject() {
  if (watch_ && watch_->cancelFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(watch_->cancelFd, &one, sizeof one);
  }
}

// The answer latches: once ended_ is set, the pidfd is not polled again. The zero timeout keeps
// the test from blocking.
bool ProcessObject::IsSignaled() const {
  if (ended_ || !watch_) return ended_;
  pollfd p{watch_->pidfd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) ended_ = true;  // readable once the process has ended
  return ended_;
}

// Starts at most one watcher thread per object, and none if the end is already known. The thread
// sleeps in poll outside KernelMutex and takes the mutex just to record the end and wake the
// waiters.
void ProcessObject::BeginWait() {
  if (watching_ || ended_ || !watch_) return;
  watch_->cancelFd = eventfd(0, EFD_CLOEXEC);
  if (watch_->cancelFd < 0) return;
  watching_ = true;
  // A weak reference, so that the watcher does not keep the object alive; otherwise the destructor
  // that cancels it could not run before the process ended.
  std::weak_ptr<KernelObject> self = weak_from_this();
  std::thread([watch = watch_, self] {
    pollfd p[2] = {{watch->pidfd, POLLIN, 0}, {watch->cancelFd, POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return;  // cancelled
    // Declared outside the lock's scope: if this turns out to be the last reference, the object is
    // destroyed after KernelMutex is released.
    std::shared_ptr<KernelObject> object;
    {
      std::lock_guard<std::mutex> lock(KernelMutex());
      object = self.lock();
      if (auto* process = dynamic_cast<ProcessObject*>(object.get())) {
        process->ended_ = true;
        process->waiters.Wake();
      }
    }
  }).detach();
}

HANDLE OpenProcessHandle(DWORD pid, DWORD access) {
  // A pidfd stays bound to this one process, even if the number is later reused for another.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));  // close-on-exec
  if (fd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return InsertHandle(std::make_shared<ProcessObject>(pid, access, fd));
}

}  // namespace win32::detail

namespace {

// A process this one started; the reaper thread records its end. Fields
// guarded by KernelMutex.
class ChildProcessObject : public win32::detail::ProcessObject {
 public:
  // Passing -1 leaves the base class without a watch; the end comes from the reaper thread in
  // CreateProcessW through End.
  explicit ChildProcessObject(DWORD pid) : ProcessObject(pid, 0x001FFFFFu, -1) {}
  // This ended_ hides the base class's field of the same name, so the override is needed to read
  // the one that End sets.
  bool IsSignaled() const override { return ended_; }
  void BeginWait() override {}  // the reaper reports the end
  void End(DWORD code) {
    ended_ = true;
    code_ = code;
  }
  DWORD Code() const { return ended_ ? code_ : STILL_ACTIVE; }

 private:
  bool ended_ = false;
  DWORD code_ = 0;
};

// Wants a regular file that may be executed, so a folder or plain data file of the same name does
// not stop the search.
bool IsFile(const std::filesystem::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

bool EndsWithExe(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

std::string ExeDir() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string();
}

// The program file for a name as a Windows caller writes it: "X.exe" may be
// the file X, a bare name is looked for beside us, in cwd, then on PATH.
std::string ResolveProgram(const std::string& name, const std::string& cwd) {
  // The name as written is tried in all places first, then the name without its ending: for
  // "tool.exe" a "tool.exe" on PATH wins over a "tool" beside the program.
  std::vector<std::string> names{name};
  if (EndsWithExe(name)) names.push_back(name.substr(0, name.size() - 4));
  for (const auto& n : names) {
    // A name with a slash is not searched for; a relative one is taken from the child's working
    // folder if one was given.
    if (n.find('/') != std::string::npos) {
      std::filesystem::path p(n);
      if (p.is_relative() && !cwd.empty()) p = std::filesystem::path(cwd) / p;
      if (IsFile(p)) return p.string();
      continue;
    }
    std::vector<std::string> dirs{ExeDir()};
    dirs.push_back(cwd.empty() ? std::filesystem::current_path().string() : cwd);
    if (const char* path = std::getenv("PATH")) {
      std::string all = path;
      size_t start = 0;
      while (start <= all.size()) {
        const size_t colon = all.find(':', start);
        dirs.push_back(all.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
    for (auto& d : dirs) {
      // Empty PATH entries, as from a doubled or trailing colon, are skipped.
      if (d.empty()) continue;
      const auto p = std::filesystem::path(d) / n;
      if (IsFile(p)) return p.string();
    }
  }
  return std::string();
}

DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Quotes one argument so that CommandLineToArgvW gives it back.
std::wstring QuoteArg(const std::wstring& arg) {
  // An empty argument must be quoted, or it would vanish between the blanks. Backslashes alone
  // need no quoting, because the splitter treats them specially just before a quote.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back until the next character shows whether they must be doubled.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // One backslash before a quote becomes three: two that read back as one, and one that makes
      // the quote literal.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The result has at least one entry, the program name, which is empty for an empty line.
// Backslashes in the program name are plain characters; the escape rules start with the second
// word.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const size_t n = line.size();
  // The program name: up to the closing quote, or the first blank.
  std::wstring first;
  if (i < n && line[i] == L'"') {
    ++i;
    while (i < n && line[i] != L'"') first.push_back(line[i++]);
    if (i < n) ++i;
  } else {
    while (i < n && line[i] != L' ' && line[i] != L'\t') first.push_back(line[i++]);
  }
  args.push_back(first);
  for (;;) {
    while (i < n && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      const wchar_t c = line[i];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        size_t count = 0;
        while (i < n && line[i] == L'\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          // Before a quote, each pair of backslashes yields one. Three and a quote give one
          // backslash and a literal quote; two and a quote give one backslash, and the quote stays
          // unread so that the next round treats it as a delimiter.
          arg.append(count / 2, L'\\');
          if (count % 2) {
            arg.push_back(L'"');
            ++i;
          }
        } else {
          arg.append(count, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg.push_back(L'"');  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        // Quotes switch blank handling on and off and may stand inside a word: a" "b is the single
        // argument a b.
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Pushed even when empty, so that "" on the line gives an empty argument.
    args.push_back(arg);
  }
  return args;
}

// ---- named mutexes ----

// A mutex shared by name. Across processes: a shared flock on "<name>.ref"
// while a handle is open says the name exists; an exclusive flock on
// "<name>.own" is ownership. A wait while another process owns it is woken
// by a thread blocked in flock until the release. Fields guarded by
// KernelMutex.
class NamedMutexObject : public win32::detail::ReleasableObject {
 public:
  // Takes over both descriptors. An ownFd of -1 means there is no lock file, and the mutex then
  // works within this process alone.
  NamedMutexObject(std::wstring name, int refFd, int ownFd) : name_(std::move(name)), refFd_(refFd), ownFd_(ownFd) {}
  ~NamedMutexObject() override {
    if (ownFd_ >= 0) close(ownFd_);
    if (refFd_ >= 0) close(refFd_);
  }
  // The test has a side effect: if no thread here owns the mutex, it tries to take the file lock,
  // and held_ remembers the success so that Acquire can follow without another system call. While
  // a thread owns it, that thread alone sees it as signaled, which permits recursive waits.
  bool IsSignaled() const override {
    if (count_ > 0) return owner_ == GetCurrentThreadId();
    if (held_) return true;
    if (ownFd_ < 0 || flock(ownFd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    return false;
  }
  // Expects IsSignaled to have just returned true under the same hold of KernelMutex; it does not
  // check ownership itself.
  void Acquire() override {
    held_ = true;
    owner_ = GetCurrentThreadId();
    ++count_;
  }
  // Fails for a thread that is not the owner. After two Acquire calls the first Release only
  // lowers the count; the second clears the owner and drops the file lock for other processes.
  bool Release() override {
    if (count_ == 0 || owner_ != GetCurrentThreadId()) return false;
    if (--count_ == 0) {
      owner_ = 0;
      held_ = false;
      if (ownFd_ >= 0) flock(ownFd_, LOCK_UN);
    }
    return true;
  }
  // Another process owns it: one thread waits in flock for the release.
  void BeginWait() override {
    // If this process already holds the lock, the release will come from one of its own threads,
    // so no watcher is needed.
    if (watching_ || held_ || count_ > 0 || ownFd_ < 0) return;
    const int fd = dup(ownFd_);  // the same open file: its lock is ours
    if (fd < 0) return;
    watching_ = true;
    std::weak_ptr<KernelObject> self = weak_from_this();
    std::thread([fd, self] {
      // This can block for as long as another process owns the mutex, so it runs without
      // KernelMutex.
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      std::shared_ptr<KernelObject> object;
      {
        std::lock_guard<std::mutex> lock(KernelMutex());
        object = self.lock();
        auto* mutex = dynamic_cast<NamedMutexObject*>(object.get());
        // Cleared in each outcome, so that a later wait can start a new watcher.
        if (mutex) mutex->watching_ = false;
        if (mutex && !mutex->waiters.Empty()) {
          mutex->held_ = true;  // the process holds it; a waiting thread takes it
          mutex->waiters.Wake();
        } else if (!mutex || (!mutex->held_ && mutex->count_ == 0)) {
          // Not reached when held_ or count_ is set: a thread here has then taken the same lock
          // through ownFd_, and unlocking the duplicate would take it away from that thread.
          flock(fd, LOCK_UN);  // nobody waits any more: let others have it
        }
      }
      close(fd);
    }).detach();
  }
  void OnLastClose() override;
  const std::wstring& Name() const { return name_; }

 private:
  std::wstring name_;
  int refFd_;
  int ownFd_;
  mutable bool held_ = false;
  DWORD owner_ = 0;
  unsigned count_ = 0;
  bool watching_ = false;
};

// Open named mutexes of this process by name; guarded by KernelMutex.
std::map<std::wstring, std::weak_ptr<NamedMutexObject>>& NamedMutexes() {
  static auto* map = new std::map<std::wstring, std::weak_ptr<NamedMutexObject>>;
  return *map;
}

// Erases the entry only if it is dead or refers to this object, so that a newer mutex registered
// under the same name stays findable.
void NamedMutexObject::OnLastClose() {
  auto& map = NamedMutexes();
  auto it = map.find(name_);
  if (it != map.end()) {
    auto live = it->second.lock();
    if (!live || live.get() == this) map.erase(it);
  }
}

struct ErrorText {
  DWORD code;
  const wchar_t* text;
};
// The texts carry no line end, which FormatMessageW appends. A code without an entry makes that
// function fail.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, L"The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
    {ERROR_FILE_EXISTS, L"The file exists."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, L"%1 is not a valid application."},
    {ERROR_ENVVAR_NOT_FOUND, L"The system could not find the environment option that was entered."},
    {ERROR_MORE_DATA, L"More data is available."},
    {ERROR_INVALID_WINDOW_HANDLE, L"Invalid window handle."},
    {ERROR_CLASS_ALREADY_EXISTS, L"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, L"Class does not exist."},
    {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
};

}  // namespace

// Finds the program file, spawns it and leaves a detached thread to collect its exit status. The
// security attributes, creation flags and environment arguments are ignored.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD, LPVOID, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  if (!applicationName && (!commandLine || !*commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::wstring> words = commandLine ? SplitCommandLine(commandLine) : std::vector<std::wstring>{};
  // The application name picks the file to run, while the child's argv[0] is still the first word
  // of the command line if there is one.
  const std::wstring programName = applicationName ? applicationName : (words.empty() ? L"" : words[0]);
  if (words.empty()) words.push_back(programName);
  const std::string cwd = currentDirectory ? Narrow(currentDirectory) : std::string();
  const std::string program = ResolveProgram(Narrow(programName), cwd);
  if (program.empty()) {
    GLog::ErrorLogFmt("CreateProcessW: no program %s", Narrow(programName).c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::string> args;
  for (auto& w : words) args.push_back(Narrow(w));
  // The pointers are taken once args is complete: adding strings later could move them and leave
  // argv dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (inheritHandles && startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    const HANDLE standard[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
    for (int target = 0; target < 3; ++target) {
      // A null entry adds no action, so the child keeps this process's descriptor for that stream.
      if (!standard[target]) continue;
      const int fd = win32::FileDescriptorOf(standard[target]);
      if (fd < 0) {
        posix_spawn_file_actions_destroy(&actions);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      // The handle stays open here until the spawn has copied it.
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
  }
  pid_t pid = -1;
  // Children of a test run with private folders share them.
  std::vector<std::string> envText;
  std::vector<char*> envp;
  char** childEnv = environ;
  if (win32::detail::PrivateDesktop()) {
    for (char** e = environ; *e; ++e) {
      // Inherited values are left out so that the ones appended below are the only ones; 19 and 16
      // are the lengths of the names with their equals signs.
      if (std::strncmp(*e, "KORVEL_RUNTIME_DIR=", 19) != 0 && std::strncmp(*e, "KORVEL_USER_DIR=", 16) != 0)
        envText.emplace_back(*e);
    }
    envText.push_back("KORVEL_RUNTIME_DIR=" + win32::detail::RuntimeDir());
    envText.push_back("KORVEL_USER_DIR=" + win32::detail::UserDataDir());
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    childEnv = envp.data();
  }
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), childEnv);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    SetLastError(ErrnoToError(rc));
    return FALSE;
  }
  auto object = std::make_shared<ChildProcessObject>(static_cast<DWORD>(pid));
  // The thread shares ownership of the object, so the child is still reaped and its end recorded
  // after the caller has closed both handles.
  std::thread([object, pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its status, and death by a signal gives 128 plus the signal number:
    // SIGKILL, 9, is reported as 137.
    const DWORD code = WIFEXITED(status)     ? static_cast<DWORD>(WEXITSTATUS(status))
                       : WIFSIGNALED(status) ? static_cast<DWORD>(128 + WTERMSIG(status))
                                             : 1u;
    std::lock_guard<std::mutex> lock(KernelMutex());
    object->End(code);
    object->waiters.Wake();
  }).detach();
  // Both handles refer to the same object, so a wait on the thread handle also ends with the
  // process. Each has to be closed on its own.
  HANDLE process = win32::detail::InsertHandle(object);
  HANDLE thread = win32::detail::InsertHandle(object);
  if (processInformation) {
    processInformation->hProcess = process;
    processInformation->hThread = thread;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
  } else {
    CloseHandle(process);
    CloseHandle(thread);
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) return FALSE;
  // The value -1 is the pseudo handle for the current process, which is running by definition and
  // has no table entry.
  if (process == reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1))) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto object = win32::detail::LookupHandleLocked(process);
  // Tested before the base class, because a child object is a ProcessObject too and knows its real
  // exit code.
  if (auto child = std::dynamic_pointer_cast<ChildProcessObject>(object)) {
    *exitCode = child->Code();
    return TRUE;
  }
  if (auto other = std::dynamic_pointer_cast<win32::detail::ProcessObject>(object)) {
    // Another process's code is not known here; it ran or it ended.
    *exitCode = other->IsSignaled() ? 0u : STILL_ACTIVE;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

LPWSTR GetCommandLineW() {
  // Built once and never freed, so the returned pointer stays valid until the process ends.
  static std::wstring* line = [] {
    auto* out = new std::wstring;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    bool first = true;
    // The kernel ends each argument with a NUL. The two arguments a and b c are joined as a "b c",
    // which CommandLineToArgvW can split again.
    while (std::getline(in, arg, '\0')) {
      if (!first) out->push_back(L' ');
      *out += QuoteArg(win32::detail::Utf8ToWideLocal(arg));
      first = false;
    }
    return out;
  }();
  return line->data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc) {
  if (!argc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> words;
  if (!commandLine || !*commandLine) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    words.push_back(path);
  } else {
    words = SplitCommandLine(commandLine);
  }
  size_t chars = 0;
  for (auto& w : words) chars += w.size() + 1;
  // Pointers and text share one block, so a single LocalFree releases both. For the line a bc with
  // 8-byte pointers and 4-byte characters, three pointers take 24 bytes and the five characters
  // with terminators start right after them, 44 bytes in all.
  const size_t pointers = (words.size() + 1) * sizeof(LPWSTR);
  auto* block = static_cast<char*>(LocalAlloc(LPTR, pointers + chars * sizeof(wchar_t)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<wchar_t*>(block + pointers);
  for (size_t i = 0; i < words.size(); ++i) {
    argv[i] = text;
    std::wmemcpy(text, words[i].c_str(), words[i].size() + 1);
    text += words[i].size() + 1;
  }
  argv[words.size()] = nullptr;
  *argc = static_cast<int>(words.size());
  return argv;
}

void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  // std::exit runs atexit handlers and static destructors first. A parent using waitpid sees the
  // low 8 bits, so 256 arrives as 0.
  std::exit(static_cast<int>(exitCode));
}

HGLOBAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A request for zero bytes asks for one, so that a null result always means failure.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// Takes memory from LocalAlloc, or null, which free ignores. The null result is the success value.
HGLOBAL LocalFree(HGLOBAL memory) {
  std::free(memory);
  return nullptr;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attrs, BOOL initialOwner, LPCWSTR name) {
  if (!name || !*name) {
    HANDLE h = CreateMutexA(attrs, initialOwner, nullptr);
    // Clears an older ERROR_ALREADY_EXISTS, which the caller would read as a mutex that was there
    // before.
    SetLastError(0);
    return h;
  }
  std::unique_lock<std::mutex> lock(KernelMutex());
  auto& map = NamedMutexes();
  if (auto it = map.find(name); it != map.end()) {
    // The map holds weak references, so an entry may outlive its object. A live one is shared
    // through a new handle, and initialOwner is then ignored.
    if (auto existing = it->second.lock()) {
      lock.unlock();
      HANDLE h = win32::detail::InsertHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  bool existed = false;
  // Both stay -1 if there is no runtime folder, which leaves the name known in this process alone.
  int refFd = -1, ownFd = -1;
  const std::string dir = win32::detail::RuntimeDir();
  if (!dir.empty()) {
    // The name is hex-encoded: no name can reach outside the folder.
    const std::string base = dir + "/mutex-" + win32::detail::HexField(Narrow(name));
    const int guard = open((base + ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    refFd = open((base + ".ref").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ownFd = open((base + ".own").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard < 0 || refFd < 0 || ownFd < 0) {
      GLog::ErrorLogFmt("CreateMutexW: cannot open lock files under %s", dir.c_str());
    } else {
      // The guard makes the probe and the shared lock one step between processes. Changing a flock
      // from exclusive to shared is not atomic, so without the guard a second process could probe
      // in the gap and also believe it was first.
      flock(guard, LOCK_EX);
      // The exclusive try fails while another process holds its shared lock, which shows that the
      // name is in use. The shared lock taken next announces this process in turn.
      existed = flock(refFd, LOCK_EX | LOCK_NB) != 0;
      flock(refFd, LOCK_SH);
      flock(guard, LOCK_UN);
    }
    if (guard >= 0) close(guard);
  }
  auto object = std::make_shared<NamedMutexObject>(name, refFd, ownFd);
  map[name] = object;
  // A mutex that existed elsewhere is not taken, even if it is free. IsSignaled comes first
  // because it is what obtains the file lock.
  if (initialOwner && !existed && object->IsSignaled()) object->Acquire();
  lock.unlock();
  HANDLE h = win32::detail::InsertHandle(object);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
  return h;
}

// Serves system messages from kErrorTexts and ignores the source, language and insert arguments.
// Returns the length without the terminator, or 0 on failure.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const wchar_t* text = nullptr;
  for (const auto& e : kErrorTexts)
    if (e.code == messageId) text = e.text;
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const std::wstring full = std::wstring(text) + L"\r\n";
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // In this mode buffer is really the address of a pointer, which receives the new block; the
    // caller releases it with LocalFree.
    auto* out = static_cast<wchar_t*>(LocalAlloc(LPTR, (full.size() + 1) * sizeof(wchar_t)));
    if (!out) return 0;
    std::wmemcpy(out, full.c_str(), full.size() + 1);
    *reinterpret_cast<LPWSTR*>(buffer) = out;
    return static_cast<DWORD>(full.size());
  }
  // The terminator must fit too: "Access is denied." with its line end has 19 characters and needs
  // a size of 20. Nothing is written if it does not fit.
  if (size <= full.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(buffer, full.c_str(), full.size() + 1);
  return static_cast<DWORD>(full.size());
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  // Null sorts before any string, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    const auto x = std::towlower(static_cast<wint_t>(*a)), y = std::towlower(static_cast<wint_t>(*b));
    // Checked before the end test, so a shorter string sorts first: for "ab" and "abc" the
    // terminator compares below c and the result is -1.
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}
