// The toolkit side of the tab tests: a real-window handler that makes a page
// window for "cefWebPage" elements as the programs' handlers do.
#pragma once

#include <memory>

#include "browser/TabContainers.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "soui/SHostWnd.h"

// With fill off it leaves the data slot empty.
class TestRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
 public:
  HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override;
  void OnRealWndDestroy(SOUI::SRealWnd* wnd) override;
  BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
  BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }
  bool fill = true;
};

// An application with the tab windows registered and the handler set, and a
// shown host made from layout, whose "pages" and "buttons" are found.
void MakeTabHost(const char* layout, std::unique_ptr<SOUI::SApplication>& app,
                 SOUI::SAutoRefPtr<TestRealWndHandler>& handler, std::unique_ptr<SOUI::SHostWnd>& host,
                 Korvel::STabPageContainerWnd*& pages, Korvel::STabButtonContainerWnd*& buttons);
// Destroys what MakeTabHost made (any of it may be gone already).
void DestroyTabHost(std::unique_ptr<SOUI::SApplication>& app, SOUI::SAutoRefPtr<TestRealWndHandler>& handler,
                    std::unique_ptr<SOUI::SHostWnd>& host);
