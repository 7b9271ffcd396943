// The hidden window that carries RTC event records from the kit's threads to
// the UI thread, one per process. Post runs on any thread; everything else
// on the UI thread. m_hWnd is atomic; m_postMutex is held shared by each Post
// and exclusively by Close, so no record is posted after Close has begun, and
// the window's dropped-message hook frees every record still queued when it
// goes.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>

#include "rtc/IRtcHandler.h"
#include "win32/window.h"

class CRtcMsgWrap : public IRtcMsgCallBack {
 public:
  // Makes the process's instance and its window when there is none; null
  // when the window cannot be made.
  static std::shared_ptr<CRtcMsgWrap> CreateShared();
  static std::shared_ptr<CRtcMsgWrap> GetShared();
  // Closes the window and empties the process's pointer.
  static void ReleaseShared();

  static const char* ClassName() { return "KORVEL_RTC_CALLBACKWND_6D1086CC-25EF-4877-9124-A122BB6044B9"; }

  CRtcMsgWrap() = default;
  ~CRtcMsgWrap() override;

  // Delivers record to the UI thread, or frees it when the window is gone or
  // the post fails.
  void Post(std::int32_t msg, RtcRecordBase* record) override;
  bool CreateWnd();
  void Close();
  HWND GetHwnd() const { return m_hWnd.load(); }

  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  std::atomic<HWND> m_hWnd{nullptr};
  std::shared_mutex m_postMutex;
};
