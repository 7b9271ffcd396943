// The message loop of both programs: the toolkit's loop whose idle step
// first runs one iteration of the browser engine's message loop, and the
// factory through which the toolkit makes every loop (modal ones included).
#pragma once

#include <functional>

#include "soui/SMessageLoop.h"

namespace Korvel {

// One iteration of the browser engine's message loop; tests replace it.
// An empty function restores the engine's own step.
void SetEngineMessageLoopWork(std::function<void()> work);
void RunEngineMessageLoopWork();

// UI thread only; no data of its own.
class SMsgLoopCef : public SOUI::SMessageLoop {
 public:
  // One engine iteration, then the toolkit's idle step; returns the latter's answer.
  BOOL OnIdle(int idleCount) override;
};

// Reference counted (interlocked); the final release deletes it.
class SMsgLoopFactory : public SOUI::TObjRefImpl<SOUI::IMsgLoopFactory> {
 public:
  // A new loop, owned by the caller until it is handed back.
  HRESULT CreateMsgLoop(SOUI::SMessageLoop** loop) override;
  // Deletes the loop; null is ignored.
  void DestroyMsgLoop(SOUI::SMessageLoop* loop) override;
};

}  // namespace Korvel
