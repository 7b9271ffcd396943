/*
 * Takes a client process from its command line to its exit code. ClientMain deals with the stop
 * switch first; then, unless the command line marks a helper process, it settles through a named
 * mutex which instance may run and ends leftover client processes. After that it starts the
 * browser engine, the OLE and SOUI layers and the main window, and runs the message loop until it
 * ends. Teardown goes roughly in reverse, with the mutex released last. Hooks can stand in for the
 * browser calls, the resource library and the window's services, so they have to be set before
 * ClientMain starts.
 */
#include "client/ClientEntry.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "GLog.h"
#include "browser/CefLoad.h"
#include "client/LoginWiring.h"
#include "client/ProcessControl.h"
#include "client/RealWndHandler.h"
#include "client/SControlCenter.h"
#include "common/AppPaths.h"
#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "common/WebDomainSetting.h"
#include "common/WinHelper.h"
#include "resources/NamedIds.h"
#include "shell/ProgramStart.h"
#include "shell/SMsgLoopCef.h"
#include "soui/SApp.h"
#include "soui/SCairoRender.h"
#include "soui/SHostWnd.h"
#include "soui/SNotifyCenter.h"
#include "windows.h"

namespace KorvelClient {

const wchar_t* const kInstanceMutexName = L"{4BF9594F-9760-4D7D-9E88-C57E78C70F1C}";

namespace {

// The mutex this process holds; UI thread.
HANDLE g_instanceMutex = nullptr;
// Read without a lock, so SetHooks has to run before ClientMain. A hook left empty means the real
// call is made.
client_testing::Hooks g_hooks;
std::mutex g_servicesLock;
// Guarded by g_servicesLock. MainWindowServices copies it out, so a later SetMainDlgServices does
// not change the copy already taken.
MainDlgServices g_services;

bool BrowserInitialize() {
  if (g_hooks.browserInitialize) return g_hooks.browserInitialize();
  return Korvel::CefLoad::Initialize(L"");
}

void BrowserShutDown() {
  if (g_hooks.browserShutDown) {
    g_hooks.browserShutDown();
    return;
  }
  Korvel::CefLoad::ShutDown();
}

std::wstring ResourceLibraryPath() {
  if (!g_hooks.resourceLibrary.empty()) return g_hooks.resourceLibrary;
  return ExecutableFolder() + L"KorvelRes.dll";
}

// A provider over the library at path, or null.
SOUI::IResProvider* OpenProvider(HMODULE module) {
  // The caller owns one reference to the returned provider and must Release it. A null module is
  // accepted, so the result of LoadLibraryW can be passed straight in.
  SOUI::IObjRef* obj = nullptr;
  if (module == nullptr || !SOUI::CreateResProvider(SOUI::RES_PE, &obj)) return nullptr;
  auto* provider = dynamic_cast<SOUI::IResProvider*>(obj);
  // The cast gave null, so the object can only be released through obj.
  if (provider == nullptr) {
    obj->Release();
    return nullptr;
  }
  if (!provider->Init(reinterpret_cast<WPARAM>(module), 0)) {
    provider->Release();
    return nullptr;
  }
  return provider;
}

MainDlgServices MainWindowServices() {
  // One hooked service is enough for the hooked set to be used whole: the other two stay as the
  // hooks have them, and InstallLoginServices is not called.
  if (g_hooks.services.identity || g_hooks.services.openPages || g_hooks.services.enterClassroom) {
    return g_hooks.services;
  }
  MainDlgServices services;
  {
    std::lock_guard<std::mutex> lock(g_servicesLock);
    services = g_services;
  }
  // Works on the local copy after the lock is released, so g_services stays as it was set and the
  // non-recursive mutex is not held during the call.
  InstallLoginServices(services);
  return services;
}

// The browser engine, the control centre and the toolkit go down in this
// order; each step's exception is logged and the next still runs.
void ShutDownServices(SOUI::SApplication* app, SOUI::IResProvider* provider,
                      SOUI::SAutoRefPtr<SOUI::IRenderFactory>& renderFactory) {
  try {
    BrowserShutDown();
  } catch (const std::exception& e) {
    GLog::ErrorLogFmt("Korvel::CefLoad::ShutDown() has exception = %s", e.what());
  }
  try {
    // On the normal path ClientMain has already called Exit, so Exit must bear a second call; when
    // the resource library is missing, this is the first.
    if (SControlCenter* center = SControlCenter::GetInstance()) center->Exit();
  } catch (const std::exception& e) {
    GLog::ErrorLogFmt("SControlCenter::GetInstance()->Exit() has exception = %s", e.what());
  }
  SControlCenter::DestroyInstance();
  // The application was built on the render factory and had the provider added to it, so it goes
  // before the references held here are dropped.
  delete app;
  if (provider) provider->Release();
  renderFactory = nullptr;
  OleUninitialize();
  // Released last, so a restarted instance polling for the mutex gets in only after this teardown
  // is done.
  ReleaseInstanceMutex();
}

}  // namespace

namespace client_testing {
void SetHooks(const Hooks& hooks) { g_hooks = hooks; }
}  // namespace client_testing

void SetMainDlgServices(const MainDlgServices& services) {
  std::lock_guard<std::mutex> lock(g_servicesLock);
  g_services = services;
}

// Null means this process's own command line. The match is on a whole argument and is
// case-sensitive, and a command line of one argument does not count. This is more than a query: on
// a match it also ends the other client processes.
bool HasCmdLineStop(const wchar_t* fullCmdLine) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(fullCmdLine ? fullCmdLine : GetCommandLineW(), &argc);
  if (argv == nullptr) return false;
  bool stop = false;
  for (int i = 0; argc >= 2 && i < argc && !stop; ++i) stop = std::wstring(argv[i]) == L"--stop";
  LocalFree(argv);
  if (stop) KillClientProcesses();
  return stop;
}

