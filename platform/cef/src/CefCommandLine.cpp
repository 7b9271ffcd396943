/*
 * Parses a command line into program, switches and arguments, and builds it back. Text input is
 * split into words and passed through InitFromArgv, whose switches go through
 * AppendSwitchWithValue, the one place that adds to the switch list. Lookups normalize the name
 * the same way, so "--foo", "-foo" and "foo" all find one entry.
 */
#include "cef/CefCommandLine.h"

#include <algorithm>

#include "win32/process.h"
#include "win32/textconv.h"

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

std::u16string CefCommandLine::NormalizeSwitchName(const CefString& name) {
  std::u16string n = name.ToString16();
  // The longer prefix is tested first; otherwise "--foo" would lose one hyphen and be stored as
  // "-foo".
  if (n.rfind(u"--", 0) == 0) {
    n.erase(0, 2);
  } else if (n.rfind(u"-", 0) == 0) {
    n.erase(0, 1);
  }
  return n;
}

void CefCommandLine::Reset() {
  program_.clear();
  switches_.clear();
  arguments_.clear();
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
  Reset();
  if (argc <= 0 || !argv) return;
  program_ = CefString(argv[0]);
  bool switchesDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    // Only the first "--" is dropped; a later one is kept as an argument.
    if (!switchesDone && a == "--") {
      switchesDone = true;
      continue;
    }
    // The size test keeps a lone "-" as an argument.
    if (!switchesDone && a.size() > 1 && a[0] == '-') {
      // Splits at the first '=', so "--a=b=c" gives switch "a" with value "b=c".
      size_t eq = a.find('=');
      if (eq == std::string::npos) {
        AppendSwitch(CefString(a));
      } else {
        AppendSwitchWithValue(CefString(a.substr(0, eq)), CefString(a.substr(eq + 1)));
      }
    } else {
      arguments_.push_back(CefString(a));
    }
  }
}

void CefCommandLine::InitFromString(const CefString& commandLine) {
  // Split by the window system's one splitter; a blank line has no program.
  const std::wstring text = commandLine.ToWString();
  std::vector<std::string> words;
  // CommandLineToArgvW returns the running executable's path for an empty string, so blank text
  // must not reach it.
  if (text.find_first_not_of(L" \t") != std::wstring::npos) {
    int argc = 0;
    if (LPWSTR* split = CommandLineToArgvW(text.c_str(), &argc)) {
      for (int i = 0; i < argc; ++i) words.push_back(win32::Utf8FromWide(split[i]));
      LocalFree(split);
    }
  }
  // These pointers refer into words, which must stay unchanged until InitFromArgv has copied them.
  // With no words, argc is 0 and the call just resets.
  std::vector<const char*> argv;
  for (auto& w : words) argv.push_back(w.c_str());
  InitFromArgv(static_cast<int>(argv.size()), argv.data());
}

bool CefCommandLine::HasSwitch(const CefString& name) const {
  std::u16string n = NormalizeSwitchName(name);
  return std::any_of(switches_.begin(), switches_.end(), [&](const auto& s) { return s.first.ToString16() == n; });
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
  std::u16string n = NormalizeSwitchName(name);
  for (const auto& s : switches_) {
    if (s.first.ToString16() == n) return s.second;
  }
  return CefString();
}

void CefCommandLine::GetSwitches(SwitchMap& switches) const {
  switches.clear();
  for (const auto& s : switches_) switches[s.first] = s.second;
}

void CefCommandLine::AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  std::u16string n = NormalizeSwitchName(name);
  // A name made up of hyphens alone, such as the one in "--=x", normalizes to nothing and is
  // ignored.
  if (n.empty()) return;
  for (auto& s : switches_) {
    if (s.first.ToString16() == n) {
      s.second = value;
      return;
    }
  }
  switches_.emplace_back(CefString(n), value);
}

void CefCommandLine::GetArgv(std::vector<CefString>& argv) const {
  argv.clear();
  argv.push_back(program_);
  for (const auto& s : switches_) {
    std::u16string a = u"--" + s.first.ToString16();
    // A switch with an empty value is written without '=', so "--a=" comes back as "--a".
    if (!s.second.empty()) a += u"=" + s.second.ToString16();
    argv.emplace_back(a);
  }
  for (const auto& a : arguments_) argv.push_back(a);
}

CefString CefCommandLine::GetCommandLineString() const {
  std::vector<CefString> argv;
  GetArgv(argv);
  std::u16string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += u" ";
    const std::u16string& a = argv[i].ToString16();
    bool quote = a.find(u' ') != std::u16string::npos;
    out += quote ? u"\"" + a + u"\"" : a;
  }
  return out;
}
