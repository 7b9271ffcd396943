#include "ui/RtcLiveHostWnd.h"

#include "GLog.h"
#include "common/WinHelper.h"
#include "soui/SControls.h"

CRtcLiveHostWnd::CRtcLiveHostWnd() : SHostWnd(L"LAYOUT:XML_LIVE_HOSTWND") {}

CRtcLiveHostWnd::~CRtcLiveHostWnd() = default;

BOOL CRtcLiveHostWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    OnInitDialog();
    res = 0;
    return TRUE;
  }
  if (msg == WM_DESTROY) m_classPage = nullptr;
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// The class entry starts here once the classroom logic exists; until then
// the window only holds its page.
void CRtcLiveHostWnd::OnInitDialog() {
  if (IsVistaSp2OrGreater()) SetWindowAppUserModelId(m_hWnd, L"KorvelStudentApp");
  SOUI::SWindow* root = GetRoot();
  SOUI::SWindow* client = root ? root->FindChildByName(L"wnd_webclient") : nullptr;
  if (client == nullptr) {
    GLog::ErrorLog("CRtcLiveHostWnd: no wnd_webclient in the layout");
    return;
  }
  SOUI::SWindow* made =
      client->CreateChildren(L"<realwnd name=\"webclasswindow\" wndclass=\"cefWebPage\" pos=\"0,0,-0,-0\"/>");
  auto* element = dynamic_cast<SOUI::SRealWnd*>(made);
  m_classPage = element ? static_cast<Korvel::CefWnd*>(static_cast<SOUI::SHostWnd*>(element->GetData())) : nullptr;
  if (m_classPage == nullptr) return;
  m_classPage->SetHostHwnd(m_hWnd);
  m_classPage->SetShowLoading(false);
  // A bridge call from the classroom page has no further effect here.
  m_classPage->GetEventSet()->subscribeEvent(Korvel::EventWebViewNotify::EventID,
                                             [](SOUI::EventArgs*) { return true; });
}
