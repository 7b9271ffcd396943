// The dialog shown while a web-cast lesson (live mode 1) is entered: it loads
// the lesson's web-cast address into a page that stays hidden and stays until
// the user closes it. Made on the caller's stack for one modal run; UI thread.
#pragma once

#include <string>

#include "client/ClientDialog.h"

namespace SOUI {
class SRealWnd;
}
namespace Korvel {
class CefWnd;
}

namespace KorvelClient {

class CEnteringClassRoomWnd : public CClientDialog {
 public:
  // The toolkit's object factory makes one with no address.
  CEnteringClassRoomWnd();
  explicit CEnteringClassRoomWnd(const std::wstring& pageUrl);

  Korvel::CefWnd* GetPageWindow() const { return m_page; }
  SOUI::SRealWnd* GetPageElement() const { return m_element; }

  BOOL OnInitDialog() override { return _CreateWebPage(); }

 private:
  BOOL _CreateWebPage();
  void _LoadPage();

  std::wstring m_pageUrl;
  SOUI::SRealWnd* m_element = nullptr;
  Korvel::CefWnd* m_page = nullptr;
};

}  // namespace KorvelClient
