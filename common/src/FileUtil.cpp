/*
 * Free-standing helpers for paths, folder trees, version codes, running processes and the
 * machine's path list, with no state kept between calls. Version texts go through SplitVersion and
 * ParsePart before they are packed or compared. Lookups by process name strip ".exe" from the
 * wanted name, then match it against a new snapshot through ForEachProcess, so an answer can be
 * out of date as soon as it is returned. Failure is told by the return value alone: false, -1, 0
 * or an empty string.
 */
#include "common/FileUtil.h"

#include <windows.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

constexpr wchar_t kSep = L'/';

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

// Splits at every ".", dropping a trailing empty piece.
std::vector<std::wstring> SplitVersion(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t pos = 0;
  for (;;) {
    const size_t dot = text.find(L'.', pos);
    if (dot == std::wstring::npos) {
      // Skips the empty piece after a last dot: "1.2." gives "1" and "2". An inner one stays, so
      // "1..2" gives three pieces and ParsePart refuses the middle one.
      if (pos < text.size()) parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, dot - pos));
    pos = dot + 1;
  }
  return parts;
}

// Decimal by the standard conversion's rules (leading blanks, sign, digits
// up to the first non-digit); false when no number or out of the int range.
bool ParsePart(const std::wstring& text, long& value) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  // wcstol sets errno only on error, so a value left from earlier would look like a range error.
  errno = 0;
  const long v = std::wcstol(begin, &end, 10);
  if (end == begin || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  value = v;
  return true;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

std::wstring WithoutExe(const std::wstring& name) {
  // A name that is only ".exe" is left whole, so the result is empty only for an empty name.
  if (name.size() > 4 && SameName(name.substr(name.size() - 4), L".exe")) return name.substr(0, name.size() - 4);
  return name;
}

bool NameMatches(const wchar_t* running, const std::wstring& wanted) {
  const std::wstring name(running);
  return SameName(name, wanted) || SameName(WithoutExe(name), wanted);
}

// Calls visit(entry) for every running process until it returns false.
template <class Visit>
void ForEachProcess(Visit visit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (!visit(entry)) break;
  }
  CloseHandle(snapshot);
}

}  // namespace

bool FileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looks in the last path component only, so "a.b/c" has no extension. The dot is included:
// "x/y.tar.gz" gives ".gz".
std::wstring GetFileExtension(const std::wstring& path) {
  const std::wstring name = GetFileNameOfPath(path);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring GetFileNameOfPath(const std::wstring& path) {
  const size_t sep = LastSeparator(path);
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

bool GetFileModifiedTime(const std::wstring& path, std::int64_t& modifiedTime) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // File times count 100-nanosecond ticks from 1601. The subtraction moves the start to 1970 and
  // the division makes seconds: 116444736010000000 gives 1.
  modifiedTime = (static_cast<std::int64_t>(ticks) - 116444736000000000LL) / 10000000LL;
  return true;
}

bool MoveFileReplacing(const std::wstring& source, const std::wstring& target) {
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool RenameFileA(const char* source, const char* target) {
  return source && target && std::rename(source, target) == 0;
}

void EnsureTrailingSlash(std::wstring& path) {
  // An empty path stays empty; a lone separator would turn it into the root.
  if (!path.empty() && !IsSeparator(path.back())) path.push_back(kSep);
}

bool CreateDirectoryTree(const std::wstring& path) {
  if (path.empty()) return false;
  const int rc = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS;
}

// True means the folder could be listed, not that all of it is gone: failures to delete single
// entries are not passed on. An empty path counts as done.
bool DeleteDirectoryTree(const std::wstring& path) {
  if (path.empty()) return true;
  // Ending separators go first, because with one a link may be resolved to its target. A lone
  // separator is kept.
  std::wstring folder = path;
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  // A link given as the folder itself: only the link goes.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(folder.c_str()) != FALSE;
    return false;
  }
  folder.push_back(kSep);
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + L"*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // Never followed: the link is removed, its target left alone.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        DeleteFileW(child.c_str());
      }
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      DeleteDirectoryTree(child);
    } else {
      DeleteFileW(child.c_str());
    }
  } while (FindNextFileW(find, &data));
  // The search handle is closed before the removal, since an open one can keep the folder in use.
  FindClose(find);
  RemoveDirectoryW(folder.c_str());
  return true;
}

// Gives "Thu, 01 Jan 1970 00:00:00 GMT" for 0, and an empty string when the time cannot be
// converted.
std::string FormatHttpDate(std::int64_t secondsSince1970) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(secondsSince1970);
  tm utc{};
  if (!gmtime_r(&t, &utc) || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11)
    return std::string();
  // Names written out here: strftime would follow the process locale.
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                              utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                              utc.tm_sec);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string NewGuidString() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  // 36 characters and the terminator fit.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return buffer;
}

std::wstring VersionNumberToString(int number) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%d.%d.%d.%d", number / 1000000, (number % 1000000) / 10000, (number % 10000) / 100,
                number % 100);
  return buffer;
}

