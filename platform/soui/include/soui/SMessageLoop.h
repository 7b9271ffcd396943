// The toolkit's message loop and the factory every loop comes from.
#pragma once

#include <functional>
#include <vector>

#include "soui/SObject.h"

#if __has_include("win32/message.h")
#include "win32/message.h"
#endif

namespace SOUI {

#if !__has_include("win32/message.h")
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
#endif

// Drains the UI thread's queue (sent messages, then posted ones, then
// timers), dispatches, and calls OnIdle whenever the queue is empty. UI thread only.
class SMessageLoop {
 public:
  SMessageLoop() = default;
  virtual ~SMessageLoop() = default;
  SMessageLoop(const SMessageLoop&) = delete;
  SMessageLoop& operator=(const SMessageLoop&) = delete;

  // Filters see each message first; true means it was consumed.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The toolkit's idle work: the idle handlers; whether more idle calls are wanted.
  virtual BOOL OnIdle(int idleCount);
  // Runs until Quit or WM_QUIT; returns the exit code.
  virtual int Run();
  virtual BOOL IsRunning() const { return running_; }
  virtual void OnMsg(MSG* msg);
  virtual void Quit(int exitCode = 0);

  void AddMessageFilter(std::function<BOOL(MSG*)> filter) { filters_.push_back(std::move(filter)); }
  // An idle handler answers whether it wants more idle calls.
  void AddIdleHandler(std::function<BOOL()> handler) { idle_.push_back(std::move(handler)); }
  // Checked after each message and idle step; the loop ends when one answers
  // true (a modal loop whose dialog or owner went).
  void AddQuitCondition(std::function<bool()> condition) { quitConditions_.push_back(std::move(condition)); }

 protected:
  bool running_ = false;
  bool quit_ = false;
  int exitCode_ = 0;
  std::vector<std::function<BOOL(MSG*)>> filters_;
  std::vector<std::function<BOOL()>> idle_;
  std::vector<std::function<bool()>> quitConditions_;

  bool ShouldQuit();
};

// Makes every loop the toolkit runs (the main one and each modal loop).
struct IMsgLoopFactory : IObjRef {
  virtual HRESULT CreateMsgLoop(SMessageLoop** loop) = 0;
  virtual void DestroyMsgLoop(SMessageLoop* loop) = 0;
};

// The toolkit's own factory: plain loops.
class SDefMsgLoopFactory : public TObjRefImpl<IMsgLoopFactory> {
 public:
  HRESULT CreateMsgLoop(SMessageLoop** loop) override {
    if (!loop) return E_FAIL;
    *loop = new SMessageLoop();
    return S_OK;
  }
  void DestroyMsgLoop(SMessageLoop* loop) override { delete loop; }
};

}  // namespace SOUI
