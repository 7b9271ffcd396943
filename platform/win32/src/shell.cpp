#include "win32/shell.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "wide_text.h"
#include "win32/window.h"

extern char** environ;

const GUID IID_IPropertyStore = {0x4B6F7256, 0x4C2D, 0x4F70, {0x72, 0x6F, 0x70, 0x53, 0x74, 0x6F, 0x72, 0x65}};
const PROPERTYKEY PKEY_AppUserModel_ID = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

namespace {

bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  return a.pid == b.pid && std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID)) == 0;
}

struct KeyLess {
  bool operator()(const PROPERTYKEY& a, const PROPERTYKEY& b) const {
    const int order = std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID));
    return order != 0 ? order < 0 : a.pid < b.pid;
  }
};

using Properties = std::map<PROPERTYKEY, std::wstring, KeyLess>;

// Guards the launcher and the committed properties of every window.
std::mutex& ShellMutex() {
  static std::mutex mutex;
  return mutex;
}

win32::ShellLauncher& LauncherLocked() {
  static win32::ShellLauncher launcher;
  return launcher;
}

std::map<HWND, Properties>& CommittedLocked() {
  static std::map<HWND, Properties> committed;
  return committed;
}

int SpawnOpen(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters, int /*show*/) {
  if (!verb.empty() && verb != L"open") return SE_ERR_NOASSOC;
  // Only a target is opened; option-like targets are never handed on.
  if (file.empty() || file[0] == L'-' || !parameters.empty()) return SE_ERR_FNF;
  const std::string target = win32::detail::WideToUtf8Local(file);
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return SE_ERR_FNF;
  // Reap the child without making the caller wait for it.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 33;
}

// A window's store: values set since it was taken, published by Commit.
// Used by the thread that holds it.
class WindowPropertyStore : public IPropertyStore {
 public:
  explicit WindowPropertyStore(HWND window) : window_(window) {
    std::lock_guard<std::mutex> lock(ShellMutex());
    values_ = CommittedLocked()[window];
  }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(values_.size());
    return S_OK;
  }
  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    auto it = values_.find(key);
    if (it == values_.end()) {
      *value = PROPVARIANT{VT_EMPTY, nullptr};
      return S_OK;
    }
    return InitPropVariantFromString(it->second.c_str(), value);
  }
  HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    if (value.vt == VT_EMPTY) {
      values_.erase(key);
      return S_OK;
    }
    if (value.vt != VT_LPWSTR || !value.pwszVal) return E_INVALIDARG;
    values_[key] = value.pwszVal;
    return S_OK;
  }
  HRESULT Commit() override {
    std::lock_guard<std::mutex> lock(ShellMutex());
    CommittedLocked()[window_] = values_;
    return S_OK;
  }

 private:
  ~WindowPropertyStore() override = default;

  HWND window_;
  ULONG refs_ = 1;
  Properties values_;
};

}  // namespace

namespace win32 {

void SetShellLauncher(ShellLauncher launcher) {
  std::lock_guard<std::mutex> lock(ShellMutex());
  LauncherLocked() = std::move(launcher);
}

std::wstring CommittedWindowProperty(HWND window, const PROPERTYKEY& key) {
  std::lock_guard<std::mutex> lock(ShellMutex());
  auto found = CommittedLocked().find(window);
  if (found == CommittedLocked().end()) return std::wstring();
  for (const auto& [k, v] : found->second)
    if (SameKey(k, key)) return v;
  return std::wstring();
}

void ForgetWindowProperties(HWND window) {
  std::lock_guard<std::mutex> lock(ShellMutex());
  CommittedLocked().erase(window);
}

}  // namespace win32

HINSTANCE ShellExecuteW(HWND /*window*/, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR /*directory*/,
                        INT showCommand) {
  win32::ShellLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(ShellMutex());
    launcher = LauncherLocked();
  }
  const std::wstring verb = operation ? operation : L"";
  const std::wstring target = file ? file : L"";
  const std::wstring params = parameters ? parameters : L"";
  const int result = launcher ? launcher(verb, target, params, showCommand) : SpawnOpen(verb, target, params, showCommand);
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(result));
}

HRESULT InitPropVariantFromString(LPCWSTR text, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  *value = PROPVARIANT{VT_EMPTY, nullptr};
  if (!text) return E_POINTER;
  const std::size_t length = std::wcslen(text);
  auto* copy = new wchar_t[length + 1];
  std::wmemcpy(copy, text, length + 1);
  *value = PROPVARIANT{VT_LPWSTR, copy};
  return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (!value) return E_POINTER;
  if (value->vt == VT_LPWSTR) delete[] value->pwszVal;
  *value = PROPVARIANT{VT_EMPTY, nullptr};
  return S_OK;
}

HRESULT SHGetPropertyStoreForWindow(HWND window, REFIID riid, void** store) {
  if (!store) return E_POINTER;
  *store = nullptr;
  if (!window || !IsWindow(window)) return E_INVALIDARG;
  if (std::memcmp(&riid, &IID_IPropertyStore, sizeof(GUID)) != 0) return E_NOINTERFACE;
  *store = static_cast<IPropertyStore*>(new WindowPropertyStore(window));
  return S_OK;
}
