#include "client/EnteringClassRoomWnd.h"

#include "GLog.h"
#include "browser/CefWnd.h"
#include "soui/SControls.h"
#include "soui/SEvents.h"

namespace KorvelClient {

CEnteringClassRoomWnd::CEnteringClassRoomWnd() : CEnteringClassRoomWnd(std::wstring()) {}

CEnteringClassRoomWnd::CEnteringClassRoomWnd(const std::wstring& pageUrl)
    : SOUI::SHostDialog(L"LAYOUT:XML_LIVE_ENTERING_CLASSROOM"), m_pageUrl(pageUrl) {}

BOOL CEnteringClassRoomWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    res = _CreateWebPage();
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL CEnteringClassRoomWnd::_CreateWebPage() {
  SOUI::SWindow* container = GetRoot() ? GetRoot()->FindChildByName(L"webcontainer") : nullptr;
  if (container == nullptr) {
    GLog::ErrorLog("CEnteringClassRoomWnd::_CreateWebPage -> the layout has no webcontainer");
    return TRUE;
  }
  m_element = dynamic_cast<SOUI::SRealWnd*>(container->CreateChildren(
      L"<realwnd pos=\"1dp,0dp,-1dp,-1dp\" name=\"krvwindow\" wndclass=\"cefWebPage\" url=\"about:blank\" />"));
  m_page = m_element ? dynamic_cast<Korvel::CefWnd*>(static_cast<SOUI::SHostWnd*>(m_element->GetData())) : nullptr;
  if (m_page == nullptr) {
    GLog::ErrorLog("CEnteringClassRoomWnd::_CreateWebPage -> no page window");
    return TRUE;
  }
  m_page->SetHostHwnd(m_hWnd);
  m_page->SetShowLoading(false);
  _LoadPage();
  // The page loads and runs without being shown.
  if (m_page->GetRoot()) m_page->GetRoot()->SetVisible(FALSE, TRUE);
  m_element->SetVisible(FALSE, TRUE);
  return TRUE;
}

void CEnteringClassRoomWnd::_LoadPage() {
  if (m_page == nullptr || m_pageUrl.empty()) return;
  // The address may carry the lesson's signature: never logged.
  GLog::InfoLog("CEnteringClassRoomWnd::_LoadPage -> loading the web-cast page");
  m_page->LoadUrl(m_pageUrl.c_str());
}

BOOL CEnteringClassRoomWnd::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() == SOUI::EVT_CMD && evt->nameFrom == L"btn_close") {
    ShowWindow(SW_HIDE);
    EndDialog(8);
    return TRUE;
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

}  // namespace KorvelClient
