/*
 * Gives the browser engine a turn whenever the message loop is idle: OnIdle runs the engine work
 * first, then returns the kit's own idle result. The factory makes and deletes these loops for the
 * kit.
 */
#include "shell/SMsgLoopCef.h"

#include "browser/CefLoad.h"

namespace Korvel {

namespace {
// Replaced only by tests, on the UI thread.
std::function<void()>& EngineWork() {
  static std::function<void()> work;
  return work;
}
}  // namespace

void SetEngineMessageLoopWork(std::function<void()> work) { EngineWork() = std::move(work); }

void RunEngineMessageLoopWork() {
  // No function is set at start, so the work goes to CefLoad.
  if (EngineWork()) EngineWork()();
  else CefLoad::DoMessageLoopWork();
}

BOOL SMsgLoopCef::OnIdle(int idleCount) {
  RunEngineMessageLoopWork();
  return SOUI::SMessageLoop::OnIdle(idleCount);
}

HRESULT SMsgLoopFactory::CreateMsgLoop(SOUI::SMessageLoop** loop) {
  if (!loop) return E_FAIL;
  *loop = new SMsgLoopCef();
  return S_OK;
}

void SMsgLoopFactory::DestroyMsgLoop(SOUI::SMessageLoop* loop) { delete loop; }

}  // namespace Korvel
