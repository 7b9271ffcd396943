// Test helpers: a thread with a message loop, and a window procedure that
// records what it receives.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace wintest {

constexpr UINT kRunMessage = WM_APP + 77;

// A thread that runs a GetMessageW loop until WM_QUIT. Run() executes code on
// it and waits for the result.
class UiThread {
 public:
  UiThread() {
    std::promise<DWORD> started;
    auto id = started.get_future();
    thread_ = std::thread([this, &started] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
      started.set_value(GetCurrentThreadId());
      while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (!msg.hwnd && msg.message == kRunMessage) {
          (*reinterpret_cast<std::function<void()>*>(msg.wParam))();
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    });
    id_ = id.get();
  }
  ~UiThread() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  DWORD Id() const { return id_; }

  template <class F>
  auto Run(F f) -> decltype(f()) {
    using R = decltype(f());
    std::packaged_task<R()> task(std::move(f));
    auto result = task.get_future();
    std::function<void()> call = [&task] { task(); };
    PostThreadMessageW(id_, kRunMessage, reinterpret_cast<WPARAM>(&call), 0);
    return result.get();
  }

 private:
  std::thread thread_;
  DWORD id_ = 0;
};

struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD threadId;
};

// Messages seen by RecordingProc, in order, from every thread.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  void Add(const Received& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(r);
  }
  std::vector<Received> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto out = std::move(items_);
    items_.clear();
    return out;
  }
  // Messages of one number, in order.
  std::vector<Received> Of(UINT msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Received> out;
    for (auto& r : items_)
      if (r.msg == msg) out.push_back(r);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Received> items_;
};

// Records every message; returns wParam + 1 for WM_USER .. WM_USER+99.
inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Recorder::Get().Add({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
  if (msg >= WM_USER && msg < WM_USER + 100) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline void RegisterRecordingClass(const wchar_t* name) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = RecordingProc;
  cls.lpszClassName = name;
  RegisterClassExW(&cls);  // a second registration fails; the class stays usable
}

inline HWND MakeWindow(const wchar_t* cls, const wchar_t* title = L"", DWORD style = WS_POPUP,
                       HWND parent = nullptr, RECT r = {0, 0, 200, 200}) {
  return CreateWindowExW(0, cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         nullptr, nullptr, nullptr);
}

// Drains the calling thread's queue without waiting.
inline int Pump() {
  MSG msg;
  int n = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

}  // namespace wintest
