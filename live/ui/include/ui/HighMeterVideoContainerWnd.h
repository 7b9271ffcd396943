// The teacher's second video, the document camera or the shared screen
// ("highmeterVideoContainer"): of type 1 ("videoWnd") it holds the native
// render window, of types above 1 an overlay ("highmeterVideoController"),
// of type 0 nothing. Visible only while the teacher shows either; it covers
// the courseware area or the rectangle the teacher chose. The document
// camera is drawn cropped to fill (render mode 1), the shared screen
// letter-boxed (render mode 2). UI thread only; it keeps its render window
// and destroys it with itself.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"

class CHighMeterVideoRenderRealWnd;
class CHighMeterVideoControllerWnd;

class CHighMeterVideoContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CHighMeterVideoContainerWnd, SOUI::SWindow, L"highmeterVideoContainer")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  // Places the render window behind `after` (an empty `after` puts it at
  // the top of its siblings); returns its handle, or `after` without one.
  HWND StackRenderWindow(HWND after);

  int GetType() const { return m_type; }
  HWND GetRenderHwnd() const { return m_renderHolder ? m_renderHolder->GetRealHwnd() : nullptr; }
  CHighMeterVideoControllerWnd* GetController() const { return m_controller; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _Place();
  void _ShowOrHide();
  void _ApplyRenderMode();

  int m_type = 0;
  CHighMeterVideoRenderRealWnd* m_render = nullptr;
  SOUI::SRealWnd* m_renderHolder = nullptr;
  CHighMeterVideoControllerWnd* m_controller = nullptr;
};

class CHighMeterVideoControllerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CHighMeterVideoControllerWnd, SOUI::SWindow, L"highmeterVideoController")
  int OnCommand(std::int32_t command, std::intptr_t param) override;

 protected:
  int OnCreate(void* param) override;
};
