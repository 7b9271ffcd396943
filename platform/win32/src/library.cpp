/*
 * Emulates library loading with two kinds of handle: the address of a built-in SystemModule, whose
 * exports are a name table, or a dlopen handle counted in OpenSharedObjects. LoadLibraryA tries
 * the built-in table first for names without a folder, then turns the name into a shared object
 * name and asks dlopen. GetProcAddress and FreeLibrary tell the kinds apart by looking the handle
 * up, and reject one found in neither table. The functions that edit built-in modules change the
 * same table under the same mutex, so handles already given out see the change.
 */
#include "win32/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "win32/detail/exports.h"
#include "wide_text.h"

namespace {

// A removed module stays in the table with present false; its address is the handle callers may
// still hold.
struct SystemModule {
  std::map<std::string, FARPROC> exports;
  bool present = true;
};

// Guards every table below. Module objects are never freed, so a handle stays
// valid across RestoreSystemModules.
std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::unique_ptr<SystemModule>>& SystemModules() {
  static std::map<std::string, std::unique_ptr<SystemModule>> modules;
  return modules;
}

// Counts the loads of each dlopen handle not yet matched by FreeLibrary; an entry is erased when
// its count reaches 0.
std::map<void*, int>& OpenSharedObjects() {
  static std::map<void*, int> objects;
  return objects;
}

// Erases the function's type so that unlike signatures fit one table; a caller must cast back to
// the real type before calling.
template <typename F>
FARPROC Export(F function) {
  return reinterpret_cast<FARPROC>(function);
}

void LoadDefaultsLocked() {
  const std::map<std::string, std::map<std::string, FARPROC>> defaults = {
      {"user32.dll",
       {{"SetProcessDpiAwarenessInternal", Export(&win32::detail::User32SetProcessDpiAwarenessInternal)},
        {"SetProcessDPIAware", Export(&win32::detail::User32SetProcessDPIAware)}}},
      {"shcore.dll",
       {{"GetDpiForMonitor", Export(&win32::detail::ShcoreGetDpiForMonitor)},
        {"GetProcessDpiAwareness", Export(&win32::detail::ShcoreGetProcessDpiAwareness)}}},
      {"ntdll.dll", {{"RtlGetNtVersionNumbers", Export(&win32::detail::NtdllRtlGetNtVersionNumbers)}}},
      {"kernel32.dll",
       {{"GetNativeSystemInfo", Export(&win32::detail::Kernel32GetNativeSystemInfo)},
        {"QueryFullProcessImageNameW", Export(&win32::detail::Kernel32QueryFullProcessImageNameW)}}},
  };
  auto& modules = SystemModules();
  // Modules are emptied and marked absent, not erased, because erasing would free objects that
  // serve as handles. The loop after this revives the default ones in place, while a module added
  // through SetSystemExport stays absent.
  for (auto& [name, module] : modules) {
    module->exports.clear();
    module->present = false;
  }
  for (const auto& [name, exports] : defaults) {
    auto& slot = modules[name];
    if (!slot) slot = std::make_unique<SystemModule>();
    slot->exports = exports;
    slot->present = true;
  }
}

// The flag needs no guard of its own because callers hold LibraryMutex. Each lookup or edit comes
// through here first, so the defaults cannot overwrite an earlier edit.
void EnsureLoadedLocked() {
  static bool loaded = false;
  if (!loaded) {
    LoadDefaultsLocked();
    loaded = true;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Module names compare without regard to case, and "user32" means "user32.dll".
std::string SystemKey(const std::string& name) {
  std::string key = Lower(name);
  if (key.find('.') == std::string::npos) key += ".dll";
  return key;
}

// Also returns modules marked absent; callers that care must check present.
SystemModule* FindSystemLocked(const std::string& name) {
  EnsureLoadedLocked();
  auto it = SystemModules().find(SystemKey(name));
  return it == SystemModules().end() ? nullptr : it->second.get();
}

// Compares addresses only and never reads through the handle, so any value may be passed in.
SystemModule* SystemFromHandleLocked(HMODULE module) {
  EnsureLoadedLocked();
  for (auto& [name, entry] : SystemModules()) {
    if (reinterpret_cast<HMODULE>(entry.get()) == module) return entry.get();
  }
  return nullptr;
}

// Gives an empty string when the link cannot be read.
std::string ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

namespace win32 {

// Only the file part changes, and its case is kept: "plugins\Foo.DLL" becomes "plugins/libFoo.so".
// A name without the .dll ending passes through with just its slashes turned, and so does a file
// called just ".dll".
std::string SharedObjectName(const std::string& libraryName) {
  std::string path = libraryName;
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".dll") {
    file = "lib" + file.substr(0, file.size() - 4) + ".so";
  }
  return folder + file;
}

void SetSystemExport(const char* module, const char* name, FARPROC address) {
  if (!module || !name) return;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  EnsureLoadedLocked();
  // Creates the module if it is new. One that was removed comes back with the exports it had,
  // since removal only clears present.
  auto& slot = SystemModules()[SystemKey(module)];
  if (!slot) slot = std::make_unique<SystemModule>();
  slot->present = true;
  slot->exports[name] = address;
}

void RemoveSystemExport(const char* module, const char* name) {
  if (!module || !name) return;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  if (SystemModule* found = FindSystemLocked(module)) found->exports.erase(name);
}

void RemoveSystemModule(const char* module) {
  if (!module) return;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  if (SystemModule* found = FindSystemLocked(module)) found->present = false;
}

void RestoreSystemModules() {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  LoadDefaultsLocked();
}

}  // namespace win32

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = fileName;
  {
    std::lock_guard<std::mutex> lock(LibraryMutex());
    // A name with a folder means a particular file, so it skips the built-in table.
    if (name.find_first_of("/\\") == std::string::npos) {
      if (SystemModule* module = FindSystemLocked(name)) {
        if (module->present) return reinterpret_cast<HMODULE>(module);
        // A removed built-in module fails here without trying dlopen, so no shared object of that
        // name can take its place.
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
    }
  }
  // The mutex is released by now: dlopen runs the library's initialisers, and one that called back
  // into these functions would deadlock on it.
  const std::string object = win32::SharedObjectName(name);
  void* handle = nullptr;
  if (object.find('/') == std::string::npos) {
    // Beside the executable first, as the platform searches the program's own folder first.
    const std::string besideExe = ExecutableFolder() + "/" + object;
    if (access(besideExe.c_str(), F_OK) == 0) handle = dlopen(besideExe.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Also the second try when the file beside the executable exists but does not load; a bare name
  // then goes through the loader's own search.
  if (!handle) handle = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(LibraryMutex());
  // dlopen returns the same handle for an object already loaded, so repeated loads raise one
  // count.
  ++OpenSharedObjects()[handle];
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The temporary UTF-8 string lives until the call returns. An empty name is refused by
  // LoadLibraryA.
  return LoadLibraryA(win32::detail::WideToUtf8Local(fileName).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Values below 0x10000 are ordinals, not pointers to text, and are refused before anything reads
  // them as a string; a null name falls under the same test.
  if (!module || reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(LibraryMutex());
  if (SystemModule* system = SystemFromHandleLocked(module)) {
    auto it = system->exports.find(procName);
    if (system->present && it != system->exports.end()) return it->second;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = reinterpret_cast<void*>(module);
  // Keeps a stale or foreign handle from reaching dlsym.
  if (OpenSharedObjects().count(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(handle, procName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  // Built-in modules are not counted, so freeing one changes nothing and its handle goes on
  // working.
  if (SystemFromHandleLocked(module)) return TRUE;
  void* handle = reinterpret_cast<void*>(module);
  auto it = OpenSharedObjects().find(handle);
  if (it == OpenSharedObjects().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The count falls in step with dlclose. After two loads, the first free leaves 1 and the handle
  // usable; the second erases it, and a third gets ERROR_INVALID_HANDLE.
  if (--it->second == 0) OpenSharedObjects().erase(it);
  dlclose(handle);
  return TRUE;
}
