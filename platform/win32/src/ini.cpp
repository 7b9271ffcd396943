/*
 * Reads and writes INI files with nothing cached between calls: a call that needs the file loads
 * it whole into an Ini, a plain list of lines, and searches that. Readers hold the process mutex
 * only while loading, then work on their own copy; the integer and section-name calls go through
 * GetPrivateProfileStringW. The writer holds the mutex and a file lock from before its load until
 * after its save. It edits single lines in the list, so comments, blank lines and the order of the
 * rest survive a write.
 */
#include "win32/ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "files/SafeFiles.h"
#include "wide_text.h"

namespace {

// Serialises this process's writers; flock keeps other processes out.
std::mutex& IniMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// The path must not be null, since the wstring is built straight from it; callers check first.
std::string PathOf(LPCWSTR path) {
  std::wstring p(path);
  std::replace(p.begin(), p.end(), L'\\', L'/');
  return win32::detail::WideToUtf8Local(p);
}

// Text of nothing but whitespace gives an empty string: the first loop runs a up to b, and the
// second then stops at once.
std::wstring Trim(const std::wstring& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::iswspace(static_cast<wint_t>(s[a]))) ++a;
  while (b > a && std::iswspace(static_cast<wint_t>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Equal length is settled first, so b[i] stays in range. Case is folded one character at a time by
// towlower, which follows the current C locale.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// One file as lines, with where each section and key sits.
struct Ini {
  // Set by Load from the byte order mark and read by Save, so a UTF-16 file goes back as UTF-16. A
  // new or empty file leaves it false and is written as UTF-8.
  bool utf16 = false;
  std::vector<std::wstring> lines;

  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
      utf16 = true;
      // Starts past the two mark bytes and takes low byte first; an odd byte at the end is
      // dropped.
      for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
          const unsigned lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
          if (lo >= 0xDC00 && lo < 0xE000) {
            // Joins a surrogate pair into one wchar_t, which holds a full code point here: D83D
            // DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex. The extra step of 2 skips the
            // low half; a half without its partner is kept as it stands.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
          }
        }
        text.push_back(static_cast<wchar_t>(u));
      }
    } else {
      // Left in place, the mark would become the first character of the first line, and a section
      // header there would not be recognised.
      if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
      text = win32::detail::Utf8ToWideLocal(bytes);
    }
    std::wstring line;
    for (wchar_t c : text) {
      if (c == L'\n') {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    // Keeps a last line that has no newline; text ending in a newline adds no empty line.
    if (!line.empty()) lines.push_back(line);
    return true;
  }

  bool Save(const std::string& path) const {
    std::string bytes;
    std::wstring text;
    // Every line, the last included, ends in CR LF, whatever ending Load stripped from it.
    for (auto& l : lines) text += l + L"\r\n";
    if (utf16) {
      bytes = "\xFF\xFE";
      for (wchar_t c : text) {
        auto u = static_cast<std::uint32_t>(c);
        auto put = [&](unsigned v) {
          bytes.push_back(static_cast<char>(v & 0xFF));
          bytes.push_back(static_cast<char>(v >> 8));
        };
        if (u >= 0x10000) {
          // The reverse of the joining in Load: the upper ten bits go into the first unit, the
          // lower ten into the second.
          u -= 0x10000;
          put(0xD800 + (u >> 10));
          put(0xDC00 + (u & 0x3FF));
        } else {
          put(u);
        }
      }
    } else {
      bytes = win32::detail::WideToUtf8Local(text);
    }
    return files::SaveFile(path, bytes, 0644);
  }

  static bool IsSection(const std::wstring& line, std::wstring* name) {
    const std::wstring t = Trim(line);
    if (t.size() < 2 || t.front() != L'[') return false;
    // The first closing bracket ends the name and what follows is ignored, so "[a] note" names
    // section a. The bracket is at index 1 or later, which keeps close - 1 from wrapping.
    const size_t close = t.find(L']');
    if (close == std::wstring::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
  }
  static bool IsEntry(const std::wstring& line, std::wstring* key, std::wstring* value) {
    const std::wstring t = Trim(line);
    if (t.empty() || t[0] == L';') return false;
    // Only the first equals sign splits, so "a=b=c" is key a with value "b=c".
    const size_t eq = t.find(L'=');
    if (eq == std::wstring::npos) return false;
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    return true;
  }

  // [begin, end) of the section's body, or begin = -1.
  void Find(const std::wstring& section, long* header, long* end) const {
    *header = -1;
    *end = static_cast<long>(lines.size());
    std::wstring name;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!IsSection(lines[i], &name)) continue;
      // Any further header ends the body, even one of the same name, so a repeated section is seen
      // only in its first place. For lines [A], x=1, [B], looking for A gives header 0 and end 2.
      if (*header >= 0) {
        *end = static_cast<long>(i);
        return;
      }
      if (SameName(name, section)) *header = static_cast<long>(i);
    }
  }

  std::vector<std::wstring> Sections() const {
    std::vector<std::wstring> out;
    std::wstring name;
    for (auto& l : lines)
      if (IsSection(l, &name)) out.push_back(name);
    return out;
  }

  std::vector<std::pair<std::wstring, std::wstring>> Entries(const std::wstring& section) const {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    long header, end;
    Find(section, &header, &end);
    // A missing section looks the same to callers as one without entries.
    if (header < 0) return out;
    std::wstring key, value;
    for (long i = header + 1; i < end; ++i)
      if (IsEntry(lines[static_cast<size_t>(i)], &key, &value)) out.push_back({key, value});
    return out;
  }
};

