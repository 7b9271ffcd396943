/*
 * Supplies the native windows that stand behind SOUI real-window elements, and registers the
 * client's skin and control classes. A table maps an element's class name to a window style and a
 * maker function. OnRealWndCreate either adopts a window handed over by the element's owner or
 * makes a new one, and stores only the new one in the element's data. OnRealWndDestroy goes by
 * that data, so adopted windows are left alone.
 */
#include "client/RealWndHandler.h"

#include "browser/CefWnd.h"
#include "browser/OsrCefWnd.h"
#include "browser/SWebLoadingWnd.h"
#include "browser/TabContainers.h"
#include "shell/SComboBoxEx1.h"
#include "shell/SListBoxEx1.h"
#include "shell/SMainCaption.h"
#include "shell/SSkinRingProgress.h"
#include "soui/SApng.h"
#include "soui/SHostWnd.h"
#include "ui/LiveRealWnds.h"

namespace KorvelClient {

namespace {

struct RealWndKind {
  const wchar_t* wndClass;
  DWORD style;
  bool takesUserData;  // an existing window handed over in the element's user data
  bool sendsInit;
  SOUI::SHostWnd* (*make)();
};

template <class T>
SOUI::SHostWnd* Make() {
  return new T();
}

// The layout goes in through the constructor, which Make cannot do, so this page needs its own
// maker.
SOUI::SHostWnd* MakeVideoPreviewPage() { return new SOUI::SHostWnd(L"LAYOUT:PAGE_LIVEVIDEO"); }

// Compared case-sensitively; the first match decides.
const RealWndKind kKinds[] = {
    {L"VideoPreviewWnd", 0x94000000, true, true, &Make<CVideoPreviewRealWnd>},
    {L"CRealWndDlg_VIDEOPREVIEW", 0x10000000, false, false, &MakeVideoPreviewPage},
    {L"cefWebPage", 0x54000000, false, false, &Make<Korvel::CefWnd>},
    {L"korvelwndplay", 0x90000000, false, false, &Make<Korvel::CefWnd>},
    {L"popupbrowserex", 0x50000000, false, false, &Make<Korvel::CefWnd>},
};

const RealWndKind* FindKind(const SOUI::SStringW& wndClass) {
  for (const RealWndKind& kind : kKinds) {
    if (wndClass == kind.wndClass) return &kind;
  }
  return nullptr;
}

}  // namespace

HWND CSouiRealWndHandler::OnRealWndCreate(SOUI::SRealWnd* wnd) {
  const RealWndKind* kind = FindKind(wnd->GetParamClass());
  // Null tells the caller that no window was made for a class the table does not know.
  if (kind == nullptr) return nullptr;
  SOUI::ISwndContainer* container = wnd->GetContainer();
  HWND host = container ? container->GetHostHwnd() : nullptr;
  // The user data is cast without a check, so for such a class it must be 0 or a pointer to an
  // SHostWnd.
  if (kind->takesUserData && wnd->GetUserData() != 0) {
    // The element's owner keeps that window: only its parent changes.
    auto* existing = reinterpret_cast<SOUI::SHostWnd*>(wnd->GetUserData());
    ::SetParent(existing->m_hWnd, host);
    return existing->m_hWnd;
  }
  SOUI::SHostWnd* window = kind->make();
  HWND hwnd = window->Create(host, kind->style, 0, 0, 0, 0, 0);
  if (hwnd == nullptr) {
    // SetData has not run yet, so OnRealWndDestroy could not find this object to delete it.
    delete window;
    return nullptr;
  }
  if (kind->sendsInit) window->SendMessage(WM_INITDIALOG, 0, 0);
  // From here on the handler owns the window object through the element, until OnRealWndDestroy
  // takes it back.
  wnd->SetData(window);
  return hwnd;
}

void CSouiRealWndHandler::OnRealWndDestroy(SOUI::SRealWnd* wnd) {
  if (FindKind(wnd->GetParamClass()) == nullptr) return;
  auto* window = static_cast<SOUI::SHostWnd*>(wnd->GetData());
  if (window == nullptr) return;
  // Cleared first, so a second destroy call for this element, even one made during DestroyWindow,
  // finds null and returns. The native window then goes before the object that handles its
  // messages.
  wnd->SetData(nullptr);
  window->DestroyWindow();
  delete window;
}

// FALSE leaves the initialisation to SOUI's default handling.
BOOL CSouiRealWndHandler::OnRealWndInit(SOUI::SRealWnd*) { return FALSE; }

// FALSE leaves placing the window to SOUI, which is why OnRealWndCreate can pass a zero position
// and size.
BOOL CSouiRealWndHandler::OnRealWndSize(SOUI::SRealWnd*) { return FALSE; }

// Host-window classes (the page window, the web-cast entering window) have no
// XML name of their own: the real-window handler and their owners make them.
BOOL RegisterClientUiClasses(SOUI::SApplication* app) {
  BOOL result = FALSE;
  // Layouts can name these classes only once they are registered, so ClientMain calls this before
  // it loads any resources.
  result = app->RegisterSkinClass<SOUI::SSkinGif>();
  result = app->RegisterSkinClass<SOUI::SSkinAPNG>();
  result = app->RegisterSkinClass<SOUI::SSkinRingProgress>();
  result = app->RegisterWindowClass<SMainCaption>();
  result = app->RegisterWindowClass<SOUI::SGifPlayer>();
  result = app->RegisterWindowClass<SOUI::SImageMaskWnd>();
  result = app->RegisterWindowClass<SOUI::SListBoxEx1>();
  result = app->RegisterWindowClass<SOUI::SComboBoxEx1>();
  result = app->RegisterWindowClass<Korvel::OsrCefWnd>();
  result = app->RegisterWindowClass<Korvel::SWebLoadingWnd>();
  result = app->RegisterWindowClass<Korvel::STabPageContainerWnd>();
  result = app->RegisterWindowClass<Korvel::STabButtonContainerWnd>();
  return result;
}

}  // namespace KorvelClient
