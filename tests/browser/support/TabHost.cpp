/*
 * Builds and takes down the toolkit application and its one host window for the tab tests. The
 * handler gives a "cefWebPage" element a CefWnd and keeps it in the element's data slot, where the
 * destroy call finds it again. The handler is set before the host is made and outlives it, because
 * the elements call it at both ends.
 */
#include "support/TabHost.h"

#include <gtest/gtest.h>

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
  // Stored as the very type that OnRealWndDestroy casts back to; the slot keeps no type, so a
  // pointer to another base would come back wrong.
  wnd->SetData(static_cast<SOUI::SHostWnd*>(page));
  return page->GetHwnd();
}

void TestRealWndHandler::OnRealWndDestroy(SOUI::SRealWnd* wnd) {
  auto* page = static_cast<SOUI::SHostWnd*>(wnd->GetData());
  if (!page) return;
  // Emptied first, so a second call for the same element finds nothing to delete.
  wnd->SetData(nullptr);
  page->DestroyWindow();
  delete page;
}

void MakeTabHost(const char* layout, std::unique_ptr<SOUI::SApplication>& app,
                 SOUI::SAutoRefPtr<TestRealWndHandler>& handler, std::unique_ptr<SOUI::SHostWnd>& host,
                 Korvel::STabPageContainerWnd*& pages, Korvel::STabButtonContainerWnd*& buttons) {
  app = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
  app->RegisterWindowClass<Korvel::STabPageContainerWnd>();
  app->RegisterWindowClass<Korvel::STabButtonContainerWnd>();
  handler.Attach(new TestRealWndHandler());
  app->SetRealWndHandler(handler);
  host = std::make_unique<SOUI::SHostWnd>();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(layout));
  host->SetLayoutXml(doc.child("SOUI"));
  ASSERT_TRUE(host->Create(nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 600, 400));
  pages = static_cast<Korvel::STabPageContainerWnd*>(host->GetRoot()->FindChildByName(L"pages"));
  buttons = static_cast<Korvel::STabButtonContainerWnd*>(host->GetRoot()->FindChildByName(L"buttons"));
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(buttons, nullptr);
  // Checks the two unchecked casts above, which trust the names in the layout.
  ASSERT_TRUE(pages->IsClass(Korvel::STabPageContainerWnd::GetClassName()));
  ASSERT_TRUE(buttons->IsClass(Korvel::STabButtonContainerWnd::GetClassName()));
}

void DestroyTabHost(std::unique_ptr<SOUI::SApplication>& app, SOUI::SAutoRefPtr<TestRealWndHandler>& handler,
                    std::unique_ptr<SOUI::SHostWnd>& host) {
  if (host) host->DestroyWindow();
  host.reset();
  if (app) app->SetRealWndHandler(nullptr);
  handler = nullptr;
  app.reset();
}
