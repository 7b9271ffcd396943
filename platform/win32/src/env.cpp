/*
 * Answers the Windows environment, special-folder and current-directory calls from the POSIX
 * environment and the user database. Names go from wide text to UTF-8 for the lookup, and results
 * come back as wide text in the caller's buffer.
 */
#include "win32/env.h"
#include "wide_text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "win32/detail/desktop.h"
#include "win32/file.h"
#include "win32/textconv.h"

namespace {

std::wstring Wide(const char* text) { return text ? win32::detail::Utf8ToWideLocal(text) : std::wstring(); }

// Copies text into buffer (size characters); the Windows rule for results
// that do not fit: the size needed with the terminator.
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
  // size includes the terminator. "/tmp" needs 5: with size 5 it is copied and 4 is returned, with
  // size 4 nothing is written and 5 is returned.
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

namespace win32::detail {

// HOME wins over the user database; an empty result means neither names a folder.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return std::string();
}

}  // namespace win32::detail

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::string key;
  if (name && *name) {
    // With length -1 the count includes the terminator, so "HOME" gives 5. The key is sized to 5
    // for the conversion and then cut to 4.
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      key.resize(static_cast<size_t>(n));
      WideCharToMultiByte(CP_UTF8, 0, name, -1, key.data(), n, nullptr, nullptr);
      key.resize(static_cast<size_t>(n - 1));
    }
  }
  const char* value = key.empty() ? nullptr : std::getenv(key.c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::wstring wide = Wide(value);
  // A set but empty variable also returns 0; only a missing one sets ERROR_ENVVAR_NOT_FOUND.
  if (wide.empty()) {
    if (buffer && size > 0) buffer[0] = L'\0';
    return 0;
  }
  return CopyOut(wide, buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(L"/tmp", buffer, size); }

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
  if (!path) return FALSE;
  std::string folder;
  const char* xdg = nullptr;
  const char* fallback = nullptr;
  if (csidl == CSIDL_PERSONAL) {
    xdg = "XDG_DOCUMENTS_DIR";
    fallback = "/Documents";
  } else if (csidl == CSIDL_APPDATA) {
    xdg = "XDG_CONFIG_HOME";
    fallback = "/.config";
  } else {
    return FALSE;
  }
  // Only an absolute path is taken from the variable; any other value falls back to the home
  // folder.
  if (const char* value = std::getenv(xdg); value && *value == '/') {
    folder = value;
  } else {
    const std::string home = win32::detail::HomeFolder();
    if (home.empty()) return FALSE;
    folder = home + fallback;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::wstring wide = Wide(folder.c_str());
  // The caller passes no size, so path must have room for MAX_PATH characters, terminator
  // included.
  if (wide.empty() || wide.size() >= MAX_PATH) return FALSE;
  if (create) {
    const int rc = SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) return FALSE;
  }
  std::wmemcpy(path, wide.c_str(), wide.size() + 1);
  return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  // The change applies to the whole process, and any chdir failure is reported as a missing path.
  const std::string native = win32::NativePath(path);
  if (native.empty() || chdir(native.c_str()) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