bool HasCmdLineRestart(const std::wstring& cmdLine) { return cmdLine.find(L"restart") != std::wstring::npos; }

// CEF starts its helper processes with a "--type=..." switch, which this substring test picks up.
bool HasCmdLineType(const std::wstring& cmdLine) { return cmdLine.find(L"type") != std::wstring::npos; }

bool IsSecondInstance() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  // Must directly follow CreateMutexW: the call also succeeds when the mutex exists already, and
  // only the error code tells the two cases apart.
  const DWORD error = GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    g_instanceMutex = mutex;
    return false;
  }
  // An open handle would keep the named mutex alive, and every retry in
  // IsSecondInstanceAfterRestart would then find it existing even after the old instance had gone.
  // A mutex that could not be created at all also counts as a second instance.
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return true;
}

// The attempt comes before the deadline check, so there is at least one even with a limit of 0.
// With a limit of 1000 and a retry of 300, attempts fall at about 0, 300, 600, 900 and 1200 ms
// before it gives up.
bool IsSecondInstanceAfterRestart(unsigned limitMs, unsigned retryMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  for (;;) {
    if (!IsSecondInstance()) return false;
    if (GetTickCount64() >= deadline) {
      GLog::ErrorLog("Korvel Restart -> the old instance still holds the single-instance mutex");
      return true;
    }
    Sleep(retryMs);
  }
}

void ReleaseInstanceMutex() {
  // Makes a repeated call, or one from a process that did not get the mutex, do nothing. Windows
  // lets only the owning thread release a mutex, so this belongs on the thread that ran
  // IsSecondInstance.
  if (g_instanceMutex == nullptr) return;
  ReleaseMutex(g_instanceMutex);
  CloseHandle(g_instanceMutex);
  g_instanceMutex = nullptr;
}

bool HoldsInstanceMutex() { return g_instanceMutex != nullptr; }

// The file is read again and only this key changes, so what the live
// program saved meanwhile is kept.
void CheckClearCache() {
  GLog::InfoLog("CheckClearCache()");
  const std::wstring path = CAppPaths::GetInstance().GetConfigPath();
  CConfigIni settings;
  if (!settings.Load(path) || !settings.GetClearCacheNextStart()) return;
  // The flag is cleared and saved before the cache is, so a failure while clearing does not repeat
  // at each start.
  settings.SetClearCacheNextStart(false);
  settings.Save();
  // The shared settings may have been loaded with the flag still set; a later save from them could
  // otherwise bring it back.
  if (auto shared = CConfigIni::GetInstance()) shared->SetClearCacheNextStart(false);
  Korvel::CefLoad::ClearCache();
}