int VersionStringToNumber(const std::wstring& version) {
  const std::vector<std::wstring> parts = SplitVersion(version);
  if (parts.size() != 4) return -1;
  long values[4];
  for (size_t i = 0; i < 4; ++i)
    if (!ParsePart(parts[i], values[i])) return -1;
  // Summed as double so that large parts cannot overflow: "3000.0.0.0" gives 3000000000, which the
  // next test refuses.
  const double sum = values[0] * 1e6 + values[1] * 1e4 + values[2] * 100.0 + static_cast<double>(values[3]);
  // Out of the int range cannot be a version code.
  if (!(sum < 2147483648.0 && sum > -2147483649.0)) return -1;
  return static_cast<int>(std::trunc(sum));
}

// Returns 0 for equal, 1 when the first is higher, 2 when the second is, and -1 when they cannot
// be compared: part counts differ or a part is no number. "1.10" against "1.9" gives 1, since 10 >
// 9.
int CompareVersionStrings(const std::wstring& first, const std::wstring& second) {
  const std::vector<std::wstring> a = SplitVersion(first);
  const std::vector<std::wstring> b = SplitVersion(second);
  if (a.size() != b.size()) return -1;
  // All parts are parsed before any is compared, so a bad later part gives -1 even where the first
  // part would decide.
  std::vector<long> x(a.size()), y(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (!ParsePart(a[i], x[i]) || !ParsePart(b[i], y[i])) return -1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (x[i] > y[i]) return 1;
    if (x[i] < y[i]) return 2;
  }
  return 0;
}

int CountProcesses(const std::wstring& exeName) {
  const std::wstring wanted = WithoutExe(exeName);
  int count = 0;
  if (wanted.empty()) return 0;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != 0 && NameMatches(entry.szExeFile, wanted)) ++count;
    return true;
  });
  return count;
}

// Returns whether another process of that name was found, even if it could not be ended. With
// terminate false it only looks. The calling process is left out.
bool KillOtherProcesses(const std::wstring& exeName, bool terminate) {
  const std::wstring wanted = WithoutExe(exeName);
  if (wanted.empty()) return false;
  const DWORD self = GetCurrentProcessId();
  bool found = false;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID == 0 || entry.th32ProcessID == self || !NameMatches(entry.szExeFile, wanted)) return true;
    found = true;
    if (terminate) {
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
      }
    }
    return true;
  });
  return found;
}

DWORD FindProcessId(const std::wstring& exeName) {
  const std::wstring wanted = WithoutExe(exeName);
  if (wanted.empty()) return 0;
  DWORD id = 0;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != 0 && NameMatches(entry.szExeFile, wanted)) {
      id = entry.th32ProcessID;
      return false;
    }
    return true;
  });
  return id;
}

std::wstring GetProcessExeName(DWORD processId) {
  std::wstring name;
  if (processId == 0) return name;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != processId) return true;
    name = entry.szExeFile;
    return false;
  });
  return name;
}

bool AddToSystemPath(const std::wstring& folder) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                    KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = REG_EXPAND_SZ;
  std::vector<BYTE> buffer(2048);
  LONG status;
  for (;;) {
    // The call overwrites size with the needed or stored length, so it is set again for each try.
    DWORD size = static_cast<DWORD>(buffer.size());
    status = RegQueryValueExW(key, L"Path", nullptr, &type, buffer.data(), &size);
    if (status != ERROR_MORE_DATA) {
      buffer.resize(status == ERROR_SUCCESS ? size : 0);
      break;
    }
    buffer.resize(buffer.size() + 2048);
  }
  // Without the old value nothing is written, since writing would replace the whole list with the
  // one folder.
  if (status != ERROR_SUCCESS) {
    RegCloseKey(key);
    return false;
  }
  std::wstring path(reinterpret_cast<const wchar_t*>(buffer.data()), buffer.size() / sizeof(wchar_t));
  // The stored text may include its terminator. Anything appended behind it would be cut off for
  // readers.
  if (const size_t nul = path.find(L'\0'); nul != std::wstring::npos) path.resize(nul);

  // For comparison only: "c:/tools" and "C:/Tools/" both become "C:/TOOLS/". The folder is stored
  // as given.
  auto normalise = [](std::wstring entry) {
    for (auto& c : entry) c = static_cast<wchar_t>(std::towupper(c));
    EnsureTrailingSlash(entry);
    return entry;
  };
  const std::wstring wanted = normalise(folder);
  bool listed = false;
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = path.find(L';', pos);
    if (end == std::wstring::npos) end = path.size();
    // An empty entry between two semicolons is passed over.
    if (end > pos && normalise(path.substr(pos, end - pos)) == wanted) {
      listed = true;
      break;
    }
    pos = end + 1;
  }
  bool ok = true;
  if (!listed) {
    if (!path.empty() && path.back() != L';') path += L';';
    path += folder;
    const DWORD bytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    // The type read is written back, so entries with %NAME% references go on being expanded.
    ok = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(path.c_str()), bytes) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}
