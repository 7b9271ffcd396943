/*
 * Stores system parameters as name=value text and answers SystemParametersInfoW from it, along
 * with screen geometry, the user data folder and the execution state. Set calls go through
 * StoreParam and get calls through ReadParam; both hold the process mutex, then the file lock. The
 * session file in the runtime folder is searched before the user's own file. The mutex is not
 * recursive, so code holding it must not call back into SystemParametersInfoW.
 */
#include "win32/sysparams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "GLog.h"
#include "files/SafeFiles.h"
#include "win32/detail/desktop.h"
#include "win32/detail/user_files.h"
#include "win32/display.h"
#include "win32/window.h"

namespace {

std::atomic<EXECUTION_STATE> g_executionState{ES_CONTINUOUS};

// Allocated once and never deleted, so it can still be locked while static objects are destroyed
// at exit.
std::mutex& ParamMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Empty without a user data folder, so that nothing is read or written.
std::string ParamFile() {
  const std::string dir = win32::detail::UserDataDir();
  return dir.empty() ? std::string() : dir + "/sysparams";
}

// name -> text; read and written whole under an flock of the file's lock.
class ParamLock {
 public:
  // The lock sits on a sibling .lock file and covers the session file too, since readers and
  // writers of both take it. O_CLOEXEC keeps a program started by exec from inheriting the
  // descriptor and with it the lock.
  ParamLock() {
    const std::string file = ParamFile();
    fd_ = file.empty() ? -1 : open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ParamLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

// A value set without SPIF_UPDATEINIFILE lasts for the login session: it is
// kept in the runtime folder (gone at logout), over the user's value.
std::string SessionParamFile() {
  const std::string dir = win32::detail::RuntimeDir();
  return dir.empty() ? std::string() : dir + "/sysparams.session";
}

std::map<std::string, std::string> LoadParamsFrom(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return win32::detail::ParseParamsText(text.str());
}

bool SaveParamsTo(const std::string& file, const std::map<std::string, std::string>& params) {
  if (!files::SaveFile(file, win32::detail::ParamsText(params), 0600)) {
    GLog::ErrorLogFmt("system parameters: cannot write %s", file.c_str());
    return false;
  }
  return true;
}

// Load, change and save stay under one hold of the locks, or another process's change in between
// would be lost. Without SPIF_UPDATEINIFILE the value goes to the session file, or to the user's
// file when there is no runtime folder.
bool StoreParam(const std::string& name, const std::string& value, UINT winIni) {
  std::lock_guard<std::mutex> lock(ParamMutex());
  ParamLock file;
  const std::string session = SessionParamFile();
  auto sessionParams = session.empty() ? std::map<std::string, std::string>() : LoadParamsFrom(session);
  if (!(winIni & SPIF_UPDATEINIFILE) && !session.empty()) {
    sessionParams[name] = value;
    return SaveParamsTo(session, sessionParams);
  }
  // Written for good: the session's own value no longer covers it.
  if (sessionParams.erase(name) != 0 && !SaveParamsTo(session, sessionParams)) return false;
  // Reached only once a session entry of this name is gone from disk; otherwise ReadParam would
  // keep finding the old value first.
  auto params = LoadParamsFrom(ParamFile());
  params[name] = value;
  return SaveParamsTo(ParamFile(), params);
}

bool ReadParam(const std::string& name, std::string* value) {
  std::lock_guard<std::mutex> lock(ParamMutex());
  ParamLock file;
  const std::string session = SessionParamFile();
  if (!session.empty()) {
    auto sessionParams = LoadParamsFrom(session);
    if (auto it = sessionParams.find(name); it != sessionParams.end()) {
      *value = it->second;
      return true;
    }
  }
  auto params = LoadParamsFrom(ParamFile());
  auto it = params.find(name);
  if (it == params.end()) return false;
  *value = it->second;
  return true;
}

// Only the exact text 0 reads as FALSE; other stored text, even an empty value, reads as TRUE.
BOOL ReadBool(const char* name, BOOL fallback) {
  std::string v;
  if (!ReadParam(name, &v)) return fallback;
  return v == "0" ? FALSE : TRUE;
}

}  // namespace

namespace win32::detail {

// Splits at the first '=', so a=b=c gives the name a and the value b=c. Lines without '=' are
// dropped, and the last of several equal names wins.
std::map<std::string, std::string> ParseParamsText(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string ParamsText(const std::map<std::string, std::string>& params) {
  std::string text;
  for (auto& [k, v] : params) text += k + "=" + v + "\n";
  return text;
}

bool ParseWorkArea(const std::string& text, RECT* out) {
  // Four whole numbers that fit a LONG, separated by commas, and nothing else.
  long long v[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != ',') return false;
    // strtoll would skip leading blanks and accept a plus sign, so the first character is checked
    // here. A lone minus gets past this but fails below, where end == p.
    if (!(*p == '-' || (*p >= '0' && *p <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtoll(p, &end, 10);
    if (errno == ERANGE || end == p || v[i] < INT32_MIN || v[i] > INT32_MAX) return false;
    p = end;
  }
  // 0,0,1920,1040 passes; 0,0,1920,1040,5 fails on the unread rest, and 100,0,100,50 fails because
  // right equals left.
  if (*p != 0 || v[2] <= v[0] || v[3] <= v[1]) return false;  // a work area has a size
  *out = {static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
  return true;
}

}  // namespace win32::detail

namespace {

RECT PrimaryRect(bool work) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR m = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY);
  if (m && GetMonitorInfoW(m, &info)) return work ? info.rcWork : info.rcMonitor;
  return RECT{0, 0, 1920, 1080};
}

}  // namespace

namespace win32::detail {

// Decided once, on the first call, so later changes to the environment have no effect.
// KORVEL_USER_DIR comes first, then the private desktop's folder, an absolute XDG_CONFIG_HOME and
// the home folder. The result is empty if PrivateFolder gives nothing either.
std::string UserDataDir() {
  static const std::string dir = [] {
    std::string path;
    if (const char* v = std::getenv("KORVEL_USER_DIR"); v && *v) {
      path = v;
    } else if (PrivateDesktop()) {
      return PrivateFolder("user");
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
      path = std::string(x) + "/korvel";
    } else if (const std::string home = HomeFolder(); !home.empty()) {
      path = home + "/.config/korvel";
    }
    if (path.empty()) {
      GLog::ErrorLog("user data folder: no home folder");
    } else if (const std::string why = files::MakePrivateFolder(path); !why.empty()) {
      GLog::ErrorLogFmt("user data folder cannot be used: %s", why.c_str());
    } else {
      return path;
    }
    // Settings still work in this run, and nobody else's folder is written.
    path = PrivateFolder("user");
    GLog::ErrorLogFmt("user data kept for this run only in %s", path.empty() ? "(none)" : path.c_str());
    return path;
  }();
  return dir;
}

RECT ScreenRect() { return PrimaryRect(false); }

// Starts from the monitor's work area, which a valid stored WorkArea then replaces.
RECT WorkAreaRect() {
  RECT r = PrimaryRect(true);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

}  // namespace win32::detail

// Cases that break share the ERROR_INVALID_PARAMETER ending; handled actions return directly.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  switch (action) {
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETSCREENSAVEACTIVE:
      if (!pvParam) break;
      *static_cast<BOOL*>(pvParam) = ReadBool(action == SPI_GETDRAGFULLWINDOWS ? "DragFullWindows" : "ScreenSaveActive", TRUE);
      return TRUE;
    case SPI_SETDRAGFULLWINDOWS:
    case SPI_SETSCREENSAVEACTIVE:
      return StoreParam(action == SPI_SETDRAGFULLWINDOWS ? "DragFullWindows" : "ScreenSaveActive",
                        uiParam ? "1" : "0", winIni)
                 ? TRUE
                 : FALSE;
    case SPI_GETWORKAREA: {
      if (!pvParam) break;
      RECT r = PrimaryRect(true);
      std::string v;
      RECT stored{};
      if (ReadParam("WorkArea", &v) && win32::detail::ParseWorkArea(v, &stored)) r = stored;
      *static_cast<RECT*>(pvParam) = r;
      return TRUE;
    }
    case SPI_SETWORKAREA: {
      if (!pvParam) break;
      const RECT& r = *static_cast<const RECT*>(pvParam);
      // The same size rule as in ParseWorkArea, so what is stored here can be read back.
      if (r.right <= r.left || r.bottom <= r.top) break;
      // Four 32-bit numbers of at most 11 characters, three commas and the terminator need 48.
      char text[64];
      std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
      return StoreParam("WorkArea", text, winIni) ? TRUE : FALSE;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Only a call with ES_CONTINUOUS changes the value. exchange returns the previous one in the same
// atomic step, so no update from another thread slips between.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
  if (!(flags & ES_CONTINUOUS)) return g_executionState.load();
  return g_executionState.exchange(flags);
}

namespace win32 {
EXECUTION_STATE CurrentExecutionState() { return g_executionState.load(); }

// Deletes the session file under the usual locks, so the values in the user's file show through
// again.
void EndParameterSessionForTesting() {
  std::lock_guard<std::mutex> lock(ParamMutex());
  ParamLock file;
  const std::string session = SessionParamFile();
  if (!session.empty()) std::remove(session.c_str());
}
}  // namespace win32