int ClientMain(HINSTANCE instance, const std::wstring& cmdLine) {
  COnlineWebDomainSetting::GetInstance().Load();
  if (!cmdLine.empty()) GLog::InfoLogFmt("Korvel command line: %s", WideStringToUtf8(cmdLine).c_str());
  // Comes before the mutex is touched, so a stop command does not become an instance itself.
  if (HasCmdLineStop()) return 0;
  program_start::StartCrashReporter(ExecutableFolder());

  const bool subProcess = HasCmdLineType(cmdLine);
  // A helper process must skip this block: it would find its parent's mutex and count as a second
  // instance, or go on to end the process that launched it.
  if (!subProcess) {
    bool second = false;
    if (HasCmdLineRestart(cmdLine)) {
      Sleep(1000);
      GLog::InfoLog("Korvel Restart!");
      // The old instance is on its way out: wait for its mutex, so that
      // this instance is the one a later start finds.
      second = IsSecondInstanceAfterRestart(10000);
    } else {
      second = IsSecondInstance();
    }
    if (second) {
      // The class and title must match those given to SApplication and SetWindowTextW below. When
      // no such window is found, the start goes on to KillClientProcesses instead of ending here.
      HWND running = FindWindowW(L"SOUIHOST", kMainWndTitle);
      if (running != nullptr && IsWindow(running)) {
        ShowWindow(running, SW_RESTORE);
        SetForegroundWindow(running);
        GLog::InfoLog("Korvel -> another instance runs; it was brought to the front");
        return 0;
      }
    }
    KillClientProcesses();
    GLog::InfoLog("KillExistProcesss()");
  }

  program_start::SetDpiAwareness();
  // Both steps come before BrowserInitialize, so the cache is cleared while this process has no
  // engine running.
  if (!subProcess) {
    SControlCenter::CreateInstance();
    CheckClearCache();
  }

  if (!BrowserInitialize()) {
    GLog::InfoLog("!Korvel::CefLoad::Initialize()");
    // Null in a helper process, which skipped CreateInstance above.
    if (SControlCenter::GetInstance()) {
      SControlCenter::GetInstance()->Exit();
      SControlCenter::DestroyInstance();
    }
    ReleaseInstanceMutex();
    return 0;
  }

  OleInitialize(nullptr);
  SetCurrentDirectoryW(ExecutableFolder().c_str());
  SOUI::SAutoRefPtr<SOUI::IRenderFactory> renderFactory;
  // Attach takes over the reference that new created without adding one, so setting the pointer to
  // null in ShutDownServices gives it back.
  renderFactory.Attach(new SOUI::SCairoRenderFactory());
  auto* app = new SOUI::SApplication(renderFactory, instance, L"SOUIHOST", SOUI::SObjectDefaultRegister());
  const int scale = GetUiScalePercent();
  app->SetDefaultScale(scale);
  GLog::InfoLogFmt("********korvel-UI-scale-factor value:%d ********", scale);
  RegisterClientUiClasses(app);

  // This library is optional: when it does not load, the start simply goes on. The provider reads
  // from the module, so it is released before FreeLibrary.
  if (HMODULE sys = LoadLibraryW((ExecutableFolder() + L"soui-sys-resource.dll").c_str())) {
    if (SOUI::IResProvider* provider = OpenProvider(sys)) {
      app->LoadSystemNamedResource(provider);
      provider->Release();
    }
    FreeLibrary(sys);
  }
  // Without its layouts the main window would be an empty window nobody can
  // close: a missing or unreadable library ends the start here.
  SOUI::IResProvider* provider = OpenProvider(LoadLibraryW(ResourceLibraryPath().c_str()));
  if (provider == nullptr) {
    static const char kNoResources[] = "Korvel -> the resource library KorvelRes.dll is missing or unreadable";
    GLog::ErrorLog(kNoResources);
    std::fprintf(stderr, "%s\n", kNoResources);
    ShutDownServices(app, nullptr, renderFactory);
    return 2;
  }
  app->InitXmlNamedID(Korvel::NamedIdTable(), Korvel::kNamedIdCount, TRUE);
  app->AddResProvider(provider, L"uidef:xml_init");
  program_start::LoadMessageBoxAndMenu(app);

  auto* realWndHandler = new CSouiRealWndHandler();
  app->SetRealWndHandler(realWndHandler);
  // Drops the reference from new, which leaves the application as the holder; the loop factory
  // below is handed over the same way.
  realWndHandler->Release();
  auto* loopFactory = new Korvel::SMsgLoopFactory();
  app->SetMsgLoopFactory(loopFactory);
  loopFactory->Release();

  // For this session only: a crash must not leave the user's desktop
  // setting changed for good.
  BOOL dragFullWindows = TRUE;
  // The old value is written back once the main window is deleted. If this query fails, the
  // initial TRUE is what gets restored.
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &dragFullWindows, 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);

  auto* notifyCenter = new SOUI::SNotifyCenter();
  auto* mainDlg = new CMainDlg(MainWindowServices());
  int exitCode = 0;
  if (mainDlg->Create(GetActiveWindow(), 0x80000000u | 0x02000000u, 0, 0, 0, 0, 0) == nullptr) {
    GLog::ErrorLog("Korvel -> the main window could not be created");
    exitCode = 3;
  } else {
    ::SetWindowTextW(mainDlg->m_hWnd, kMainWndTitle);
    // Sent by hand, since this window is not made by a Windows dialog function; its set-up thus
    // runs before it is centred and shown.
    mainDlg->SendMessage(WM_INITDIALOG, 0, 0);
    mainDlg->CenterWindow(mainDlg->m_hWnd);
    mainDlg->ShowWindow(SW_SHOWNORMAL);
    if (g_hooks.mainWindowShown) g_hooks.mainWindowShown(mainDlg);
    exitCode = app->Run(mainDlg->m_hWnd);
  }

  // Also reached when Create failed, so exit code 3 goes through the same teardown as a normal
  // end.
  delete mainDlg;
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, dragFullWindows, nullptr, 0);
  // A reply finishing later would find no notify centre for its UI work.
  if (SControlCenter* center = SControlCenter::GetInstance()) center->Exit();
  delete notifyCenter;
  ShutDownServices(app, provider, renderFactory);
  return exitCode;
}

}  // namespace KorvelClient
