/*
 * Implements the items that the containers switch: pages, buttons and the factories that make
 * pages. Show runs the type's own OnShow and keeps the outcome in shown_. Items and holders know
 * each other, and a dying item tells its remaining holders to drop their pointers. CTabPage can
 * make its page the owner of an attached window while shown; CCefPageWrap instead shows its
 * element, focuses the browser and loads the address on demand.
 */
#include "browser/TabPage.h"

#include "Platform.h"
#include "browser/CefWnd.h"
#include "soui/SControls.h"
#include "windows.h"

namespace Korvel {

ITabWrapItem::~ITabWrapItem() {
  // A holder may let go of others from ForgetItem: work on a copy.
  for (auto [holder, key] : std::exchange(holders_, {})) holder->ForgetItem(key);
}

// The key is handed back unchanged in ForgetItem, where the holder compares it as a bare address.
// A holder is listed once, and a second join keeps the first key.
void ITabWrapItem::JoinHolder(ITabItemHolder* holder, const void* key) {
  for (const auto& h : holders_) {
    if (h.first == holder) return;
  }
  holders_.emplace_back(holder, key);
}

void ITabWrapItem::LeaveHolder(ITabItemHolder* holder) {
  for (auto it = holders_.begin(); it != holders_.end(); ++it) {
    if (it->first == holder) {
      holders_.erase(it);
      return;
    }
  }
}

// After a hide shown_ is false even if OnShow reports failure; after a show it is true only on
// success.
bool ITabWrapItem::Show(bool show) {
  const bool result = OnShow(show);
  shown_ = result && show;
  return result;
}

// ---------------------------------------------------------------- CTabPage

bool CTabPage::OnShow(bool show) {
  if (attachOnShow_) {
    if (show) {
      Attach();
    } else {
      Detach();
    }
  }
  if (show) {
    // Comes after Attach, which brings the attached window to the front, so the page asks for the
    // focus last.
    HWND page = GetPageHwnd();
    if (page && ::IsWindow(page)) ::SetFocus(page);
  }
  return true;
}

// The owner is a pointer-sized value here, so its pointer-sized form is used.
void CTabPage::Attach() {
  HWND page = GetPageHwnd();
  if (page && ::IsWindow(page) && attachedWindow_ && ::IsWindow(attachedWindow_)) {
    // Must be read before the next call replaces the owner, as Detach needs it to put the old one
    // back.
    savedOwner_ = reinterpret_cast<HWND>(::GetWindowLongPtrW(attachedWindow_, GWL_HWNDPARENT));
    ::SetWindowLongPtrW(attachedWindow_, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(page));
    ::SetForegroundWindow(attachedWindow_);
  }
  // Set even when no window was there to attach, so that a later SetAttachedWindow tries again
  // with the new one.
  attached_ = true;
}

void CTabPage::Detach() {
  if (attachedWindow_ && ::IsWindow(attachedWindow_) && savedOwner_ && ::IsWindow(savedOwner_))
    ::SetWindowLongPtrW(attachedWindow_, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(savedOwner_));
  savedOwner_ = nullptr;
  attached_ = false;
}

void CTabPage::Close() {
  if (attached_) Detach();
}

// Detach has to run while attachedWindow_ still holds the old handle; only then can that window
// get its former owner back.
void CTabPage::SetAttachedWindow(HWND window) {
  const bool wasAttached = attached_;
  if (wasAttached) Detach();
  attachedWindow_ = window;
  if (wasAttached) Attach();
}

void CTabPage::EnablePage(bool enable) {
  HWND page = GetPageHwnd();
  // IsWindowEnabled may return any nonzero value, so it is reduced to a bool before the
  // comparison.
  if (!page || (::IsWindowEnabled(page) != FALSE) == enable) return;
  ::EnableWindow(page, enable ? TRUE : FALSE);
}

// ---------------------------------------------------------------- CCefPageWrap

CCefPageWrap::CCefPageWrap(CefWnd* pageWnd, SOUI::SWindow* element, const std::wstring& url, bool loadAtInit,
                           bool reloadOnShow)
    : pageWnd_(pageWnd), element_(element), loadAtInit_(loadAtInit), reloadOnShow_(reloadOnShow), url_(url) {}

void CCefPageWrap::Init() {
  if (loadAtInit_) LoadIfNeeded(false);
}

void CCefPageWrap::Load() { LoadIfNeeded(false); }

void CCefPageWrap::Reload() {
  if (pageWnd_) pageWnd_->Reload();
}

void CCefPageWrap::RunScript(const std::wstring& code) {
  if (pageWnd_) pageWnd_->ExecuteJavaScript(code);
}

HWND CCefPageWrap::GetPageHwnd() { return pageWnd_ ? pageWnd_->GetHwnd() : nullptr; }

// Without force, only a page in state kNothing is loaded. With force, any state loads except a
// finished page already at url_: loaded at another address, it goes back to url_.
void CCefPageWrap::LoadIfNeeded(bool force) {
  if (!pageWnd_) return;
  const int state = pageWnd_->GetPageState();
  if (state != CefWnd::kNothing && !force) return;
  if (state == CefWnd::kLoaded && pageWnd_->GetUrl() == url_) return;
  pageWnd_->LoadUrl(url_);
}

// The page's own steps replace the attach and focus steps of CTabPage.
bool CCefPageWrap::OnShow(bool show) {
  if (show) {
    if (element_) element_->SetVisible(TRUE, TRUE);
    if (pageWnd_) pageWnd_->SetBrowserFocus();
    LoadIfNeeded(reloadOnShow_);
    return true;
  }
  // An element already hidden is left alone, so the page's hide script does not run twice.
  if (!element_ || !element_->IsVisible(FALSE)) return true;
  if (pageWnd_) {
    // Tells the page's own script that it is being hidden; nothing comes back.
    pageWnd_->ExecuteJavaScript(kHideScript);
    pageWnd_->KillBrowserFocus();
  }
  element_->SetVisible(FALSE, TRUE);
  return true;
}

// ---------------------------------------------------------------- buttons and pop-ups

bool CTabButtonInfo::OnShow(bool show) {
  if (button_) button_->SetCheck(show ? TRUE : FALSE);
  return true;
}

void CDefaultBrowserWrap::Open() {
  // A failed attempt leaves opened_ false and can be repeated; after a success further calls do
  // nothing.
  if (!opened_) opened_ = detail::OpenInDefaultBrowser(url_);
}

int CPopupPageFactory::OpenPage(const PopupPageInfo& record, HWND) {
  if (record.showType != 1) return 0;
  CDefaultBrowserWrap page(record.url);
  page.Open();
  return 0;
}

CTabPage* CTabPageFactory::CreatePage(const PopupPageInfo& record, SOUI::SWindow* container) {
  if (record.showType != 0 || !container) return nullptr;
  SOUI::SWindow* element = container->CreateChildren(kPageTemplate);
  // The class is checked first because the cast to SRealWnd below has no check of its own.
  if (!element || !element->IsClass(SOUI::SRealWnd::GetClassName())) return nullptr;
  // The real-window handler keeps the page window in the element's data slot.
  void* data = static_cast<SOUI::SRealWnd*>(element)->GetData();
  if (!data) {
    container->DestroyChild(element);
    return nullptr;
  }
  // The void pointer is first turned back into SHostWnd, then cast down to CefWnd; going straight
  // to CefWnd could give a wrong address if its bases are laid out differently.
  auto* pageWnd = static_cast<CefWnd*>(static_cast<SOUI::SHostWnd*>(data));
  // A default record loads at Init, others when first shown; the final false means a later show
  // does not force a reload.
  return new CCefPageWrap(pageWnd, element, record.url, record.isDefault != 0, false);
}

// ---------------------------------------------------------------- observers

void CObCtrlServable::AddServer(IObCtrlServer* server) {
  if (server) servers_.insert(server);
}

void CObCtrlServable::RemoveServer(IObCtrlServer* server) {
  if (server) servers_.erase(server);
}

void CObCtrlServable::NotifyServers(int id) {
  // A server may change the set from inside its notification.
  const std::set<IObCtrlServer*> servers = servers_;
  for (IObCtrlServer* server : servers) {
    // A server removed by an earlier one in this round is skipped, since its pointer may be gone;
    // one added now is first told next time.
    if (servers_.count(server)) server->Notify(id);
  }
}

}  // namespace Korvel
