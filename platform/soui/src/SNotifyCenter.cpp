/*
 * Carries events and work items from any thread to the one that created the centre, by posting
 * heap pointers to a message-only window. Ownership travels with the message, and the window
 * procedure deletes the record after use. The synchronous call skips the queue and fires on the
 * caller's thread.
 */
#include "soui/SNotifyCenter.h"

#include "GLog.h"

namespace SOUI {

namespace {
constexpr UINT kFireEvent = WM_USER + 0x501;
constexpr UINT kRunWork = WM_USER + 0x502;
SNotifyCenter* g_center = nullptr;
}  // namespace

SNotifyCenter::SNotifyCenter() {
  g_center = this;
  // The window class outlives a centre, so later ones reuse it; registering the same name twice
  // would fail.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &SNotifyCenter::WndProc;
    wc.lpszClassName = L"SOUINOTIFYCENTER";
    RegisterClassExW(&wc);
    registered = true;
  }
  // Message-only: never published, so no other process finds it, and it
  // takes none of their messages (its own carry pointers).
  hwnd_ = CreateWindowExW(0, L"SOUINOTIFYCENTER", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Records still queued when the window goes are freed by their type.
  win32::SetDroppedMessageHook(hwnd_, [](const MSG& msg) {
    if (msg.message == kFireEvent) delete reinterpret_cast<EventArgs*>(msg.wParam);
    else if (msg.message == kRunWork) delete reinterpret_cast<std::function<void()>*>(msg.wParam);
  });
}

SNotifyCenter::~SNotifyCenter() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  // A centre clears the pointer only if it is still the current one, so destroying an older centre
  // leaves a newer one in place.
  if (g_center == this) g_center = nullptr;
}

SNotifyCenter* SNotifyCenter::getSingletonPtr() { return g_center; }

void SNotifyCenter::FireEventSync(EventArgs& evt) { events_.FireEvent(evt, true); }

// Takes ownership of evt whatever the result: a failed post deletes it here, so the caller must
// not touch it afterwards.
bool SNotifyCenter::FireEventAsync(EventArgs* evt) {
  if (!evt) return false;
  if (!PostMessageW(hwnd_, kFireEvent, reinterpret_cast<WPARAM>(evt), 0)) {
    GLog::ErrorLog("notify centre: event dropped, the centre is gone");
    delete evt;
    return false;
  }
  return true;
}

bool SNotifyCenter::RunOnUI(std::function<void()> work) {
  // A message parameter can hold only a pointer, hence the heap copy. If the post fails, the work
  // is freed without being run.
  auto* heap = new std::function<void()>(std::move(work));
  if (!PostMessageW(hwnd_, kRunWork, reinterpret_cast<WPARAM>(heap), 0)) {
    delete heap;
    return false;
  }
  return true;
}

LRESULT CALLBACK SNotifyCenter::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kFireEvent) {
    auto* evt = reinterpret_cast<EventArgs*>(wp);
    // With no current centre the event is not delivered, but it is still freed.
    if (g_center) g_center->FireEventSync(*evt);
    delete evt;
    return 0;
  }
  if (msg == kRunWork) {
    auto* work = reinterpret_cast<std::function<void()>*>(wp);
    // Calling an empty std::function would throw, so it is skipped and just deleted.
    if (*work) (*work)();
    delete work;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace SOUI
