// Host windows: a native window of class "SOUIHOST" holding a window tree
// built from a named layout, and dialogs with a modal run.
#pragma once

#include <vector>

#include "soui/SApp.h"

namespace SOUI {

// A plain native window with a message map. Owner thread only.
class CSimpleWnd {
 public:
  CSimpleWnd() = default;
  virtual ~CSimpleWnd();
  CSimpleWnd(const CSimpleWnd&) = delete;
  CSimpleWnd& operator=(const CSimpleWnd&) = delete;

  HWND Create(LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HWND parent);
  BOOL DestroyWindow();
  BOOL ModifyStyleEx(DWORD remove, DWORD add);
  BOOL ModifyStyle(DWORD remove, DWORD add);
  BOOL IsWindow() const;
  // Own handlers; true when handled (result in res).
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res);
  virtual void OnFinalMessage(HWND) {}

  HWND m_hWnd = nullptr;

 protected:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

// A window tree inside a native window. The tree's rectangles are in client
// coordinates of the native window. Owner thread only.
class SHostWnd : public SwndContainerImpl {
 public:
  explicit SHostWnd(const wchar_t* layout = nullptr);
  ~SHostWnd() override;
  SHostWnd(const SHostWnd&) = delete;
  SHostWnd& operator=(const SHostWnd&) = delete;

  // Native window plus the tree of the layout; cx or cy 0 takes the layout's size.
  HWND Create(HWND parent, DWORD style = 0x80000000u | 0x02000000u, DWORD exStyle = 0, int x = 0, int y = 0,
              int cx = 0, int cy = 0);
  HWND GetHwnd() const { return m_hWnd; }
  SWindow* GetRoot() const { return root_; }
  const SStringW& GetLayoutName() const { return layout_; }
  // Uses this element ("SOUI") as the layout instead of a named one.
  void SetLayoutXml(pugi::xml_node soui);
  BOOL DestroyWindow();
  BOOL ShowWindow(int cmd);
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags);
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
  // Centres over the given window when it is shown; over itself, over none or
  // over a hidden one, on the work area of its monitor.
  void CenterWindow(HWND over = nullptr);
  BOOL GetClientRect(LPRECT rc) const;
  BOOL GetWindowRect(LPRECT rc) const;
  BOOL IsWindow() const;
  BOOL IsWindowVisible() const;
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
  // Native timers of the host: WM_TIMER reaches ProcessWindowMessage.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
  BOOL KillTimer(UINT_PTR id);
  void SetScale(int scale);

  // Own handlers run first; a message left unhandled gets the toolkit's
  // handling and then the default procedure.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res);
  // The host's event operation: events no window of the tree handled.
  virtual BOOL _HandleEvent(EventArgs* evt);
  BOOL OnFireEvent(EventArgs& evt) override;
  HWND GetHostHwnd() override { return m_hWnd; }
  BOOL RegisterTimelineHandler(ITimelineHandler* handler) override;
  BOOL UnregisterTimelineHandler(ITimelineHandler* handler) override;
  SWindow* OnSetSwndCapture(SWindow* wnd) override;
  BOOL OnReleaseSwndCapture() override;
  void OnSwndDestroyed(SWindow* wnd) override;

  // Paints the tree into a render target.
  void PaintTo(IRenderTarget* rt);
  // The host window whose native window hwnd is; null for any other window.
  // Owner thread of hwnd only.
  static SHostWnd* FromHwnd(HWND hwnd);

  HWND m_hWnd = nullptr;

 protected:
  virtual void OnFinalMessage(HWND) {}
  // The native window is going (before the tree is torn down).
  virtual void OnNativeDestroy() {}
  LRESULT DefaultHandling(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  bool BuildTree(const CRect& client);
  void OnMouse(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  SStringW layout_;
  pugi::xml_document layoutDoc_;
  SAutoRefPtr<SWindow> root_;
  SWindow* hover_ = nullptr;
  bool timelineTimer_ = false;
};

// A host with a modal run. Owner thread only.
class SHostDialog : public SHostWnd {
 public:
  explicit SHostDialog(const wchar_t* layout = nullptr);
  ~SHostDialog() override;
  // Creates the window if needed, sends WM_INITDIALOG, disables the owner,
  // centres it unless it moved itself while initialising, runs a loop from
  // the factory until EndDialog (or until the dialog or
  // its owner is destroyed), re-enables the owner and destroys the window.
  // -1 when no loop could be made (the owner enabled, the dialog hidden). The
  // dialog may be deleted by a message its own run serves.
  virtual INT_PTR DoModal(HWND owner = nullptr);
  // Inside the modal run: ends it with the code. Otherwise: hides the dialog.
  virtual void EndDialog(INT_PTR code);
  bool IsModalRunning() const { return loop_ != nullptr; }
  // Test hook: called with each dialog right before its modal loop runs.
  static void SetModalStartHook(std::function<void(SHostDialog*)> hook);
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

 protected:
  void OnNativeDestroy() override;
  // The running DoModal's own record, which outlives a dialog deleted inside it.
  struct ModalState {
    bool deleted = false;
    INT_PTR code = IDCANCEL;
  };
  ModalState* modal_ = nullptr;
  SMessageLoop* loop_ = nullptr;
  INT_PTR code_ = IDCANCEL;
};

}  // namespace SOUI
