#include "browser/CefLoad.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "GLog.h"
#include "Platform.h"
#include "browser/ClientAppEx.h"
#include "cef/CefApp.h"
#include "common/AppPaths.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "files/SafeFiles.h"

namespace {

// Process-wide values of the browser process, written on the UI thread
// before the engine starts.
bool g_hardwareAccelerate = true;
bool g_webglCompatible = true;
bool g_mfVideoCapture = true;
// The user agent is guarded by g_userAgentMutex: a caller on another thread
// must not race the start-up that reads it.
std::mutex g_userAgentMutex;
std::wstring g_userAgent;

// Remote debugging exposes every page to local processes: only a debug build
// may open the port, and only when asked.
int RemoteDebuggingPort() {
#ifdef NDEBUG
  return 0;
#else
  const char* on = std::getenv("KORVEL_BROWSER_REMOTE_DEBUGGING");
  return on && std::strcmp(on, "1") == 0 ? 8088 : 0;
#endif
}

}  // namespace

void SetHardwareAccelerate(bool on) { g_hardwareAccelerate = on; }
void SetWebglCompatible(bool on) { g_webglCompatible = on; }
void SetMFVideoCaptureEnabled(bool on) { g_mfVideoCapture = on; }
bool IsHardwareAccelerate() { return g_hardwareAccelerate; }
bool IsWebglCompatible() { return g_webglCompatible; }
bool IsMFVideoCaptureEnabled() { return g_mfVideoCapture; }

void BuildUserAgent(int identity, const std::wstring& osName, const std::wstring& fileVersion) {
  const wchar_t* role = identity == 1 ? L"teacher" : identity == 2 ? L"assistant" : L"student";
  std::wstring ua = L"Mozilla/5.0 (Windows NT " + Korvel::detail::OsVersionText() +
                    L"; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/76.0.3809.132 Safari/537.36 korvel_" +
                    role + L"_" + osName + L"(" + fileVersion + L")";
  Korvel::CefLoad::SetUserAgent(ua);
}

namespace Korvel {

namespace {
std::wstring& CacheRootForTesting() {
  static std::wstring root;  // written once before any start, read after
  return root;
}
}  // namespace

std::wstring CefLoad::GetCacheRoot() {
  if (!CacheRootForTesting().empty()) return CacheRootForTesting();
  return std::wstring(CAppPaths::GetInstance().GetExeDir()) + L"cache";
}

void CefLoad::SetCacheRootForTesting(const std::wstring& root) { CacheRootForTesting() = root; }

void CefLoad::SetUserAgent(const std::wstring& userAgent) {
  std::lock_guard<std::mutex> lock(g_userAgentMutex);
  g_userAgent = userAgent;
}

std::wstring CefLoad::GetUserAgent() {
  std::lock_guard<std::mutex> lock(g_userAgentMutex);
  return g_userAgent;
}

bool CefLoad::Initialize(const std::wstring& cacheSubFolder) {
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.windowless_rendering_enabled = 0;
  settings.log_severity = LOGSEVERITY_DISABLE;
  settings.remote_debugging_port = RemoteDebuggingPort();
  std::wstring userAgent = GetUserAgent();
  if (!userAgent.empty()) settings.user_agent = CefString(userAgent);
  settings.locale = CefString("zh-CN");
  std::wstring cache = GetCacheRoot();
  if (!cacheSubFolder.empty()) cache += L"/" + cacheSubFolder;
  settings.cache_path = CefString(cache);
  settings.ca_file = CefString(detail::ServiceCaBundle());

  CefRefPtr<ClientAppEx> app = new ClientAppEx();
  if (CefExecuteProcess(args, app.get(), nullptr) >= 0) return false;
  // Cookies and pages of the user's lessons live there: only this user may
  // enter it. A folder that cannot be made private is not used at all.
  // The folder that holds the cache root (the executable's) is taken as it is.
  const std::string base = std::filesystem::path(WideStringToUtf8(GetCacheRoot())).parent_path().string();
  const std::string why = files::MakePrivateFolder(WideStringToUtf8(cache), base);
  if (!why.empty()) {
    GLog::ErrorLogFmt("CefLoad: the cache folder cannot be used, running without one: %s", why.c_str());
    settings.cache_path = CefString(std::wstring());
  }
  // A failed start is reported as one: the callers end the program.
  return CefInitialize(args, settings, app.get(), nullptr);
}

void CefLoad::ShutDown() { CefShutdown(); }

void CefLoad::DoMessageLoopWork() { CefDoMessageLoopWork(); }

void CefLoad::ClearCache() {
  std::wstring root = GetCacheRoot();
  errno = 0;
  bool deleted = DeleteDirectoryTree(root);
  int code = errno;
  // Files that stayed behind (read-only, in use) mean the cache is not clear.
  bool ok = deleted && !FileExists(root);
  if (!ok) GLog::ErrorLog(std::strerror(code ? code : deleted ? ENOTEMPTY : ENOENT));
  GLog::ErrorLog(ok ? "ClearCache: OK" : "ClearCache: NG");
}

}  // namespace Korvel

ClientAppEx::ClientAppEx() : m_v8Handler(new CCEFV8HandlerEx()) {}

void ClientAppEx::OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) {
  if (!processType.empty() || !commandLine) return;
  if (!IsHardwareAccelerate()) commandLine->AppendSwitch("disable-accelerated-video-decode");
  for (const char* name : {"enable-webgl", "enable-media-stream", "enable-speech-input", "enable-touch-drag-drop",
                           "enable-usermedia-screen-capture", "enable-experimental-web-platform-features",
                           "enable-quic", "ignore-gpu-blacklist", "disable-pinch"})
    commandLine->AppendSwitch(name);
  commandLine->AppendSwitchWithValue("touch-events", "enabled");
  commandLine->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");

  std::string features = commandLine->GetSwitchValue("disable-features").ToString();
  if (!IsMFVideoCaptureEnabled()) {
    if (!features.empty()) features += ",";
    features += "MediaFoundationVideoCapture";
  }
  if (!features.empty()) commandLine->AppendSwitchWithValue("disable-features", CefString(features));

  const long kMinArea = 1366L * 768L;
  if (!Korvel::detail::LogicalScreenAreaAbove(kMinArea)) {
    double scale = Korvel::detail::ScaleForMinArea(kMinArea);
    if (scale < 1.0) scale = 1.0;
    char text[64];
    auto end = std::to_chars(text, text + sizeof text - 1, scale, std::chars_format::fixed, 6).ptr;
    *end = '\0';
    commandLine->AppendSwitchWithValue("--force-device-scale-factor", CefString(text));
    GLog::InfoLogFmt("******** --force-device-scale-factor value:%s ********", text);
  }
  if (IsWebglCompatible()) commandLine->AppendSwitchWithValue("--use-gl", "swiftshader");
}

void ClientAppEx::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) {
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  for (int i = 0; i < CCEFV8HandlerEx::kNameCount; ++i) {
    const CefString& name = m_v8Handler->Name(i);
    global->SetValue(name, CefV8Value::CreateFunction(name, m_v8Handler.get()), V8_PROPERTY_ATTRIBUTE_NONE);
  }
}
