// The containers of the tab framework: a generic layer of item containers
// that keep one current item, the tab button strip and the page area. A strip
// and a page area linked with Connect select the same id on both sides
// without echo. A page area is itself a page, so page areas nest. UI thread
// only; nothing here locks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser/TabPage.h"
#include "soui/SWindow.h"

namespace Korvel {

// Items by ascending id; the items are not owned here. An item destroyed
// while held leaves the container by itself; an item the container lets go
// (Release, or the container's own end) no longer tells it.
template <class T>
class IObCtrlContainer : public ITabItemHolder {
 public:
  virtual ~IObCtrlContainer() {
    for (T* item : registered_) item->LeaveHolder(this);
    registered_.clear();
    items_.clear();
  }

  // An item already stored under id loses its id (-1) and is left as it is.
  void AddItem(int id, T* item) {
    if (!item) return;
    auto it = items_.find(id);
    if (it != items_.end() && it->second != item) it->second->SetId(-1);
    items_[id] = item;
    item->SetId(id);
    if (registered_.insert(item).second) item->JoinHolder(this, static_cast<const void*>(item));
  }
  T* FindItem(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }
  const std::map<int, T*>& Items() const { return items_; }

  void ForgetItem(const void* item) override {
    for (auto it = items_.begin(); it != items_.end();) {
      if (static_cast<const void*>(it->second) == item) {
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = registered_.begin(); it != registered_.end(); ++it) {
      if (static_cast<const void*>(*it) == item) {
        registered_.erase(it);
        break;
      }
    }
  }

 protected:
  // The container lets go of item (still alive): it is no longer told of
  // the item's end.
  void Release(T* item) {
    if (item && registered_.erase(item)) item->LeaveHolder(this);
  }

  std::map<int, T*> items_;

 private:
  std::set<T*> registered_;  // alive items this container is told of
};

// At most one current item: the one shown. Selecting on one side notifies
// the other; a notification selects without notifying back.
template <class T>
class CTabWrapContainer : public virtual IObCtrlServer,
                          public virtual CObCtrlServable,
                          public virtual IObCtrlContainer<T> {
 public:
  // SelectItem, then the servers hear of id whatever it gave.
  virtual bool Select(int id) {
    const bool result = SelectItem(id);
    NotifyServers(id);
    return result;
  }
  // Hides the current item unless it has this id, then shows the item under
  // id; false (and no current item) when there is none.
  virtual bool SelectItem(int id) {
    if (current_) {
      if (current_->GetId() == id) {
        if (!current_->IsShown()) current_->Show(true);
        return true;
      }
      if (current_->IsShown()) current_->Show(false);
      current_ = nullptr;
    }
    current_ = this->FindItem(id);
    if (!current_) return false;
    current_->Show(true);
    return true;
  }
  virtual void NotifyServers(int id) { CObCtrlServable::NotifyServers(id); }
  void Notify(int id) override { SelectItem(id); }
  T* GetCurrent() const { return current_; }
  void ForgetItem(const void* item) override {
    if (static_cast<const void*>(current_) == item) current_ = nullptr;
    IObCtrlContainer<T>::ForgetItem(item);
  }

 protected:
  T* current_ = nullptr;
};

// The type under which a page area is handed to a button strip.
template <class T>
class IPageContainer : public virtual CTabWrapContainer<T> {};

template <class B, class P>
class IBtnContainer : public virtual CTabWrapContainer<B> {
 public:
  // Each side becomes an observer of the other; nothing is selected now.
  virtual bool Connect(IPageContainer<P>* pages) {
    if (!pages) return false;
    pages->AddServer(this);
    this->AddServer(pages);
    return true;
  }
  virtual bool Disconnect(IPageContainer<P>* pages) {
    if (!pages) return false;
    pages->RemoveServer(this);
    this->RemoveServer(pages);
    return true;
  }
};

// ---------------------------------------------------------------- buttons

// Owns its button records, also those another record displaced from an id.
class STabButtonContainer : public IBtnContainer<CTabButtonInfo, CTabPage> {
 public:
  ~STabButtonContainer() override;
  // The button element under id (and its style index when asked); null when none.
  SOUI::SWindow* GetButton(int id, int* styleIndex = nullptr) const;
  void AddButtonInfo(int id, SOUI::SWindow* button, int styleIndex);
  void ForgetItem(const void* item) override;