std::wstring Unquote(const std::wstring& v) {
  // Strips one matching pair, which lets a value keep outer blanks that Trim would remove. The
  // size check leaves a lone quote mark alone, as it would otherwise match itself.
  if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// Copies text cut to the buffer; returns the characters copied.
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  // One place is kept for the NUL: "abcdef" into a buffer of 4 stores "abc" and returns 3.
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<long>(n), buffer);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// A list of NUL-terminated items ending in a second NUL, cut to the buffer.
DWORD CopyList(const std::vector<std::wstring>& items, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  DWORD pos = 0;
  for (auto& item : items) {
    for (wchar_t c : item) {
      // Two places must stay free for the closing NULs. With size 6, "ab" and "cd" give a, b, NUL,
      // c, NUL, NUL: at d, pos is 4, so the list is cut and 4 is returned.
      if (pos + 2 >= size) {
        buffer[pos] = 0;
        buffer[pos + 1] = 0;
        return size - 2;
      }
      buffer[pos++] = c;
    }
    if (pos + 2 >= size) {
      buffer[pos] = 0;
      buffer[pos + 1] = 0;
      return size - 2;
    }
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  return pos;
}

Ini LoadLocked(LPCWSTR path) {
  Ini ini;
  // The result of Load is ignored on purpose of the lookup: a null path or an unreadable file
  // gives an Ini without lines, and callers fall back to their defaults. The caller holds
  // IniMutex.
  if (path) ini.Load(PathOf(path));
  return ini;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR path) {
  if (!buffer || size == 0) return 0;
  Ini ini;
  {
    std::lock_guard<std::mutex> lock(IniMutex());
    ini = LoadLocked(path);
  }
  // A null section asks for the section names and, below, a null key asks for the section's keys;
  // both come back as NUL-separated lists.
  if (!section) return CopyList(ini.Sections(), buffer, size);
  if (!key) {
    std::vector<std::wstring> keys;
    for (auto& [k, v] : ini.Entries(section)) keys.push_back(k);
    return CopyList(keys, buffer, size);
  }
  for (auto& [k, v] : ini.Entries(section))
    if (SameName(k, key)) return CopyOut(Unquote(v), buffer, size);
  // Reached when the section or key is not found. The default loses its trailing spaces but,
  // unlike a stored value, keeps its quotes.
  std::wstring fallback = defaultValue ? defaultValue : L"";
  while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
  return CopyOut(fallback, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR path) {
  wchar_t buffer[64];
  if (!section || !key) return static_cast<UINT>(defaultValue);
  // The one-character default marks a missing key, so a key that is present but empty yields 0 and
  // not defaultValue.
  const DWORD n = GetPrivateProfileStringW(section, key, L"\x1", buffer, 64, path);
  if (n == 1 && buffer[0] == L'\x1') return static_cast<UINT>(defaultValue);
  const wchar_t* p = buffer;
  bool negative = false;
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  // Digits are read up to the first other character: "12abc" gives 12, "abc" gives 0. The bound
  // stops the loop before long long can overflow, and the cast then keeps the low 32 bits, so "-5"
  // returns 4294967291.
  long long value = 0;
  while (*p >= L'0' && *p <= L'9' && value < 0x100000000LL) value = value * 10 + (*p++ - L'0');
  return static_cast<UINT>(negative ? -value : value);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR path) {
  if (!section || !buffer || size == 0) return 0;
  Ini ini;
  {
    std::lock_guard<std::mutex> lock(IniMutex());
    ini = LoadLocked(path);
  }
  std::vector<std::wstring> items;
  // Values go out with their quotes here, unlike in GetPrivateProfileStringW.
  for (auto& [k, v] : ini.Entries(section)) items.push_back(k + L"=" + v);
  return CopyList(items, buffer, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR path) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, path);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
  if (!section || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string file = PathOf(path);
  std::lock_guard<std::mutex> lock(IniMutex());
  // Creates the file if needed so that there is something to lock; a new one loads as no lines.
  const int guard = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (guard < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Taken before the load, so the lines edited below are the ones read under the lock.
  flock(guard, LOCK_EX);
  Ini ini;
  ini.Load(file);
  long header, end;
  ini.Find(section, &header, &end);
  bool changed = false;
  if (!key) {
    if (header >= 0) {
      // A null key deletes the section, header and body together, up to the next header or the end
      // of the file.
      ini.lines.erase(ini.lines.begin() + header, ini.lines.begin() + end);
      changed = true;
    }
  } else {
    long at = -1;
    std::wstring k, v;
    for (long i = header + 1; header >= 0 && i < end; ++i)
      if (Ini::IsEntry(ini.lines[static_cast<size_t>(i)], &k, &v) && SameName(k, key)) at = i;
    if (!value) {
      if (at >= 0) {
        ini.lines.erase(ini.lines.begin() + at);
        changed = true;
      }
    } else {
      const std::wstring line = std::wstring(key) + L"=" + value;
      if (at >= 0) {
        ini.lines[static_cast<size_t>(at)] = line;
      } else if (header >= 0) {
        // Steps back over blank lines so that the new entry joins the others and the gap before
        // the next header stays. For [A], x=1, blank, [B], end is 3 and the entry goes in at 2.
        long insert = end;
        while (insert > header + 1 && Trim(ini.lines[static_cast<size_t>(insert - 1)]).empty()) --insert;
        ini.lines.insert(ini.lines.begin() + insert, line);
      } else {
        ini.lines.push_back(L"[" + std::wstring(section) + L"]");
        ini.lines.push_back(line);
      }
      changed = true;
    }
  }
  // Deleting something that is not there leaves the lines unchanged, skips the save and counts as
  // success.
  const bool ok = !changed || ini.Save(file);
  flock(guard, LOCK_UN);
  close(guard);
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
