// The teacher's video windows. The container ("teacherVideoContainer") holds
// by its type ("videoWnd"): 0 a placeholder ("teacherVideoOccupy") with the
// teacher-coming, teacher-left and on-central pictures, 1 the native render
// window the RTC engine draws the teacher's camera into, 2 the overlay of the
// right column and 3 the overlay of the central area ("teacherVideoControl")
// with name, volume, borders and the no-video picture. It sits at the
// teacher video rectangle, or at the courseware rectangle while the teacher
// is on central. No window keeps teacher state: every update reads the
// models. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "classroom/ICommandHandler.h"
#include "rtc/RtcTypes.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"
#include "ui/VideoWndHelpers.h"

class CTeacherModel;
class CTeacherVideoControllerWnd;
class CTeacherVideoOccupyWnd;
class CTeacherVideoRenderWnd;
class IRtcHandler;

class CTeacherVideoContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CTeacherVideoContainerWnd, SOUI::SWindow, L"teacherVideoContainer")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  // Places the render window directly behind `after` (nothing for an empty
  // `after`); returns its handle, or `after` without one.
  HWND StackRenderWindow(HWND after);

  int GetType() const { return m_type; }
  HWND GetRenderHwnd() const { return m_renderHolder ? m_renderHolder->GetRealHwnd() : nullptr; }
  SOUI::SRealWnd* GetRenderHolder() const { return m_renderHolder; }
  CTeacherVideoControllerWnd* GetController() const { return m_controller; }
  CTeacherVideoOccupyWnd* GetOccupy() const { return m_occupy; }

  void SetRect(const RECT& rc);
  void Refresh();
  void BindVideoRender();

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _Place();

  int m_type = 0;
  CTeacherVideoRenderWnd* m_render = nullptr;
  SOUI::SRealWnd* m_renderHolder = nullptr;
  CTeacherVideoControllerWnd* m_controller = nullptr;
  CTeacherVideoOccupyWnd* m_occupy = nullptr;
};

class CTeacherVideoControllerWnd : public video_wnd::CVideoOverlayWnd {
 public:
  SOUI_CLASS_NAME(CTeacherVideoControllerWnd, SOUI::SWindow, L"teacherVideoControl")
  void Refresh();
  void SetRect(const RECT& rc);
  void UpdateDisplayState();
  void HideMicAnimations();
  void UpdateVolume();
  int GetDisplayState() const { return m_displayState; }

 protected:
  int OnCreate(void* param) override;

 private:
  int m_displayState = 0;
};

class CTeacherVideoOccupyWnd : public SOUI::SWindow {
 public:
  SOUI_CLASS_NAME(CTeacherVideoOccupyWnd, SOUI::SWindow, L"teacherVideoOccupy")
  void Refresh();
  void SetRect(const RECT& rc);
  void UpdateState();
  void HideMicAnimation();
  // 0 none, 1 teacher coming, 2 teacher left, 3 on central.
  int GetState() const { return m_state; }

 protected:
  int OnCreate(void* param) override;

 private:
  SOUI::SWindow* m_imgContainer = nullptr;
  SOUI::SWindow* m_teaComingImg = nullptr;
  SOUI::SWindow* m_teaLeftImg = nullptr;
  SOUI::SWindow* m_teaComing = nullptr;
  SOUI::SWindow* m_teaLeft = nullptr;
  SOUI::SWindow* m_onCentral = nullptr;
  SOUI::SWindow* m_infoContainer = nullptr;
  SOUI::SWindow* m_info = nullptr;
  SOUI::SWindow* m_micWave = nullptr;
  SOUI::SWindow* m_name = nullptr;
  SOUI::SWindow* m_fgBorder = nullptr;
  int m_state = 0;
};

// The placeholder's state for a teacher (null: none) in a class state.
int TeacherPlaceholderState(CTeacherModel* teacher, int classState);
