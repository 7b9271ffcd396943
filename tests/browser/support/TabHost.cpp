#include "support/TabHost.h"

#include "browser/CefWnd.h"

HWND TestRealWndHandler::OnRealWndCreate(SOUI::SRealWnd* wnd) {
  if (wnd->GetParamClass() != L"cefWebPage" || !fill) return nullptr;
  auto* page = new Korvel::CefWnd();
  HWND host = wnd->GetContainer() ? wnd->GetContainer()->GetHostHwnd() : nullptr;
  if (!page->Create(host, 0x54000000, 0, 0, 0, 0, 0)) {
    delete page;
    return nullptr;
  }
  page->SendMessage(WM_INITDIALOG, 0, 0);
  wnd->SetData(static_cast<SOUI::SHostWnd*>(page));
  return page->GetHwnd();
}

void TestRealWndHandler::OnRealWndDestroy(SOUI::SRealWnd* wnd) {
  auto* page = static_cast<SOUI::SHostWnd*>(wnd->GetData());
  if (!page) return;
  wnd->SetData(nullptr);
  page->DestroyWindow();
  delete page;
}
