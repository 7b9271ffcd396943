// The items of the tab framework: pages shown one at a time in a page area,
// tab buttons, pages opened outside the tab window, the factories that make
// them from the page records of an "openPages" request, and the observer pair
// through which a button strip and a page area follow each other. UI thread
// only; nothing here locks.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win32/types.h"

namespace SOUI {
class SWindow;
}

namespace Korvel {

class CefWnd;

// One entry of the request's "pages" array.
struct PopupPageInfo {
  int isDefault = 0;  // selected when added; a tab page loads at Init
  int index = 0;      // page id and button id
  int showType = 0;   // 0 tab page, 1 default browser, other: nothing
  std::wstring url;
  std::wstring title;
};

class ITabWrapItem;

// A container of items: told when an item it holds is destroyed, so it never
// reaches a freed item.
class ITabItemHolder {
 public:
  // item is the pointer under which the holder registered it.
  virtual void ForgetItem(const void* item) = 0;

 protected:
  ~ITabItemHolder() = default;
};

// What every container holds.
class ITabWrapItem {
 public:
  // Leaves every holder that still holds it.
  virtual ~ITabWrapItem();
  ITabWrapItem() = default;
  ITabWrapItem(const ITabWrapItem&) = delete;
  ITabWrapItem& operator=(const ITabWrapItem&) = delete;
  // Holders register and leave; key is the pointer they keep the item by.
  void JoinHolder(ITabItemHolder* holder, const void* key);
  void LeaveHolder(ITabItemHolder* holder);
  virtual bool OnShow(bool show) = 0;
  // shown := what this show achieved (never true for a hide).
  bool Show(bool show);
  bool IsShown() const { return shown_; }
  int GetId() const { return id_; }
  // Set by the container that holds the item (-1: held under no id).
  void SetId(int id) { id_ = id; }

 private:
  int id_ = -1;
  bool shown_ = false;
  std::vector<std::pair<ITabItemHolder*, const void*>> holders_;
};

// One page of a page area. A page may own a top-level window while it is
// shown (attach on show); no page of the system switches that on.
class CTabPage : public virtual ITabWrapItem {
 public:
  virtual int GetPageValue() = 0;
  virtual void Init() {}
  virtual void Load() {}
  virtual void Reload() {}
  // Detaches the attached window when attached.
  virtual void Close();
  virtual void RunScript(const std::wstring& /*code*/) {}
  // Null: the page has no native window.
  virtual HWND GetPageHwnd() { return nullptr; }
  virtual void EnablePage(bool enable);
  // True: a page area that closes its pages deletes this one.
  virtual bool IsDeleteOnClose() { return true; }
  // Re-attaches to the new window when the old one was attached.
  virtual void SetAttachedWindow(HWND window);

  bool OnShow(bool show) override;
  HWND GetAttachedWindow() const { return attachedWindow_; }
  bool IsAttached() const { return attached_; }

 protected:
  void SetAttachOnShow(bool attach) { attachOnShow_ = attach; }
  void Attach();
  void Detach();

 private:
  bool attachOnShow_ = false;
  bool attached_ = false;
  HWND attachedWindow_ = nullptr;
  HWND savedOwner_ = nullptr;
};

// A tab page showing one URL in a windowed page window. The element and its
// page window belong to the page area's window tree.
class CCefPageWrap : public virtual CTabPage, public virtual ITabWrapItem {
 public:
  static constexpr const wchar_t* kHideScript =
      L"ListenClientCmd('{\"msg\":\"ClientHideCurrentWebPage\", \"data\":{}}')";

  CCefPageWrap(CefWnd* pageWnd, SOUI::SWindow* element, const std::wstring& url, bool loadAtInit, bool reloadOnShow);

  int GetPageValue() override { return 0; }
  void Init() override;
  void Load() override;
  void Reload() override;
  void Close() override {}
  void RunScript(const std::wstring& code) override;
  HWND GetPageHwnd() override;
  bool OnShow(bool show) override;

  // Loads the first time; with force, again unless this very URL has loaded.
  void LoadIfNeeded(bool force);
  CefWnd* GetPageWnd() const { return pageWnd_; }
  SOUI::SWindow* GetElement() const { return element_; }
  const std::wstring& GetUrl() const { return url_; }

 private:
  CefWnd* pageWnd_;          // not owned
  SOUI::SWindow* element_;   // not owned
  bool loadAtInit_;
  bool reloadOnShow_;
  std::wstring url_;
};

// One tab button.
class CTabButtonInfo : public virtual ITabWrapItem {
 public:
  bool OnShow(bool show) override;
  void SetButton(SOUI::SWindow* button) { button_ = button; }
  SOUI::SWindow* GetButton() const { return button_; }
  void SetStyleIndex(int index) { styleIndex_ = index; }
  int GetStyleIndex() const { return styleIndex_; }

 private:
  SOUI::SWindow* button_ = nullptr;  // not owned: a child of the strip
  int styleIndex_ = 0;
};

// A page shown outside the tab window.
class CPopupPage {
 public:
  virtual ~CPopupPage() = default;
  virtual void Open() {}
};

// A page opened in the user's default browser (http and https links only).
class CDefaultBrowserWrap : public CPopupPage {
 public:
  explicit CDefaultBrowserWrap(const std::wstring& url) : url_(url) {}
  // Until one open succeeded, each call tries again.
  void Open() override;
  bool IsOpened() const { return opened_; }

 private:
  bool opened_ = false;
  std::wstring url_;
};

class IPopupPageFactory {
 public:
  virtual ~IPopupPageFactory() = default;
  virtual int OpenPage(const PopupPageInfo& record, HWND owner) = 0;
};

// Show type 1 opens the record's URL in the default browser; always 0.
class CPopupPageFactory : public IPopupPageFactory {
 public:
  int OpenPage(const PopupPageInfo& record, HWND owner) override;
};

class ITabPageFactory {
 public:
  virtual ~ITabPageFactory() = default;
  virtual CTabPage* CreatePage(const PopupPageInfo& record, SOUI::SWindow* container) = 0;
};

// Show type 0: a page window element filling the container and its page;
// the caller owns the page. Null for other show types or when the element
// holds no page window.
class CTabPageFactory : public ITabPageFactory {
 public:
  static constexpr const char* kPageTemplate = "<realwnd pos=\"0, 0, -0, -0\" wndclass=\"cefWebPage\" />";
  CTabPage* CreatePage(const PopupPageInfo& record, SOUI::SWindow* container) override;
};

// The observer side: told the id selected on the other side.
class IObCtrlServer {
 public:
  virtual ~IObCtrlServer() = default;
  virtual void Notify(int id) = 0;
};

// The observed side; servers are not owned.
class CObCtrlServable {
 public:
  virtual ~CObCtrlServable() = default;
  void AddServer(IObCtrlServer* server);
  void RemoveServer(IObCtrlServer* server);
  void NotifyServers(int id);
  size_t ServerCount() const { return servers_.size(); }

 private:
  std::set<IObCtrlServer*> servers_;
};

}  // namespace Korvel
