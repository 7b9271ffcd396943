// What a page's Browser reports to and asks of the page window that owns it.
#pragma once

#include <windows.h>

#include "cef/CefBrowser.h"

namespace Korvel {

// The page window's bridge sink.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual bool OnProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) = 0;
  virtual void OnUpdateNotify(const std::wstring& /*name*/, int, int, int, int, double /*bytes*/, int, int,
                              bool) {}
  virtual void OnReserved1(int, int) {}
  virtual void OnReserved2(const std::wstring&) {}
  virtual void OnPlayerEnd(int) {}
  virtual void OnReserved3() {}
  virtual void OnReserved4() {}
};

// The windowed page window and the off-screen one both offer this to their
// Browser.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // The native window the page lives in (the host's for an off-screen page).
  virtual HWND GetPageHwnd() = 0;
  virtual LRESULT SendPageMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // A native page window posts; a toolkit window sends.
  virtual void PostPageMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The client rectangle in the coordinates of the mouse messages it gets.
  virtual RECT GetPageClientRect() = 0;
  virtual bool PageHasCapture() = 0;
  virtual void FocusPage() = 0;
  virtual void InvalidatePage() = 0;
  // The page's engine side ended on its own; a later load may make a new one.
  virtual void PageGone() {}
};

}  // namespace Korvel