 private:
  std::vector<CTabButtonInfo*> displaced_;
};

struct TabButtonStyle {
  std::wstring skin;       // the button's "skin"
  std::wstring textClass;  // the button's "class"
};

// The strip of tab buttons ("btnContainerWnd"); the buttons are its children.
class STabButtonContainerWnd : public SOUI::SWindow, public STabButtonContainer {
  SOUI_CLASS_NAME(STabButtonContainerWnd, SOUI::SWindow, L"btnContainerWnd")

 public:
  static constexpr int kButtonWidth = 90;
  static constexpr const char* kFirstButton =
      "<imgbtn id=\"%d\" pos=\"21dp, 4dp, @%ddp, -0dp\" cursor=\"hand\">\t\t\t\t\t\t   \t\t\t\t<text "
      "name=\"btn_name\" pos=\"%ddp,0dp,-0dp,-0dp\"/></imgbtn>";
  static constexpr const char* kNextButton =
      "<imgbtn id=\"%d\" pos=\"[1dp, {0dp, @%ddp, [0dp\" cursor=\"hand\">\t\t\t\t\t\t   \t\t\t\t<text "
      "name=\"btn_name\" pos=\"%ddp,0dp,-0dp,-0dp\"/></imgbtn>";

  STabButtonContainerWnd();
  // A button for id with the next style and the title; nothing when its
  // layout cannot be made.
  void AddButton(int id, const std::wstring& title);
  void ApplyButtonStyle(int id, const std::wstring& title);
  void SetShow(bool show);
  // Selects the clicked button's id here and on the connected page areas;
  // leaves the event unhandled.
  bool OnButtonClick(SOUI::EventArgs* evt);
  int GetButtonCount() const { return buttonCount_; }
  int GetNextStyle() const { return nextStyle_; }

 private:
  std::vector<TabButtonStyle> styles_;
  int nextStyle_ = 0;
  int styleCount_ = 1;
  int buttonCount_ = 0;
};

// ---------------------------------------------------------------- pages

// A page area: holds pages, shows its current one, and is a page itself.
// Owns its pages whose IsDeleteOnClose holds (also displaced ones) and
// deletes them when it closes them or is destroyed.
class STabPageContainer : public virtual CTabPage, public virtual IPageContainer<CTabPage> {
 public:
  ~STabPageContainer() override;

  virtual void HideNativeWindows();
  virtual void RestoreNativeWindows();

  void AddPage(int id, CTabPage* page, bool select, bool makeDefault);
  CTabPage* GetPage(int id) const { return FindItem(id); }
  void RunScriptOnPage(int id, const std::wstring& code);
  // depth 1: this page area only; any other non-zero depth: nested ones too.
  CTabPage* FindPageByHwnd(HWND hwnd, int depth);
  void HideNativeWindow(HWND hwnd);
  int GetDefaultPageId() const { return defaultPageId_; }
  const std::vector<HWND>& GetHiddenWindows() const { return hiddenWindows_; }

  int GetPageValue() override;
  void Init() override;
  void Load() override;
  void Reload() override;
  // Closes every page, deletes those it owns, and forgets them all. Its own
  // attached window stays attached.
  void Close() override;
  void RunScript(const std::wstring& code) override;
  HWND GetPageHwnd() override { return nullptr; }
  void EnablePage(bool enable) override;
  bool IsDeleteOnClose() override { return true; }
  void SetAttachedWindow(HWND window) override;
  bool OnShow(bool show) override;
  void ForgetItem(const void* item) override;

 private:
  bool selectDefaultOnShow_ = false;
  int defaultPageId_ = -1;
  std::vector<HWND> hiddenWindows_;
  std::vector<CTabPage*> displaced_;
};

// The page area window ("pageContainerWnd"); the window tree owns it.
class STabPageContainerWnd : public SOUI::SWindow, public STabPageContainer {
  SOUI_CLASS_NAME(STabPageContainerWnd, SOUI::SWindow, L"pageContainerWnd")

 public:
  // The window form hides nothing; restoring still shows what was hidden.
  void HideNativeWindows() override {}
  bool IsDeleteOnClose() override { return false; }
  bool OnShow(bool show) override;
};

}  // namespace Korvel
