// The lesson's courseware ("coursewareContainer"): a web page in a native
// page window inside layer 0. Visible while the lesson's courseware is
// enabled; the courseware address is loaded once, at the first update after
// the class has started; reloads on request; a failed load tells the student
// with a toast. UI thread only.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"

namespace Korvel {
class CefWnd;
}

class CCoursewareContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CCoursewareContainerWnd, SOUI::SWindow, L"coursewareContainer")

  int OnCommand(std::int32_t command, std::intptr_t param) override;
  // Places the page's window directly after `after` (not for an empty
  // `after`); returns the page's window, or `after` without a page.
  HWND SetZOrderAfter(HWND after);

  Korvel::CefWnd* GetPage() const { return m_page; }
  bool IsLoaded() const { return m_loaded; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _UpdateAndLoad();
  bool _OnLoadError(SOUI::EventArgs* evt);

  SOUI::SRealWnd* m_realWnd = nullptr;
  Korvel::CefWnd* m_page = nullptr;
  bool m_loaded = false;
};
