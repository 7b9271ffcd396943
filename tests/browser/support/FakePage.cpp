/*
 * Notes the messages sent to the page window double and starts the engine with or without
 * windowless rendering.
 */
#include "support/FakePage.h"

#include "browser/CefLoad.h"
#include "browser/ClientAppEx.h"
#include "cef/CefTesting.h"

LRESULT FakePage::SendPageMessage(UINT message, WPARAM, LPARAM lParam) {
  Msg m{message, lParam, false, L""};
  // The text is copied during the call, because the pointer need not stay valid after it.
  if (message == Korvel::kMsgTitleChange && lParam) m.text = reinterpret_cast<const wchar_t*>(lParam);
  messages.push_back(m);
  return 0;
}

void StartEngine(bool windowless) {
  cef_testing::SetProcessArguments({"Korvel"});
  if (!windowless) {
    Korvel::CefLoad::Initialize();
    return;
  }
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  CefRefPtr<ClientAppEx> app = new ClientAppEx();
  CefInitialize(CefMainArgs(), settings, app.get(), nullptr);
}
