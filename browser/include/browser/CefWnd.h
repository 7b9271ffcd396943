// The windowed page window: a native host window in which one windowed engine
// browser shows one page as its child window. It turns the Browser's messages
// into page events, keeps the page's loading state and, when asked, shows the
// loading overlay over the page.
#pragma once

#include "browser/Browser.h"
#include "browser/PageEvents.h"
#include "browser/SWebLoadingWnd.h"
#include "soui/SHostWnd.h"

namespace Korvel {

// UI thread.
class CefWnd : public SOUI::SHostWnd, public MessageHandler, public PageWindow {
 public:
  static constexpr UINT_PTR kErrorTimer = 1001;
  enum PageState { kNothing = 0, kLoading = 1, kLoaded = 2, kFailed = 3 };

  CefWnd();
  ~CefWnd() override;

  // An empty URL loads the previous one again.
  void LoadUrl(const SOUI::SStringW& url);
  void Reload();
  void ExecuteJavaScript(const SOUI::SStringW& script);
  void SetShowLoading(bool show) { m_showLoading = show; }
  // Kept for the owner; the page window itself does not use it.
  void SetHostHwnd(HWND host) { m_hostHwnd = host; }
  HWND GetOwnerHostHwnd() const { return m_hostHwnd; }
  SOUI::SStringW GetUrl() const { return m_url; }
  int GetPageState() const { return m_pageState; }
  void SetBrowserFocus();
  void KillBrowserFocus();
  // "url": the page URL; set on a live window it loads at once.
  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading);

  // The page events subscribers use.
  SOUI::SEventSet* GetEventSet() { return &m_events; }
  SWebLoadingWnd* GetOverlay() const { return m_overlay; }
  Browser* GetPageBrowser() const { return m_browser.get(); }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

  // MessageHandler
  bool OnProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                        CefRefPtr<CefProcessMessage> message) override;
  void OnUpdateNotify(const std::wstring& name, int v1, int v2, int v3, int v4, double bytes, int v5, int v6,
                      bool flag) override;
  void OnPlayerEnd(int value) override;

  // PageWindow
  HWND GetPageHwnd() override { return m_hWnd; }
  LRESULT SendPageMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostPageMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  RECT GetPageClientRect() override;
  bool PageHasCapture() override { return m_hWnd && ::GetCapture() == m_hWnd; }
  void FocusPage() override {
    if (m_hWnd) ::SetFocus(m_hWnd);
  }
  void InvalidatePage() override {}
  void PageGone() override;

 private:
  // Raises evt with the root as sender; whether a subscriber handled it.
  bool Raise(SOUI::EventArgs& evt);
  LRESULT OnLoadEnd(int status);
  // After the page's engine side ended: a new page for the next load.
  bool EnsureBrowser();

  SOUI::SStringW m_url;
  CefRefPtr<Browser> m_browser;
  HWND m_hostHwnd = nullptr;
  bool m_showLoading = false;
  int m_pageState = kNothing;
  SWebLoadingWnd* m_overlay = nullptr;  // owned by the toolkit, a child of the root
  SOUI::SEventSet m_events;
  bool m_created = false;
};

}  // namespace Korvel
