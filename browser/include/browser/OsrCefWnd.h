// A page drawn inside a toolkit window: its browser is windowless, paints into
// the Browser's view bitmap, and the window forwards the toolkit's input.
#pragma once

#include "browser/Browser.h"
#include "browser/PageEvents.h"
#include "soui/SWindow.h"

namespace Korvel {

// UI thread.
class OsrCefWnd : public SOUI::SWindow, public MessageHandler, public PageWindow {
  SOUI_CLASS_NAME(OsrCefWnd, SOUI::SWindow, L"OSRCEF")

 public:
  OsrCefWnd();
  ~OsrCefWnd() override;

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  // The engine's cursor stays in force.
  BOOL OnSetCursor(const SOUI::CPoint&) override { return TRUE; }

  // MessageHandler
  bool OnProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                        CefRefPtr<CefProcessMessage> message) override;
  void OnUpdateNotify(const std::wstring& name, int v1, int v2, int v3, int v4, double bytes, int v5, int v6,
                      bool flag) override;
  void OnPlayerEnd(int value) override;

  // PageWindow
  HWND GetPageHwnd() override;
  LRESULT SendPageMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostPageMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  RECT GetPageClientRect() override;
  bool PageHasCapture() override { return IsCaptured() != FALSE; }
  void FocusPage() override { SetFocus(); }
  void InvalidatePage() override { Invalidate(); }

  const SOUI::SStringW& GetUrl() const { return m_url; }
  Browser* GetPageBrowser() const { return m_browser.get(); }

 private:
  SOUI::SStringW m_url;
  CefRefPtr<Browser> m_browser;
};

}  // namespace Korvel
