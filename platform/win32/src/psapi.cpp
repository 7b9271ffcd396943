#include "win32/psapi.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "wide_text.h"
#include "win32/detail/exports.h"
#include "win32/detail/fake_process.h"
#include "win32/detail/process_object.h"
#include "win32/toolhelp.h"

namespace {

std::mutex& FakeMutex() {
  static std::mutex m;
  return m;
}
// Guarded by FakeMutex.
std::map<DWORD, win32::FakeProcess>& Fakes() {
  static std::map<DWORD, win32::FakeProcess> fakes;
  return fakes;
}

// A test's process: never ends while the test runs.
class FakeProcessObject : public win32::detail::ProcessObject {
 public:
  FakeProcessObject(DWORD pid, DWORD access) : ProcessObject(pid, access, -1) {}
  bool IsSignaled() const override { return false; }
  void BeginWait() override {}
};

std::mutex& IconMutex() {
  static std::mutex m;
  return m;
}
// Guarded by IconMutex.
std::set<std::uintptr_t>& Icons() {
  static std::set<std::uintptr_t> icons;
  return icons;
}

HICON NewIcon() {
  std::lock_guard<std::mutex> lock(IconMutex());
  // Values no other handle kind uses.
  static std::uintptr_t next = 0x1C0000;
  const std::uintptr_t value = next++;
  Icons().insert(value);
  return reinterpret_cast<HICON>(value);
}

enum class Query { kModules, kImageName };

// The process's image path, or false with the last error set.
bool ImagePath(HANDLE process, DWORD needed, Query query, std::wstring* path) {
  DWORD pid = 0;
  if (process == GetCurrentProcess()) {
    pid = GetCurrentProcessId();
  } else {
    auto object = std::dynamic_pointer_cast<win32::detail::ProcessObject>(win32::detail::LookupHandle(process));
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if ((object->Access() & needed) != needed && !(object->Access() & PROCESS_QUERY_INFORMATION)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    pid = object->Pid();
  }
  {
    std::lock_guard<std::mutex> lock(FakeMutex());
    auto it = Fakes().find(pid);
    if (it != Fakes().end()) {
      const bool readable = query == Query::kModules ? it->second.modulesListed : it->second.imageNameRead;
      if (!readable || it->second.imagePath.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      *path = it->second.imagePath;
      return true;
    }
  }
  char buffer[PATH_MAX + 1];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), buffer, PATH_MAX);
  if (n <= 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *path = win32::detail::Utf8ToWideLocal(std::string(buffer, static_cast<size_t>(n)));
  return !path->empty();
}

}  // namespace

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  if (!fileName || size == 0 || module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring path;
  if (!ImagePath(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, Query::kModules, &path)) {
    fileName[0] = 0;
    return 0;
  }
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::copy(path.begin(), path.begin() + static_cast<long>(n), fileName);
  fileName[n] = 0;
  return static_cast<DWORD>(n);
}

namespace win32::detail {

BOOL Kernel32QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR name, DWORD* size) {
  if (!name || !size || *size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring path;
  if (!ImagePath(process, PROCESS_QUERY_LIMITED_INFORMATION, Query::kImageName, &path)) return FALSE;
  if (path.size() + 1 > *size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(path.begin(), path.end(), name);
  name[path.size()] = 0;
  *size = static_cast<DWORD>(path.size());
  return TRUE;
}

bool OpenFakeProcess(DWORD pid, DWORD access, HANDLE* out) {
  {
    std::lock_guard<std::mutex> lock(FakeMutex());
    auto it = Fakes().find(pid);
    if (it == Fakes().end()) return false;
    if (!it->second.opens) {
      SetLastError(ERROR_ACCESS_DENIED);
      *out = nullptr;
      return true;
    }
  }
  *out = InsertHandle(std::make_shared<FakeProcessObject>(pid, access));
  return true;
}

}  // namespace win32::detail

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT infoSize, UINT flags) {
  if (!path || !*path || !info || infoSize < sizeof(SHFILEINFOW)) return 0;
  *info = SHFILEINFOW{};
  if (flags & SHGFI_ICON) info->hIcon = NewIcon();
  const LPWSTR file = PathFindFileNameW(path);
  const size_t n = std::min<size_t>(std::char_traits<wchar_t>::length(file), MAX_PATH - 1);
  std::copy(file, file + n, info->szDisplayName);
  return 1;
}

HICON ExtractIconW(HINSTANCE, LPCWSTR exePath, UINT index) {
  if (!exePath || !*exePath || index != 0) return nullptr;
  return NewIcon();
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> lock(IconMutex());
  if (Icons().erase(reinterpret_cast<std::uintptr_t>(icon)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LPWSTR PathFindFileNameW(LPCWSTR path) {
  if (!path) return nullptr;
  LPCWSTR file = path;
  for (LPCWSTR p = path; *p; ++p) {
    if ((*p == L'\\' || *p == L'/' || *p == L':') && p[1]) file = p + 1;
  }
  return const_cast<LPWSTR>(file);
}

namespace win32 {

void AddFakeProcess(const FakeProcess& process) {
  std::lock_guard<std::mutex> lock(FakeMutex());
  Fakes()[process.processId] = process;
}

void ClearFakeProcesses() {
  std::lock_guard<std::mutex> lock(FakeMutex());
  Fakes().clear();
}

size_t LiveIconCount() {
  std::lock_guard<std::mutex> lock(IconMutex());
  return Icons().size();
}

}  // namespace win32
