/*
 * Maps module handles and names to the dynamic loader's list of loaded objects: a handle is a
 * link_map pointer. Lookups walk that list from the main program, whose own path comes from
 * /proc/self/exe, and compare file names without their folders. Failures are reported through
 * SetLastError.
 */
#include "win32/module.h"
#include "wide_text.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "win32/textconv.h"

namespace {

std::string ExePath() {
  char buffer[PATH_MAX + 1];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

link_map* MainMap() {
  // The main program's handle stays valid for the life of the process.
  static link_map* map = [] {
    void* self = dlopen(nullptr, RTLD_NOW);
    link_map* m = nullptr;
    if (self && dlinfo(self, RTLD_DI_LINKMAP, &m) != 0) m = nullptr;
    return m;
  }();
  return map;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "libz.so" matches "libz.so.1" as well.
bool NameMatches(const std::string& base, const std::string& wanted) {
  // An empty wanted name matches nothing, which lets the caller pass an unset alternative.
  if (wanted.empty() || base.size() < wanted.size()) return false;
  if (strncasecmp(base.c_str(), wanted.c_str(), wanted.size()) != 0) return false;
  return base.size() == wanted.size() || base[wanted.size()] == '.';
}

std::string Narrow(LPCWSTR text) { return text ? win32::detail::WideToUtf8Local(text) : std::string(); }

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  link_map* first = MainMap();
  if (!name) return reinterpret_cast<HMODULE>(first);
  const std::string wanted = BaseName(name);
  std::string alternative;
  // A Windows name is also tried in its Linux form: "foo.dll" becomes "libfoo.so", which also
  // matches a loaded "libfoo.so.2".
  if (wanted.size() > 4 && strcasecmp(wanted.c_str() + wanted.size() - 4, ".dll") == 0)
    alternative = "lib" + wanted.substr(0, wanted.size() - 4) + ".so";
  for (link_map* m = first; m; m = m->l_next) {
    std::string base;
    if (m == first) {
      base = BaseName(ExePath());
    } else if (m->l_name && *m->l_name) {
      base = BaseName(m->l_name);
    } else {
      continue;  // the vdso and other nameless maps
    }
    if (NameMatches(base, wanted) || NameMatches(base, alternative)) return reinterpret_cast<HMODULE>(m);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return GetModuleHandleA(nullptr);
  return GetModuleHandleA(Narrow(name).c_str());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  link_map* first = MainMap();
  std::string path;
  if (!module || reinterpret_cast<link_map*>(module) == first) {
    path = ExePath();
  } else {
    // The handle is compared with the live list before use, so an unknown value is never
    // dereferenced.
    for (link_map* m = first; m; m = m->l_next) {
      if (reinterpret_cast<HMODULE>(m) == module && m->l_name && *m->l_name) {
        path = m->l_name;
        break;
      }
    }
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
  }
  std::wstring wide;
  if (!path.empty()) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n > 0) {
      wide.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
      // With length -1 the count includes the terminator, which is cut off here.
      wide.resize(static_cast<size_t>(n - 1));
    }
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path that does not fit is truncated but still terminated: 20 characters with size 20 store
  // 19 and a terminator, set the error and return 20.
  if (wide.size() >= size) {
    std::wmemcpy(buffer, wide.data(), size - 1);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::wmemcpy(buffer, wide.data(), wide.size());
  buffer[wide.size()] = L'\0';
  return static_cast<DWORD>(wide.size());
}
