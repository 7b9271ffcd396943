/*
 * Finds out where a button lies by building the same layout in a hidden window of this process,
 * then posts the click to the real window of the other process. Locate does the layout and runs
 * twice per click: once for the title that identifies the window, once at that window's actual
 * size for the coordinates. It relies on the one toolkit object of this process, made at first
 * use.
 */
#include "support/WindowClick.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/WinHelper.h"
#include "soui/SApp.h"
#include "soui/SHostWnd.h"
#include "soui/SResProvider.h"

namespace e2e {

namespace {

// The toolkit of this process, made once, with the tree's resource library.
SOUI::SApplication& Toolkit() {
  // The lambda runs at the first call only, and the object is kept until the process ends.
  static SOUI::SApplication* app = [] {
    auto* made = new SOUI::SApplication(nullptr, nullptr, L"KorvelClickLayout");
    made->SetDefaultScale(GetUiScalePercent());
    auto* files = new SOUI::SResProviderFiles();
    files->InitFolder(std::string(KORVEL_SOURCE_DIR) + "/resources/uires");
    made->AddResProvider(files, L"uidef:xml_init");
    files->Release();
    return made;
  }();
  return *app;
}

// Where the button's centre is in a window of that layout and size, with
// the layout's title; false when the layout or the button is missing.
bool Locate(const std::wstring& layout, const std::wstring& button, int width, int height, POINT& centre,
            std::wstring& title) {
  // Called for its effect: the toolkit has to exist before a host window is made.
  Toolkit();
  SOUI::SHostWnd host(layout.c_str());
  if (host.Create(nullptr, WS_POPUP, 0, 0, 0, width, height) == nullptr) return false;
  wchar_t text[256] = {};
  ::GetWindowTextW(host.m_hWnd, text, 256);
  title = text;
  SOUI::SWindow* child = host.GetRoot() ? host.GetRoot()->FindChildByName(button.c_str()) : nullptr;
  bool found = false;
  if (child) {
    // Hidden groups (the select form's) are laid out once shown.
    for (SOUI::SWindow* w = child; w; w = w->GetParent()) w->SetVisible(TRUE, FALSE);
    host.GetRoot()->UpdateChildrenPosition();
    const SOUI::CRect rc = child->GetWindowRect();
    // A button from 100 to 180 across and 40 to 70 down has its centre at (140, 55).
    centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    // A button without area cannot be hit, so it counts as not found.
    found = rc.Width() > 0 && rc.Height() > 0;
  }
  host.DestroyWindow();
  return found;
}

}  // namespace

ClickResult ClickLayoutButton(pid_t pid, const std::wstring& layout, const std::wstring& button) {
  // The title first, from a layout of any size.
  POINT unused{};
  std::wstring title;
  if (!Locate(layout, button, 400, 300, unused, title)) return ClickResult::NoButton;
  HWND wnd = nullptr;
  while ((wnd = FindWindowExW(nullptr, wnd, L"SOUIHOST", title.c_str())) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    // Leaving the loop here keeps wnd on the match; running out of windows leaves it null.
    if (static_cast<pid_t>(owner) == pid && IsWindowVisible(wnd)) break;
  }
  if (wnd == nullptr) return ClickResult::NoWindow;
  RECT rc{};
  if (!GetWindowRect(wnd, &rc)) return ClickResult::NoWindow;
  POINT centre{};
  // The layout depends on the size, so the first pass's position is of no use. A window from (100,
  // 50) to (900, 650) is laid out at 800 by 600.
  if (!Locate(layout, button, rc.right - rc.left, rc.bottom - rc.top, centre, title)) return ClickResult::NoButton;
  const LPARAM at = MAKELPARAM(centre.x, centre.y);
  // Posting only queues the messages: Clicked means the window accepted them, not that the button
  // has acted yet.
  if (!PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, at) || !PostMessageW(wnd, WM_LBUTTONUP, 0, at))
    return ClickResult::Refused;
  return ClickResult::Clicked;
}

// Only NoWindow is tried again; a missing button or a refusal returns at once. The clock is read
// after a try, so a limit of 0 still makes one.
ClickResult ClickLayoutButtonWithin(pid_t pid, const std::wstring& layout, const std::wstring& button, int limitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const ClickResult result = ClickLayoutButton(pid, layout, button);
    if (result != ClickResult::NoWindow || std::chrono::steady_clock::now() > limit) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

const char* Describe(ClickResult result) {
  switch (result) {
    case ClickResult::Clicked: return "clicked";
    case ClickResult::NoWindow: return "no such window is shown";
    case ClickResult::NoButton: return "the layout has no such button";
    case ClickResult::Refused: return "the window refused the click";
  }
  return "?";
}

}  // namespace e2e
