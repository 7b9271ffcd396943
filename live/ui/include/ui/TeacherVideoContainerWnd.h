// The teacher's video container ("teacherVideoContainer") in its least
// form: of type 1 ("videoWnd"="1") it holds the native render window into
// which the RTC engine draws the teacher's camera, binds it to the
// teacher's camera uid while the teacher is online and unbinds it when the
// teacher leaves; the other types show nothing yet. UI thread only.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"

class CTeacherVideoContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CTeacherVideoContainerWnd, SOUI::SWindow, L"teacherVideoContainer")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  // Places the render window directly behind `after`; returns its handle,
  // or `after` without one.
  HWND StackRenderWindow(HWND after);

  int GetType() const { return m_type; }
  HWND GetRenderHwnd() const { return m_renderHolder ? m_renderHolder->GetRealHwnd() : nullptr; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _SetRect(const RECT& rc);
  void _BindVideoRender();

  int m_type = 0;
  SOUI::SRealWnd* m_renderHolder = nullptr;  // child of this container, type 1 only
};
