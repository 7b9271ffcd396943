// The page events that page windows raise for the windows embedding them.
#pragma once

#include <windows.h>

#include "soui/SEvents.h"

namespace Korvel {

class MessageHandler;

enum : int {
  EVT_WEBVIEW_NOTIFY = 10000900,
  EVT_UPDATE_NOTIFY = 10000901,
  EVT_DWN_CANCLE = 10000902,
  EVT_TRAN_URL = 10000903,
  EVT_TITLE_CHANGE = 10000904,
  EVT_PLAYER_END = 10000906,
  EVT_WEBLOAD_END = 10000907,
  EVT_WEBLOAD_ERR = 10000908,
};

// A page called a bridge function.
struct EventWebViewNotify : SOUI::EventArgs {
  explicit EventWebViewNotify(SOUI::SObject* sender) : EventArgs(sender) {}
  SOUI_EVENT_ID(EventWebViewNotify, EVT_WEBVIEW_NOTIFY, L"on_webview_notify")
  SOUI::SStringW name;
  SOUI::SStringW argument;
  HWND hwnd = nullptr;  // 0 from an off-screen page
};

struct EventUpdateNotify : SOUI::EventArgs {
  explicit EventUpdateNotify(SOUI::SObject* sender) : EventArgs(sender) {}
  SOUI_EVENT_ID(EventUpdateNotify, EVT_UPDATE_NOTIFY, L"on_update_notify")
  // The page's values as both page windows raise them, on the calling thread.
  void Set(const std::wstring& n, int v1, int v2, int v3, int v4, double bytes, int v5, int v6, bool f) {
    name = n;
    value1 = v1, value2 = v2, value3 = v3, value4 = v4;
    sizeMb = static_cast<float>(bytes / 1048576.0);
    value5 = v5, value6 = v6;
    flag = f;
    threadId = GetCurrentThreadId();
  }
  std::wstring name;
  int value1 = 0, value2 = 0, value3 = 0, value4 = 0;
  float sizeMb = 0;
  int value5 = 0, value6 = 0;
  bool flag = false;
  DWORD threadId = 0;
  HWND hwnd = nullptr;
  MessageHandler* window = nullptr;
};

struct EventTitleChange : SOUI::EventArgs {
  explicit EventTitleChange(SOUI::SObject* sender) : EventArgs(sender) {}
  SOUI_EVENT_ID(EventTitleChange, EVT_TITLE_CHANGE, L"on_title_change")
  std::wstring title;
};

struct EventPlayerEnd : SOUI::EventArgs {
  explicit EventPlayerEnd(SOUI::SObject* sender) : EventArgs(sender) {}
  SOUI_EVENT_ID(EventPlayerEnd, EVT_PLAYER_END, L"on_player_end")
  int value = 0;
};

struct EventWebLoadEnd : SOUI::EventArgs {
  explicit EventWebLoadEnd(SOUI::SObject* sender) : EventArgs(sender) {}
  SOUI_EVENT_ID(EventWebLoadEnd, EVT_WEBLOAD_END, L"on_webload_end")
  bool success = false;  // HTTP status 200
  HWND hwnd = nullptr;
  int status = 0;
};

struct EventWebLoadErr : SOUI::EventArgs {
  explicit EventWebLoadErr(SOUI::SObject* sender) : EventArgs(sender) {}
  SOUI_EVENT_ID(EventWebLoadErr, EVT_WEBLOAD_ERR, L"on_webload_err")
  HWND hwnd = nullptr;  // 0 from an off-screen page
  int code = 0;         // negative network error code
};

}  // namespace Korvel
