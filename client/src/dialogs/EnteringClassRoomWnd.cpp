/*
 * Builds a browser element inside the dialog's container at run time, takes the page window from
 * it and loads the address given at construction. _CreateWebPage needs the layout to exist,
 * because it finds the container by name; a missing piece is logged and the result is TRUE either
 * way.
 */
#include "client/EnteringClassRoomWnd.h"

#include "GLog.h"
#include "browser/CefWnd.h"
#include "soui/SControls.h"

namespace KorvelClient {

CEnteringClassRoomWnd::CEnteringClassRoomWnd() : CEnteringClassRoomWnd(std::wstring()) {}

CEnteringClassRoomWnd::CEnteringClassRoomWnd(const std::wstring& pageUrl)
    // Closing is the only way out.
    : CClientDialog(L"LAYOUT:XML_LIVE_ENTERING_CLASSROOM", {{L"btn_close", 8}}, true), m_pageUrl(pageUrl) {}

BOOL CEnteringClassRoomWnd::_CreateWebPage() {
  SOUI::SWindow* container = Child(L"webcontainer");
  if (container == nullptr) {
    GLog::ErrorLog("CEnteringClassRoomWnd::_CreateWebPage -> the layout has no webcontainer");
    return TRUE;
  }
  m_element = dynamic_cast<SOUI::SRealWnd*>(container->CreateChildren(
      L"<realwnd pos=\"1dp,0dp,-1dp,-1dp\" name=\"krvwindow\" wndclass=\"cefWebPage\" url=\"about:blank\" />"));
  // The data is cast to SHostWnd first because dynamic_cast must start from a class type; a window
  // of another class gives null.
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
  // Without an address the element stays on about:blank.
  if (m_page == nullptr || m_pageUrl.empty()) return;
  // The address may carry the lesson's signature: never logged.
  GLog::InfoLog("CEnteringClassRoomWnd::_LoadPage -> loading the web-cast page");
  m_page->LoadUrl(m_pageUrl.c_str());
}

}  // namespace KorvelClient
