/*
 * Runs the live program from launch text to process end. LiveMain turns away stray launches,
 * starts the browser engine and the control centre, sets up the toolkit with its resources, then
 * shows the live window and runs its message loop. Shutting down follows a fixed order, partly in
 * LiveMain and partly in ShutDownServices, because later parts still use earlier ones. Test hooks
 * can replace the browser steps, the resource library and the ways of ending the process.
 */
#include "shell/LiveMain.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "GLog.h"
#include "browser/CefLoad.h"
#include "common/WebDomainSetting.h"
#include "common/WinHelper.h"
#include "resources/NamedIds.h"
#include "shell/ProgramStart.h"
#include "shell/RegisterLiveUiClasses.h"
#include "shell/SControlCenter.h"
#include "shell/SMsgLoopCef.h"
#include "shell/SouiRealWndHandler.h"
#include "shell/StopSignals.h"
#include "soui/SApp.h"
#include "soui/SCairoRender.h"
#include "soui/SHostWnd.h"
#include "soui/SNotifyCenter.h"
#include "ui/RtcLiveHostWnd.h"

namespace {

// An empty hook means the real action. The hooks are read without a lock at the moment of use, so
// they must be set before LiveMain runs.
live_testing::Hooks g_hooks;

std::wstring ModuleFileName(DWORD bufferChars) {
  std::wstring buffer(bufferChars, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), bufferChars);
  // The call returns the length without the terminator, or the buffer size when the path was cut
  // off. With 260 characters a path of 259 is kept, while a longer one, like a failure (0),
  // becomes an empty string.
  buffer.resize(n < bufferChars ? n : 0);
  return buffer;
}

// The executable's folder with its trailing separator; empty when unknown.
std::wstring ExeFolder(DWORD bufferChars) {
  std::wstring path = ModuleFileName(bufferChars);
  size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool BrowserInitialize() {
  if (g_hooks.browserInitialize) return g_hooks.browserInitialize(L"cache_live");
  return Korvel::CefLoad::Initialize(L"cache_live");
}

void BrowserShutDown() {
  if (g_hooks.browserShutDown) {
    g_hooks.browserShutDown();
    return;
  }
  Korvel::CefLoad::ShutDown();
}

const wchar_t* ResourceLibraryName() {
  // The pointer may refer to the hook's own string, so it is valid only until the hooks are set
  // again.
  return g_hooks.resourceLibrary.empty() ? L"KorvelRes.dll" : g_hooks.resourceLibrary.c_str();
}

// The browser engine, the control centre and the toolkit go down in this
// order after a run, and after a start that cannot go on.
void ShutDownServices(SOUI::SApplication* app, SOUI::IResProvider* provider,
                      SOUI::SAutoRefPtr<SOUI::IRenderFactory>& renderFactory) {
  // Each step has its own try block, so an exception from the browser engine is logged and the
  // control centre is still shut down.
  try {
    BrowserShutDown();
  } catch (const std::exception& e) {
    GLog::ErrorLogFmt("Korvel::CefLoad::ShutDown() has exception = %s", e.what());
  }
  try {
    if (SControlCenter* center = SControlCenter::GetInstance()) center->Exit();
  } catch (const std::exception& e) {
    GLog::ErrorLogFmt("SControlCenter::GetInstance()->Exit() has exception = %s", e.what());
  }
  SControlCenter::DestroyInstance();

  // The application goes first, since it works with the provider and the render factory released
  // after it. OleUninitialize pairs with the OleInitialize in LiveMain, so this function must be
  // called only after that point.
  delete app;
  if (provider) provider->Release();
  renderFactory = nullptr;
  OleUninitialize();
}

}  // namespace

namespace live_testing {
// Replaces the whole set, so passing a default Hooks brings every real action back.
void SetHooks(const Hooks& hooks) { g_hooks = hooks; }
}  // namespace live_testing

bool IsBrowserSubProcess(const std::wstring& cmdLine) {
  size_t pos = 0;
  while (pos < cmdLine.size()) {
    while (pos < cmdLine.size() && (cmdLine[pos] == L' ' || cmdLine[pos] == L'\t')) ++pos;
    size_t start = pos;
    if (start < cmdLine.size() && cmdLine[start] == L'"') ++start;
    // Matches only at the start of an argument, after an optional quote. In "a --type=x" the first
    // pass compares at 0 and fails, the second at 2 and succeeds, while "a--type=x" gives false.
    // After trailing blanks the comparison sees an empty rest and fails.
    if (cmdLine.compare(start, 7, L"--type=") == 0) return true;
    while (pos < cmdLine.size() && cmdLine[pos] != L' ' && cmdLine[pos] != L'\t') ++pos;
  }
  return false;
}

