// The registry file holds one line per key ("K <path>") and per value
// ("V <path> <name> <type> <data>"), fields hex-encoded. Each call reads it
// and each change rewrites it under an flock, so processes share it.
#include "win32/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "GLog.h"
#include "files/SafeFiles.h"
#include "win32/detail/desktop.h"
#include "win32/detail/user_files.h"
#include "hex_text.h"
#include "wide_text.h"

namespace {

using Value = win32::detail::RegistryValue;
using Store = win32::detail::RegistryStore;

// Open keys of this process; guarded by RegistryMutex.
struct OpenKeys {
  std::map<std::uintptr_t, std::string> paths;
  std::uintptr_t next = 0x5000;
};

std::mutex& RegistryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
OpenKeys& Keys() {
  static auto* k = new OpenKeys;
  return *k;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Key paths, names and data may hold any bytes.
std::string Hex(const std::string& bytes) { return win32::detail::HexField(bytes); }
bool Unhex(const std::string& hex, std::string* out) { return win32::detail::UnhexField(hex, out, false); }

// Empty without a user data folder, so that nothing is read or written.
std::string FilePath() {
  const std::string dir = win32::detail::UserDataDir();
  return dir.empty() ? std::string() : dir + "/registry";
}

Store Load() {
  std::ifstream in(FilePath());
  std::ostringstream text;
  text << in.rdbuf();
  return win32::detail::ParseRegistryText(text.str());
}

bool Save(const Store& store) { return files::SaveFile(FilePath(), win32::detail::RegistryText(store), 0600); }

// Holds the registry file's lock for one call.
class FileLock {
 public:
  explicit FileLock(bool exclusive) {
    const std::string file = FilePath();
    fd_ = file.empty() ? -1 : open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

}  // namespace

namespace win32::detail {

RegistryStore ParseRegistryText(const std::string& text) {
  RegistryStore store;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, path, name, data;
    DWORD type = 0;
    fields >> kind >> path;
    std::string keyPath;
    if (!fields || !Unhex(path, &keyPath)) continue;
    if (kind == "K") {
      store[keyPath];
    } else if (kind == "V") {
      fields >> name >> type >> data;
      std::string valueName, bytes;
      if (!fields || !Unhex(name, &valueName) || !Unhex(data, &bytes)) continue;
      store[keyPath][valueName] = {type, bytes};
    }
  }
  return store;
}

std::string RegistryText(const RegistryStore& store) {
  std::string text;
  for (auto& [path, values] : store) {
    text += "K " + Hex(path) + "\n";
    for (auto& [name, v] : values) text += "V " + Hex(path) + " " + Hex(name) + " " + std::to_string(v.type) + " " + Hex(v.data) + "\n";
  }
  return text;
}

}  // namespace win32::detail

namespace {

const char* RootName(HKEY key) {
  switch (reinterpret_cast<std::uintptr_t>(key)) {
    case 0x80000000u:
      return "hkey_classes_root";
    case 0x80000001u:
      return "hkey_current_user";
    case 0x80000002u:
      return "hkey_local_machine";
    case 0x80000003u:
      return "hkey_users";
    default:
      return nullptr;
  }
}

// Full lower-case path of key + subKey; false for an unknown key.
bool Resolve(HKEY key, LPCWSTR subKey, std::string* out) {
  std::string base;
  if (const char* root = RootName(key)) {
    base = root;
  } else {
    auto it = Keys().paths.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == Keys().paths.end()) return false;
    base = it->second;
  }
  if (subKey && *subKey) {
    std::string sub = Lower(win32::detail::WideToUtf8Local(subKey));
    std::string clean;
    for (char c : sub) {
      if (c == '/') c = '\\';
      if (c == '\\' && (clean.empty() || clean.back() == '\\')) continue;
      clean.push_back(c);
    }
    while (!clean.empty() && clean.back() == '\\') clean.pop_back();
    if (!clean.empty()) base += "\\" + clean;
  }
  *out = base;
  return true;
}

HKEY NewKey(const std::string& path) {
  auto& keys = Keys();
  const std::uintptr_t id = keys.next;
  keys.next += 4;
  keys.paths[id] = path;
  return reinterpret_cast<HKEY>(id);
}

std::string ValueName(LPCWSTR name) { return name ? Lower(win32::detail::WideToUtf8Local(name)) : std::string(); }

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::string path;
  if (!Resolve(key, subKey, &path)) return ERROR_INVALID_HANDLE;
  FileLock file(false);
  const Store store = Load();
  if (!RootName(key) || (subKey && *subKey)) {
    if (!store.count(path) && path.find('\\') != std::string::npos) return ERROR_FILE_NOT_FOUND;
  }
  *result = NewKey(path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::string path;
  if (!Resolve(key, subKey, &path)) return ERROR_INVALID_HANDLE;
  FileLock file(true);
  Store store = Load();
  const bool existed = store.count(path) > 0;
  if (!existed) {
    // Every parent exists with its child.
    for (size_t pos = path.find('\\'); pos != std::string::npos; pos = path.find('\\', pos + 1)) store[path.substr(0, pos)];
    store[path];
    if (!Save(store)) {
      GLog::ErrorLogFmt("registry: cannot write %s", FilePath().c_str());
      return ERROR_ACCESS_DENIED;
    }
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewKey(path);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, BYTE* data, LPDWORD size) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::string path;
  if (!Resolve(key, nullptr, &path)) return ERROR_INVALID_HANDLE;
  FileLock file(false);
  const Store store = Load();
  auto k = store.find(path);
  if (k == store.end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.find(ValueName(name));
  if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->second.type;
  const DWORD needed = static_cast<DWORD>(v->second.data.size());
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, v->second.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  if ((type == REG_DWORD && size != 4) || (type == REG_QWORD && size != 8)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::string path;
  if (!Resolve(key, nullptr, &path)) return ERROR_INVALID_HANDLE;
  FileLock file(true);
  Store store = Load();
  store[path][ValueName(name)] = {type, std::string(reinterpret_cast<const char*>(data), size)};
  if (!Save(store)) {
    GLog::ErrorLogFmt("registry: cannot write %s", FilePath().c_str());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::string path;
  if (!Resolve(key, nullptr, &path)) return ERROR_INVALID_HANDLE;
  FileLock file(true);
  Store store = Load();
  auto k = store.find(path);
  if (k == store.end() || !k->second.erase(ValueName(name))) return ERROR_FILE_NOT_FOUND;
  return Save(store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key) {
  if (RootName(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Keys().paths.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
