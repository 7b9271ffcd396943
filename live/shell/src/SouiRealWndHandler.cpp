/*
 * Makes and destroys the native windows behind SRealWnd elements, picked by the element's window
 * class from a fixed table. Creation either moves a window supplied in the element's user data
 * under the host, or makes a new one and stores it in the element's data slot. Destruction works
 * from that slot alone, so it must be filled only with windows this handler made.
 */
#include "shell/SouiRealWndHandler.h"

#include <cwchar>
#include <functional>

#include "GLog.h"
#include "browser/CefWnd.h"
#include "soui/SHostWnd.h"
#include "ui/LiveRealWnds.h"

namespace SOUI {

namespace {

struct RealWndKind {
  const wchar_t* wndClass;
  const char* log;  // null: nothing logged
  DWORD style;
  bool takesUserData;  // an existing window handed over in the element's user data
  bool sendsInit;
  bool destroyed;  // the document camera's container keeps its own render window
  SHostWnd* (*make)();
};

// Gives each window type a plain function of the same signature, so a table row can hold its
// default construction as a pointer.
template <class T>
SHostWnd* Make() {
  return new T();
}

SHostWnd* MakeVideoPreviewPage() { return new SHostWnd(L"LAYOUT:PAGE_LIVEVIDEO"); }

// Compared case-sensitively in this order; the first match decides.
const RealWndKind kKinds[] = {
    {L"StudentVideoRenderWnd", "--Create StudentVideoRenderWnd-----------------------------------------", 0x54000000,
     true, true, true, &Make<CVideoRenderRealWnd>},
    {L"TeacherVideoRenderWnd", "--Create TeacherVideoRenderWnd-----------------------------------------", 0x54000000,
     true, true, true, &Make<CTeacherVideoRenderWnd>},
    {L"cefWebPage", "--Create cefWebPage-----------------------------------------", 0x54000000, true, true, true,
     &Make<Korvel::CefWnd>},
    {L"highmeterVideoRenderWnd", "--Create highmeterVideoRenderWnd-----------------------------------------",
     0x54000000, true, true, false, &Make<CHighMeterVideoRenderRealWnd>},
    {L"VideoPreviewWnd", nullptr, 0x94000000, true, true, true, &Make<CVideoPreviewRealWnd>},
    {L"CRealWndDlg_VIDEOPREVIEW", nullptr, 0x10000000, false, false, true, &MakeVideoPreviewPage},
    {L"korvelwndplay", nullptr, 0x90000000, false, false, true, &Make<Korvel::CefWnd>},
    {L"popupbrowserex", nullptr, 0x50000000, false, false, true, &Make<Korvel::CefWnd>},
    {L"LiveLayer1", nullptr, 0x90000000, true, true, true, &Make<CLiveLayerWnd1>},
    {L"LiveLayer2", nullptr, 0x90000000, true, true, true, &Make<CLiveLayerWnd2>},
    {L"LiveLayer3", nullptr, 0x90000000, true, true, true, &Make<CLiveLayerWnd3>},
    {L"LiveLayer4", nullptr, 0x90000000, true, true, true, &Make<CLiveLayerWnd4>},
};

// The result points into the static table and stays valid; null means the class is not one handled
// here.
const RealWndKind* FindKind(const SStringW& wndClass) {
  for (const RealWndKind& kind : kKinds) {
    if (wndClass == kind.wndClass) return &kind;
  }
  return nullptr;
}

HWND HostOf(SRealWnd* wnd) {
  ISwndContainer* container = wnd->GetContainer();
  return container ? container->GetHostHwnd() : nullptr;
}

}  // namespace

HWND CSouiRealWndHandler::OnRealWndCreate(SRealWnd* wnd) {
  const RealWndKind* kind = FindKind(wnd->GetParamClass());
  if (kind == nullptr) return nullptr;
  if (kind->log) GLog::InfoLog(kind->log);
  HWND host = HostOf(wnd);
  // Kinds without takesUserData ignore the user data and get a new window. For the others it must
  // hold an SHostWnd pointer, since the cast cannot check it.
  if (kind->takesUserData && wnd->GetUserData() != 0) {
    // The owner keeps it: the data slot stays empty so destroy leaves it alone.
    auto* existing = reinterpret_cast<SHostWnd*>(wnd->GetUserData());
    ::SetParent(existing->m_hWnd, host);
    return existing->m_hWnd;
  }
  SHostWnd* window = kind->make();
  HWND hwnd = window->Create(host, kind->style, 0, 0, 0, 0, 0);
  // Nothing else owns the object yet, so a failed Create must delete it here; the data slot stays
  // untouched.
  if (hwnd == nullptr) {
    delete window;
    return nullptr;
  }
  // SendMessage returns only after the window has handled the message, so its initialisation runs
  // before the data slot is filled.
  if (kind->sendsInit) window->SendMessage(WM_INITDIALOG, 0, 0);
  wnd->SetData(window);
  return hwnd;
}

void CSouiRealWndHandler::OnRealWndDestroy(SRealWnd* wnd) {
  const RealWndKind* kind = FindKind(wnd->GetParamClass());
  // For a kind with destroyed false, such as highmeterVideoRenderWnd, both the window and the data
  // slot are left as they are.
  if (kind == nullptr || !kind->destroyed) return;
  auto* window = static_cast<SHostWnd*>(wnd->GetData());
  if (window == nullptr) return;
  // The slot is emptied first, so a repeated call for the same element finds null and cannot
  // delete twice.
  wnd->SetData(nullptr);
  // The native window goes before its object, which must still exist to handle the messages sent
  // during destruction.
  window->DestroyWindow();
  delete window;
}

BOOL CSouiRealWndHandler::OnRealWndInit(SRealWnd*) { return FALSE; }

BOOL CSouiRealWndHandler::OnRealWndSize(SRealWnd*) { return FALSE; }

}  // namespace SOUI
