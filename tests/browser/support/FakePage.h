// A page window double for Browser: records what the Browser sends, posts and
// asks, and a bridge sink that records what reaches it.
#pragma once

#include <string>
#include <vector>

#include "browser/Browser.h"

struct FakePage : Korvel::PageWindow {
  struct Msg {
    UINT message;
    LPARAM lParam;
    bool posted;
    std::wstring text;  // the title of a title message, read during the call
  };
  HWND GetPageHwnd() override { return hwnd; }
  LRESULT SendPageMessage(UINT message, WPARAM, LPARAM lParam) override;
  void PostPageMessage(UINT message, WPARAM, LPARAM lParam) override {
    messages.push_back({message, lParam, true, L""});
  }
  RECT GetPageClientRect() override { return client; }
  bool PageHasCapture() override { return capture; }
  void FocusPage() override { ++focused; }
  void InvalidatePage() override { ++invalidated; }
  void PageGone() override { ++gone; }

  HWND hwnd = nullptr;
  RECT client{10, 20, 110, 70};
  bool capture = false;
  int focused = 0;
  int invalidated = 0;
  int gone = 0;
  std::vector<Msg> messages;
};

struct FakeSink : Korvel::MessageHandler {
  bool OnProcessMessage(CefRefPtr<CefBrowser>, CefProcessId source, CefRefPtr<CefProcessMessage> message) override {
    got.push_back(message->GetName().ToString() + ":" + message->GetArgumentList()->GetString(0).ToString() +
                  (source == PID_RENDERER ? "" : "!"));
    return handled;
  }
  std::vector<std::string> got;
  bool handled = true;
};

// Starts the engine as the programs do, or with windowless rendering on for
// off-screen pages (start-up leaves it off).
void StartEngine(bool windowless);
