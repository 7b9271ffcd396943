/*
 * Start-up steps that the live program can do without: when a library, a system call or a layout
 * is missing, each step gives up quietly or logs it, and the start goes on.
 */
#include "shell/ProgramStart.h"

#include "GLog.h"
#include "common/WinHelper.h"
#include "soui/SApp.h"
#include "windows.h"

namespace program_start {

void StartCrashReporter(const std::wstring& folder) {
  if (folder.empty()) return;
  HMODULE module = LoadLibraryW((folder + L"CrashReport.dll").c_str());
  if (module == nullptr) return;
  using InitializeFn = void (*)();
  // The library stays loaded after this call, so whatever its initialiser installs keeps its code.
  if (auto init = reinterpret_cast<InitializeFn>(GetProcAddress(module, "Initialize"))) init();
}

void SetDpiAwareness() {
  // The older system-wide call is tried only when this one fails.
  if (SetProcessDpiAwarenessWrapper(2)) {
    GLog::InfoLog("SetProcessDpiAwarenessWrapper Success!");
    return;
  }
  GLog::InfoLog("SetProcessDpiAwarenessWrapper failed!");
  GLog::InfoLog(SetProcessDPIAwareWrapper() ? "SetProcessDPIAwareWrapper Success!"
                                            : "SetProcessDPIAwareWrapper failed!");
}

void LoadMessageBoxAndMenu(SOUI::SApplication* app) {
  pugi::xml_document box;
  if (app->LoadXmlDocment(box, L"XML_MESSAGEBOX", L"LAYOUT")) app->SetMsgTemplate(box.child("SOUI"));
  pugi::xml_document menu;
  if (app->LoadXmlDocment(menu, L"menu_editmenu", L"SMENU")) {
    SOUI::SRicheditMenuDef::getSingleton().SetMenuXml(menu.child("editmenu"));
  }
}

}  // namespace program_start
