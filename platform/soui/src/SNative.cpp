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

void PlaceNativeWindow(HWND hwnd, HWND host, const CRect& rc, bool visible) {
#if __has_include("win32/window.h")
  // A child window is placed in its parent's client area; a pop-up (a layer
  // owned by the host) on the screen, over the same place of the host.
  POINT at{rc.left, rc.top};
  const bool child = (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_CHILD) != 0;
  if (!child && host) ClientToScreen(host, &at);
  SetWindowPos(hwnd, nullptr, at.x, at.y, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
#else
  (void)hwnd;
  (void)host;
  (void)rc;
  (void)visible;
#endif
}

}  // namespace SOUI
