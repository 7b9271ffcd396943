// The screen-share source picker: the process-wide source cache, which lists
// the monitors and the capturable top-level windows with a thumbnail each,
// and the modal dialog "LAYOUT:XML_LIVE_CAPTURESELECTWND" with a tab of
// screen tiles and a tab of window tiles. The cache is refilled on a worker
// thread at each opening; the dialog takes copies of its lists on the UI
// thread once the worker's WM_USER+1 arrives.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/WinHelper.h"
#include "soui/SControls.h"
#include "soui/SHostWnd.h"
#include "win32/psapi.h"

// One source. Owns its icon, destroyed with the record.
struct CaptureWndInfo {
  CaptureWndInfo() = default;
  ~CaptureWndInfo();
  CaptureWndInfo(const CaptureWndInfo&) = delete;
  CaptureWndInfo& operator=(const CaptureWndInfo&) = delete;

  int kind = 0;  // 0 monitor, 1 window
  HWND hwnd = nullptr;
  HICON icon = nullptr;
  std::wstring title;
  std::wstring label;  // "[name]:" of the window's executable
  CaptureThumbnail thumbnail;
};
using CCaptureList = std::vector<std::shared_ptr<CaptureWndInfo>>;

// The picker's result: the source and its captured area (right and bottom
// inclusive).
struct CaptureSelectedInfo {
  int kind = 0;
  HWND hwnd = nullptr;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Whether a top-level window is offered for sharing. Any thread; for a window
// of this process it sends WM_GETTEXTLENGTH to the window's thread.
bool IsCapturableWindow(HWND hwnd);

// Lists guarded by m_lock; the lock is never held while a window is asked
// for its text or captured, so a window of the UI thread cannot deadlock a
// reader on the UI thread. Never destroyed, so a worker still running at
// process exit finds it.
class CCaptureSourceCache {
 public:
  // Windows kept per refresh; the rest are left out and logged once.
  static constexpr size_t kMaxWindows = 256;
  static constexpr int kScreenThumbWidth = 330;
  static constexpr int kScreenThumbHeight = 280;
  static constexpr int kWindowThumbWidth = 160;
  static constexpr int kWindowThumbHeight = 140;

  static CCaptureSourceCache* GetInstance();
  // The screen title's form, "%d" standing for the number (any thread).
  static void SetScreenNameFormat(const std::wstring& format);

  void Clear();
  void AddScreen(std::shared_ptr<CaptureWndInfo> info);
  void AddWindow(std::shared_ptr<CaptureWndInfo> info);
  CCaptureList GetScreens();
  CCaptureList GetWindows();
  // Monitors into a list of the caller's (no lock).
  void EnumScreens(CCaptureList& out);
  // Capturable top-level windows into a list of the caller's (no lock).
  void EnumWindowsInto(CCaptureList& out);
  // The refresh: enumerates into local lists, then swaps them in.
  void CaptureSourceList();

  // Test hook: whether the lock is free right now (taken and released).
  bool IsLockFreeForTesting();

 private:
  CCaptureSourceCache();
  bool _ImagePath(DWORD processId, PFN_QueryFullProcessImageNameW query, std::wstring* path);

  std::mutex m_lock;
  CCaptureList m_screens;  // guarded by m_lock
  CCaptureList m_windows;  // guarded by m_lock
  std::atomic<bool> m_boundLogged{false};
};

// Tile adapter over one list, held weakly. UI thread.
class CAdapterCaptureList : public SOUI::SAdapterBase {
 public:
  explicit CAdapterCaptureList(std::weak_ptr<CCaptureList> list) : m_list(std::move(list)) {}
  int getCount() override;
  void getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) override;

 private:
  std::weak_ptr<CCaptureList> m_list;
};

// UI thread; the worker only posts to the window handle.
class CCaptureSelectDlg : public SOUI::SHostDialog {
 public:
  static constexpr INT_PTR kResultOk = 1;
  static constexpr INT_PTR kResultClosed = 2;
  static constexpr UINT kMsgRefreshed = WM_USER + 1;

  CCaptureSelectDlg();
  ~CCaptureSelectDlg() override;

  // Set only when the dialog ended with 1 and a tile was selected.
  std::shared_ptr<CaptureSelectedInfo> GetResult() const { return m_result; }
  bool IsRefreshing() const { return m_refreshing; }
  int GetCurrentTab() const { return m_currentTab; }
  std::shared_ptr<CCaptureList> GetScreenList() const { return m_screens; }
  std::shared_ptr<CCaptureList> GetWindowList() const { return m_windows; }
  // Whether a picker window exists in the process (any thread).
  static bool IsPickerOpen();

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

 private:
  void OnInitDialog();
  void OnRefreshed(WPARAM first);
  void _ShowViews();
  void _ShowView(SOUI::STileView* view, std::shared_ptr<CCaptureList> list,
                 SOUI::SAutoRefPtr<CAdapterCaptureList>& adapter, bool show);
  void _SwitchTab(int tab);
  void _UpdateOkButton();
  std::shared_ptr<CaptureWndInfo> _SelectedItem();
  void _OnOk();

  std::shared_ptr<CaptureSelectedInfo> m_result;
  int m_currentTab = 0;
  SOUI::STileView* m_screenView = nullptr;
  SOUI::STileView* m_appView = nullptr;
  SOUI::SAutoRefPtr<CAdapterCaptureList> m_screenAdapter;
  SOUI::SAutoRefPtr<CAdapterCaptureList> m_appAdapter;
  std::shared_ptr<CCaptureList> m_screens;
  std::shared_ptr<CCaptureList> m_windows;
  bool m_refreshing = false;
};
