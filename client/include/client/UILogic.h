// The event relay: the logic classes tell the main window that something
// finished. Notify only posts, so any thread may call it; a reply on a worker
// reaches the main window on the UI thread.
#pragma once

#include <atomic>

#include "win32/message.h"
#include "win32/types.h"

namespace KorvelClient {

// Logic events (the first argument of Notify).
enum ClientLogicEvent : int {
  kEventVersionChecked = 1,     // -> WM_USER+1
  kEventUnused = 2,             // posts nothing
  kEventLoginUserForUpload = 3, // -> WM_USER+14
  kEventLiveModeHandled = 4,    // -> WM_USER+16, wParam 1 success / 0 failure
  kEventLoginUserFailed = 5,    // -> WM_USER+15, wParam always 0
  kEventClassInfoHandled = 6,   // -> WM_USER+17, wParam 1 success / 0 failure
};

class CUILogic {
 public:
  CUILogic();
  virtual ~CUILogic();
  CUILogic(const CUILogic&) = delete;
  CUILogic& operator=(const CUILogic&) = delete;

  // Posts the event's message to the main window; nothing before the main
  // window is set, for event 2 or for a number outside 1 to 6. False when
  // nothing was posted (also when the window is gone).
  virtual bool Notify(int event, WPARAM wParam, LPARAM lParam);
  virtual void Reserved1() {}
  virtual void Reserved2() {}

  // The main window's native handle, set on the UI thread once it exists
  // (null to stop posting). Posts to a window that has gone fail harmlessly.
  void SetMainWnd(HWND mainWnd);
  HWND GetMainWnd() const { return m_mainWnd.load(std::memory_order_acquire); }

  // The message an event becomes, 0 for none.
  static UINT MessageForEvent(int event);

 private:
  std::atomic<HWND> m_mainWnd{nullptr};
};

}  // namespace KorvelClient
