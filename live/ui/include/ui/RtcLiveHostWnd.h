// The live window: a host window from "LAYOUT:XML_LIVE_HOSTWND" holding the
// classroom page. Created, run and destroyed on the UI thread by the entry
// point; destroying its native window ends the program's loop.
#pragma once

#include "browser/CefWnd.h"
#include "soui/SHostWnd.h"

class CRtcLiveHostWnd : public SOUI::SHostWnd {
 public:
  CRtcLiveHostWnd();
  ~CRtcLiveHostWnd() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

  // The classroom page, once the window is initialised; owned by its element.
  Korvel::CefWnd* GetClassPage() const { return m_classPage; }

 private:
  void OnInitDialog();

  Korvel::CefWnd* m_classPage = nullptr;
};
