// The toolkit's calls into the window system.
#include "soui/SApp.h"

namespace SOUI {

int SApplication::Run(HWND mainWnd) {
  SMessageLoop* loop = nullptr;
  if (!msgLoopFactory_ || FAILED(msgLoopFactory_->CreateMsgLoop(&loop)) || !loop) return -1;
  SMessageLoop* outer = mainLoop_;
  HWND outerWnd = mainHwnd_;
  mainLoop_ = loop;
  mainHwnd_ = mainWnd;
  int code = 0;
#if __has_include("win32/window.h")
  if (IsWindow(mainWnd)) code = loop->Run();
#else
  code = loop->Run();
#endif
  mainLoop_ = outer;
  mainHwnd_ = outerWnd;
  msgLoopFactory_->DestroyMsgLoop(loop);
  return code;
}

void SApplication::NotifyHostDestroyed(HWND hwnd) {
  if (hwnd && hwnd == mainHwnd_ && mainLoop_) mainLoop_->Quit(0);
}

void PlaceNativeWindow(HWND hwnd, const CRect& rc, bool visible) {
#if __has_include("win32/window.h")
  SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
#else
  (void)hwnd;
  (void)rc;
  (void)visible;
#endif
}

}  // namespace SOUI
