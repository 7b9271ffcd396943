/*
 * Moves RTC records from the threads that produce them to the thread of a hidden window. Post
 * sends the record's pointer as a window message, and WndProc passes it to the classroom's
 * CRtcHandlerMgr. Ownership travels with the pointer, so each stage either hands the record on or
 * deletes it. One process-wide instance is kept behind g_sharedMutex.
 */
#include "rtc/RtcMsgWrap.h"

#include <mutex>

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SControlCenter.h"
#include "win32/message.h"
#include "win32/module.h"

namespace {

std::mutex g_sharedMutex;  // guards g_shared
std::shared_ptr<CRtcMsgWrap> g_shared;

}  // namespace

std::shared_ptr<CRtcMsgWrap> CRtcMsgWrap::CreateShared() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  if (!g_shared) {
    auto wrap = std::make_shared<CRtcMsgWrap>();
    // A wrap without a window is not stored, so the next call tries again.
    if (!wrap->CreateWnd()) return nullptr;
    g_shared = wrap;
  }
  return g_shared;
}

std::shared_ptr<CRtcMsgWrap> CRtcMsgWrap::GetShared() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  return g_shared;
}

void CRtcMsgWrap::ReleaseShared() {
  std::shared_ptr<CRtcMsgWrap> wrap;
  {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    // Taken out under the lock but closed after it, because DestroyWindow calls WndProc before it
    // returns and must not do so with g_sharedMutex held.
    wrap.swap(g_shared);
  }
  if (wrap) wrap->Close();
}

CRtcMsgWrap::~CRtcMsgWrap() { Close(); }

void CRtcMsgWrap::Post(std::int32_t msg, RtcRecordBase* record) {
  // Posts may run side by side, but Close has to wait for them, so it cannot destroy the window
  // between the check and the post.
  std::shared_lock<std::shared_mutex> lock(m_postMutex);
  HWND hwnd = m_hWnd.load();
  if (hwnd && IsWindow(hwnd) &&
      PostMessageW(hwnd, UINT(msg), reinterpret_cast<WPARAM>(record), 0)) {
    return;  // the window's thread owns it now
  }
  // Reached when there is no window or the post fails, for example on a full queue.
  delete record;
}

bool CRtcMsgWrap::CreateWnd() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXA cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = &CRtcMsgWrap::WndProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(6));
  cls.lpszClassName = ClassName();
  RegisterClassExA(&cls);  // already registered by an earlier window: fine
  HWND hwnd = CreateWindowExA(0, ClassName(), "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                              nullptr, instance, nullptr);
  if (!hwnd) return false;
  // Records still queued when the window goes are freed, not lost with it.
  win32::SetDroppedMessageHook(hwnd, [](const MSG& msg) {
    if (CRtcHandlerMgr::IsRtcMessage(msg.message)) delete reinterpret_cast<RtcRecordBase*>(msg.wParam);
  });
  ShowWindow(hwnd, SW_HIDE);
  UpdateWindow(hwnd);
  // Published only after the hook is in place, so no record can be queued without it.
  m_hWnd.store(hwnd);
  return IsWindow(hwnd) != FALSE;
}

// Can be called twice: the exchange leaves null, so the destructor finds nothing to do after
// ReleaseShared. Windows lets only the thread that created a window destroy it, so the call
// belongs on that thread.
void CRtcMsgWrap::Close() {
  std::unique_lock<std::shared_mutex> lock(m_postMutex);
  HWND hwnd = m_hWnd.exchange(nullptr);
  if (!hwnd || !IsWindow(hwnd)) return;
  GLog::InfoLog("CSignalMsgWnd::Close -> ::DestroyWindow");
  DestroyWindow(hwnd);
}

LRESULT CRtcMsgWrap::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!CRtcHandlerMgr::IsRtcMessage(msg)) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* record = reinterpret_cast<RtcRecordBase*>(wParam);
  std::shared_ptr<CRtcHandlerMgr> mgr;
  if (SControlCenter* center = SControlCenter::GetInstance()) {
    if (CClassRoomLogic* logic = center->GetClassRoomLogic()) mgr = logic->GetRtcHandlerMgr();
  }
  // Records can still arrive while no classroom logic or manager exists; they are freed here.
  if (!mgr) {
    delete record;
    return 0;
  }
  // Dispatch owns the record from here. lParam carries the connection id, which Post sets to 0.
  mgr->Dispatch(msg, std::int32_t(lParam), record);
  return 0;
}