// The command line is never written to the log: it names the lesson and
// may carry a cookie.
int LiveMain(HINSTANCE instance, const std::wstring& cmdLine) {
  COnlineWebDomainSetting::GetInstance().Load();
  program_start::StartCrashReporter(ExeFolder(MAX_PATH));

  // Found anywhere in the text, in exactly this lower-case spelling. A launch with neither this
  // word nor a "--type=" argument exits with code 0 before any window or engine is made.
  const bool mainStartup = cmdLine.find(L"mainstartup") != std::wstring::npos;
  const bool subProcess = IsBrowserSubProcess(cmdLine);
  if (!mainStartup && !subProcess) {
    if (g_hooks.strayExit) {
      g_hooks.strayExit(0);
      return 0;
    }
    std::exit(0);
  }

  // A class run ends on a stop signal as on a close of its window.
  std::optional<CStopSignals> stopSignals;
  // Made before the control centre and the window, so a signal during the start is remembered and
  // closes the window once SetWindow names it.
  if (!subProcess) stopSignals.emplace();

  // Has to come before the first window is created, because Windows fixes the process's DPI mode
  // by then.
  program_start::SetDpiAwareness();
  if (!subProcess) SControlCenter::CreateInstance(cmdLine);

  if (!BrowserInitialize()) {
    GLog::ErrorLog("KorvelLive -> CefLoad::Initialize() failed.");
    // The engines' workers must not outlive the exit handlers.
    if (SControlCenter* center = SControlCenter::GetInstance()) {
      // OLE and the toolkit are not started yet, so only the control centre is taken down here,
      // not the whole of ShutDownServices.
      center->Exit();
      SControlCenter::DestroyInstance();
    }
    return 0;
  }

  GLog::InfoLog("Dudedir::enter");
  OleInitialize(nullptr);

  // Component libraries load from the executable's folder.
  SetCurrentDirectoryW(ExeFolder(2 * MAX_PATH).c_str());
  SOUI::SAutoRefPtr<SOUI::IRenderFactory> renderFactory;
  renderFactory.Attach(new SOUI::SCairoRenderFactory());

  auto* app = new SOUI::SApplication(renderFactory, instance, L"SOUIHOST", SOUI::SObjectDefaultRegister());
  const int scale = GetUiScalePercent();
  app->SetDefaultScale(scale);
  GLog::InfoLogFmt("******** korvel-UI-scale-factor value:%d ********", scale);
  RegisterLiveUiClasses(app);

  if (HMODULE res = LoadLibraryW(ResourceLibraryName())) {
    SOUI::IObjRef* obj = nullptr;
    if (SOUI::CreateResProvider(SOUI::RES_PE, &obj)) {
      auto* sys = dynamic_cast<SOUI::IResProvider*>(obj);
      if (sys && sys->Init(reinterpret_cast<WPARAM>(res), 0)) app->LoadSystemNamedResource(sys);
      // The system resources are needed only during the load above, so the provider is released
      // and then its library. The order matters, as the provider reads from the module.
      obj->Release();
    }
    FreeLibrary(res);
  }
  // Without its layouts the live window would be an empty window nobody can
  // close: a missing or unreadable library ends the start here.
  SOUI::IResProvider* provider = nullptr;
  // This second load is kept: the provider serves layouts from the module for the whole run. Its
  // reference is given up in ShutDownServices, after the application is gone.
  if (HMODULE res = LoadLibraryW(ResourceLibraryName())) {
    SOUI::IObjRef* obj = nullptr;
    if (SOUI::CreateResProvider(SOUI::RES_PE, &obj)) {
      provider = dynamic_cast<SOUI::IResProvider*>(obj);
      if (provider == nullptr) {
        obj->Release();
      } else if (!provider->Init(reinterpret_cast<WPARAM>(res), 0)) {
        provider->Release();
        provider = nullptr;
      }
    }
  }
  if (provider == nullptr) {
    static const char kNoResources[] = "KorvelLive -> the resource library KorvelRes.dll is missing or unreadable";
    GLog::ErrorLog(kNoResources);
    std::fprintf(stderr, "%s\n", kNoResources);
    ShutDownServices(app, nullptr, renderFactory);
    return 2;
  }
  app->InitXmlNamedID(Korvel::NamedIdTable(), Korvel::kNamedIdCount, TRUE);
  app->AddResProvider(provider, L"uidef:xml_init");
  program_start::LoadMessageBoxAndMenu(app);

  auto* realWndHandler = new SOUI::CSouiRealWndHandler();
  app->SetRealWndHandler(realWndHandler);
  // Gives up the creating reference, so the handler lives on by the application's own. The loop
  // factory below is treated alike.
  realWndHandler->Release();
  auto* loopFactory = new Korvel::SMsgLoopFactory();
  app->SetMsgLoopFactory(loopFactory);
  loopFactory->Release();

  BOOL dragFullWindows = FALSE;
  // The user's setting is read before it is switched off. The change is written to the user's
  // profile and would outlast the process, so it is put back after the window is deleted.
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &dragFullWindows, 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, SPIF_UPDATEINIFILE);

  auto* notifyCenter = new SOUI::SNotifyCenter();

  auto* liveWnd = new CRtcLiveHostWnd();
  liveWnd->Create(GetDesktopWindow(), 0x80000000u | 0x02000000u, 0, 0, 0, 0, 0);
  liveWnd->SendMessage(WM_INITDIALOG, 0, 0);
  liveWnd->CenterWindow(liveWnd->m_hWnd);
  liveWnd->ShowWindow(SW_SHOWNORMAL);
  stopSignals->SetWindow(liveWnd->m_hWnd);
  if (g_hooks.liveWindowShown) g_hooks.liveWindowShown(liveWnd->m_hWnd);
  app->Run(liveWnd->m_hWnd);
  // The handle must be withdrawn before the window is deleted, or a late signal would post to a
  // dead window.
  stopSignals->SetWindow(nullptr);

  delete liveWnd;
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, dragFullWindows, nullptr, SPIF_UPDATEINIFILE);
  // A reply finishing later would find no notify centre for its UI work:
  // the transfer workers end while the centre is still there.
  if (SControlCenter* center = SControlCenter::GetInstance()) center->StopTransferEngines();
  delete notifyCenter;
  ShutDownServices(app, provider, renderFactory);
  GLog::InfoLog("Dudedir::exit");
  // Done by hand because TerminateProcess runs no destructors of locals or statics.
  stopSignals.reset();

  if (g_hooks.endProcess) {
    g_hooks.endProcess(1);
    return 1;
  }
  TerminateProcess(GetCurrentProcess(), 1);
  return 1;
}

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int) {
  return LiveMain(instance, cmdLine ? std::wstring(cmdLine) : std::wstring());
}
