// Notify centre: events addressed to the whole program, raised on the UI
// thread; other threads hand events over to run there.
#pragma once

#include <functional>

#include "soui/SEvents.h"

namespace SOUI {

// Created and used on the UI thread; FireEventAsync and RunOnUI from any thread.
class SNotifyCenter {
 public:
  SNotifyCenter();
  ~SNotifyCenter();
  SNotifyCenter(const SNotifyCenter&) = delete;
  SNotifyCenter& operator=(const SNotifyCenter&) = delete;

  static SNotifyCenter* getSingletonPtr();
  static SNotifyCenter& getSingleton() { return *getSingletonPtr(); }

  void addEvent(int id, const wchar_t* name = L"") { events_.addEvent(id, name); }
  void removeEvent(int id) { events_.removeEvent(id); }
  bool subscribeEvent(int id, EventHandler handler, int* cookie = nullptr) {
    return events_.subscribeEvent(id, std::move(handler), cookie);
  }
  bool unsubscribeEvent(int id, int cookie) { return events_.unsubscribeEvent(id, cookie); }
  // UI thread: subscribers in order until one handles it.
  void FireEventSync(EventArgs& evt);
  // Any thread: takes the heap event, raises it once on the UI thread, deletes
  // it. False (and the event deleted) when it cannot be handed over.
  bool FireEventAsync(EventArgs* evt);
  // Any thread: runs the work on the UI thread.
  bool RunOnUI(std::function<void()> work);

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  SEventSet events_;
  HWND hwnd_ = nullptr;  // written once on the UI thread before any other thread sees the centre
};

}  // namespace SOUI
