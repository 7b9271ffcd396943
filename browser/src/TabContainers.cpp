/*
 * Keeps the tab buttons and the pages behind them, with items_ mapping ids to records and current_
 * pointing to the selected one. Adding under an id already in use moves the earlier record to
 * displaced_, so the clean-up still reaches it. A click goes from OnButtonClick to Select with the
 * button's id, while Load, Reload and RunScript go on to the current page only. A page container
 * is itself a page, so areas can nest, and the window search and the hiding of native windows go
 * down through them.
 */
#include "browser/TabContainers.h"

#include <cstdio>
#include <set>

#include "windows.h"

namespace Korvel {

// ---------------------------------------------------------------- buttons

namespace {
// Compares addresses and never follows them, because ForgetItem can be called from the item's own
// destructor. It removes all matches: a page swapped in and out under one id can be listed more
// than once.
template <class T>
void EraseKey(std::vector<T*>& list, const void* item) {
  for (auto it = list.begin(); it != list.end();) {
    if (static_cast<const void*>(*it) == item) {
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

// Gathers the records in a set so that each is deleted once, and empties the members first so that
// nothing called during a delete finds a freed pointer.
STabButtonContainer::~STabButtonContainer() {
  std::set<CTabButtonInfo*> records(displaced_.begin(), displaced_.end());
  for (auto& [id, record] : items_) records.insert(record);
  items_.clear();
  displaced_.clear();
  current_ = nullptr;
  for (CTabButtonInfo* record : records) {
    Release(record);
    delete record;
  }
}

void STabButtonContainer::ForgetItem(const void* item) {
  EraseKey(displaced_, item);
  CTabWrapContainer<CTabButtonInfo>::ForgetItem(item);
}

SOUI::SWindow* STabButtonContainer::GetButton(int id, int* styleIndex) const {
  CTabButtonInfo* record = FindItem(id);
  if (!record) return nullptr;
  if (styleIndex) *styleIndex = record->GetStyleIndex();
  return record->GetButton();
}

void STabButtonContainer::AddButtonInfo(int id, SOUI::SWindow* button, int styleIndex) {
  if (!button) return;
  auto* record = new CTabButtonInfo();
  record->SetButton(button);
  record->SetStyleIndex(styleIndex);
  // Looked up before AddItem, while the id still leads to the earlier record; the destructor
  // deletes it later.
  if (CTabButtonInfo* earlier = FindItem(id)) displaced_.push_back(earlier);
  AddItem(id, record);
}

STabButtonContainerWnd::STabButtonContainerWnd() : styles_{{L"skin_btncontainer0", L"btncontainer_font0"}} {
  styleCount_ = static_cast<int>(styles_.size());
}

void STabButtonContainerWnd::AddButton(int id, const std::wstring& title) {
  const int width = kButtonWidth;
  // The caption starts at 30 percent of the width, rounded down: a width of 125 gives 37.
  const int textLeft = static_cast<int>(width * 0.3);
  char layout[512];
  std::snprintf(layout, sizeof layout, buttonCount_ == 0 ? kFirstButton : kNextButton, id, width, textLeft);
  SOUI::SWindow* button = CreateChildren(layout);
  if (!button) return;
  button->subscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* evt) { return OnButtonClick(evt); });
  AddButtonInfo(id, button, nextStyle_);
  ApplyButtonStyle(id, title);
  ++buttonCount_;
  // The styles take turns. With a single style, 0 becomes 1, equals styleCount_ and returns to 0.
  if (++nextStyle_ == styleCount_) nextStyle_ = 0;
}

void STabButtonContainerWnd::ApplyButtonStyle(int id, const std::wstring& title) {
  int styleIndex = 0;
  SOUI::SWindow* button = GetButton(id, &styleIndex);
  // AddButtonInfo stores its style index unchecked, so the range is tested here before it indexes
  // styles_.
  if (!button || styleIndex < 0 || styleIndex >= static_cast<int>(styles_.size())) return;
  button->SetAttribute(L"skin", styles_[styleIndex].skin, FALSE);
  button->SetAttribute(L"class", styles_[styleIndex].textClass, FALSE);
  if (SOUI::SWindow* caption = button->FindChildByName(L"btn_name")) caption->SetWindowText(title);
}

void STabButtonContainerWnd::SetShow(bool show) { SetVisible(show ? TRUE : FALSE, FALSE); }

bool STabButtonContainerWnd::OnButtonClick(SOUI::EventArgs* evt) {
  if (evt) Select(evt->idFrom);
  return false;
}

// ---------------------------------------------------------------- pages

STabPageContainer::~STabPageContainer() { STabPageContainer::Close(); }

// A selected page is shown through SelectItem, any other is hidden at once. The container passes
// on its attached window only when it has one, so a page added earlier than that keeps its own
// setting.
void STabPageContainer::AddPage(int id, CTabPage* page, bool select, bool makeDefault) {
  if (!page) return;
  if (CTabPage* earlier = FindItem(id); earlier && earlier != page) displaced_.push_back(earlier);
  AddItem(id, page);
  if (select) {
    SelectItem(id);
  } else {
    page->Show(false);
  }
  if (HWND attached = CTabPage::GetAttachedWindow()) page->SetAttachedWindow(attached);
  if (makeDefault) defaultPageId_ = id;
}

void STabPageContainer::RunScriptOnPage(int id, const std::wstring& code) {
  if (CTabPage* page = FindItem(id)) page->RunScript(code);
}

// A depth of 0 finds nothing, 1 looks at this container's own pages only, and -1 searches all
// levels. Own pages are compared before any nested area is entered, so a direct match wins.
CTabPage* STabPageContainer::FindPageByHwnd(HWND hwnd, int depth) {
  if (!hwnd || depth == 0) return nullptr;
  std::vector<STabPageContainer*> nested;
  for (auto& [id, page] : items_) {
    if (page->GetPageHwnd() == hwnd) return page;
    if (auto* area = dynamic_cast<STabPageContainer*>(page)) nested.push_back(area);
  }
  if (depth > 0 && --depth == 0) return nullptr;
  for (STabPageContainer* area : nested) {
    if (CTabPage* found = area->FindPageByHwnd(hwnd, -1)) return found;
  }
  return nullptr;
}

// Follows the selection down to the innermost page; the container that holds this page records the
// hidden window.
void STabPageContainer::HideNativeWindows() {
  if (!current_) return;
  if (auto* area = dynamic_cast<STabPageContainer*>(current_)) {
    area->HideNativeWindows();
    return;
  }
  if (HWND page = current_->GetPageHwnd()) HideNativeWindow(page);
}

void STabPageContainer::HideNativeWindow(HWND hwnd) {
  // A window that is already invisible is not recorded, so RestoreNativeWindows won't show
  // something that was hidden for another reason, and a repeated hide adds no second entry.
  if (!::IsWindowVisible(hwnd)) return;
  ::ShowWindow(hwnd, SW_HIDE);
  hiddenWindows_.push_back(hwnd);
}

void STabPageContainer::RestoreNativeWindows() {
  if (auto* area = dynamic_cast<STabPageContainer*>(current_)) area->RestoreNativeWindows();
  for (HWND hwnd : hiddenWindows_) ::ShowWindow(hwnd, SW_SHOW);
  hiddenWindows_.clear();
}

int STabPageContainer::GetPageValue() { return current_ ? current_->GetPageValue() : 0; }

// Reaches all pages in items_, unlike Load and Reload, so that pages not yet selected can prepare
// too.
void STabPageContainer::Init() {
  for (auto& [id, page] : items_) page->Init();
}

void STabPageContainer::Load() {
  if (current_) current_->Load();
}

void STabPageContainer::Reload() {
  if (current_) current_->Reload();
}

// Works on a local list with the members already emptied, since a page's Close or destructor may
// call back into ForgetItem and would otherwise change the map during the loop. A second call
// finds nothing to do, which lets the destructor call it again.
void STabPageContainer::Close() {
  std::vector<CTabPage*> pages;
  for (auto& [id, page] : items_) pages.push_back(page);
  pages.insert(pages.end(), displaced_.begin(), displaced_.end());
  items_.clear();
  displaced_.clear();
  current_ = nullptr;
  std::set<CTabPage*> done;  // a page held twice is closed and deleted once
  for (CTabPage* page : pages) {
    if (!done.insert(page).second) continue;
    Release(page);
    page->Close();
    // Pages without this flag are closed but stay with whoever created them.
    if (page->IsDeleteOnClose()) delete page;
  }
}

void STabPageContainer::ForgetItem(const void* item) {
  EraseKey(displaced_, item);
  CTabWrapContainer<CTabPage>::ForgetItem(item);
}

void STabPageContainer::RunScript(const std::wstring& code) {
  if (current_) current_->RunScript(code);
}

void STabPageContainer::EnablePage(bool enable) {
  if (current_) current_->EnablePage(enable);
}

// The container keeps the window as well, so that AddPage can give it to pages that join later.
void STabPageContainer::SetAttachedWindow(HWND window) {
  for (auto& [id, page] : items_) page->SetAttachedWindow(window);
  CTabPage::SetAttachedWindow(window);
}

// With selectDefaultOnShow_ set, showing the area goes back to the default page and leaves the
// rest to Select. Hiding goes to the current page; an empty container reports success.
bool STabPageContainer::OnShow(bool show) {
  if (selectDefaultOnShow_ && show) {
    Select(defaultPageId_);
    return true;
  }
  return current_ ? current_->Show(show) : true;
}

bool STabPageContainerWnd::OnShow(bool show) {
  SetVisible(show ? TRUE : FALSE, TRUE);
  return STabPageContainer::OnShow(show);
}

}  // namespace Korvel
