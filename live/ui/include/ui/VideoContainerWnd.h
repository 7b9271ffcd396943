// One student video slot ("studentVideoContainer") and what it holds by its
// type ("videoWnd"): 0 a placeholder ("stuVideoOccupy") with the on-central
// picture, 1 the native render window the RTC engine draws the student's
// camera into, 2 a transparent overlay ("stuVideoControl") with name,
// microphone, volume, slot number, borders and the no-video picture. The
// three types live in different layers at one rectangle. With
// "selfvideoWnd"="1" a container shows the local student instead of the
// slot's. No window keeps student state: each update reads the classroom
// model. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"
#include "ui/VideoWndHelpers.h"

class CStudentModel;
class CVideoControllerWnd;
class CVideoOccupyWnd;
class CVideoRenderRealWnd;

// The student a slot window shows: the local student for a self-video
// window, else the one holding the slot; null when there is none.
std::shared_ptr<CStudentModel> SlotStudent(int index, bool self);

class CVideoContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CVideoContainerWnd, SOUI::SWindow, L"studentVideoContainer")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  void SetIndex(int index);
  // Places the render window directly behind `after` (nothing for an empty
  // `after`); returns its handle, or `after` without one.
  HWND StackRenderWindow(HWND after);

  int GetIndex() const { return m_index; }
  int GetType() const { return m_type; }
  bool IsSelfVideo() const { return m_self != 0; }
  HWND GetRenderHwnd() const;
  SOUI::SRealWnd* GetRenderHolder() const { return m_renderHolder; }
  CVideoControllerWnd* GetController() const { return m_controller; }
  CVideoOccupyWnd* GetOccupy() const { return m_occupy; }

  void SetRect(const RECT& rc);
  void Refresh(std::intptr_t uid);
  void BindVideoRender();

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  std::shared_ptr<CStudentModel> _Student() const { return SlotStudent(m_index, m_self != 0); }

  int m_index = -1;
  int m_type = 0;
  int m_self = 0;
  SOUI::SWindow* m_content = nullptr;
  CVideoRenderRealWnd* m_render = nullptr;
  SOUI::SRealWnd* m_renderHolder = nullptr;
  CVideoControllerWnd* m_controller = nullptr;
  CVideoOccupyWnd* m_occupy = nullptr;
  const wchar_t* m_inset = L"3dp";
};

// The overlay of a slot.
class CVideoControllerWnd : public video_wnd::CVideoOverlayWnd {
 public:
  SOUI_CLASS_NAME(CVideoControllerWnd, SOUI::SWindow, L"stuVideoControl")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  void SetIndex(int index) { m_index = index; }
  void Refresh();
  void SetRect(const RECT& rc);
  void UpdateDisplayState();
  void UpdateMicState();
  void UpdateVolume();
  void UpdateName();
  void UpdateBorders();
  // Whether the no-video picture is on (1) or not (0), from the last update.
  int GetDisplayState() const { return m_displayState; }

 protected:
  int OnCreate(void* param) override;

 private:
  int m_index = -1;
  SOUI::SWindow* m_videoIndex = nullptr;
  int m_self = 0;
  int m_displayState = 0;
};

// The placeholder of a slot.
class CVideoOccupyWnd : public SOUI::SWindow {
 public:
  SOUI_CLASS_NAME(CVideoOccupyWnd, SOUI::SWindow, L"stuVideoOccupy")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  void SetIndex(int index) { m_index = index; }
  void Refresh();
  void SetRect(const RECT& rc);

 protected:
  int OnCreate(void* param) override;

 private:
  int m_index = -1;
  SOUI::SWindow* m_onCentral = nullptr;
  SOUI::SWindow* m_imgContainer = nullptr;
  SOUI::SWindow* m_fgBorder = nullptr;
  int m_self = 0;
};
