/*
 * Shows the teacher's video as a set of stacked layers. The videoWnd attribute picks which single
 * child a container builds in OnCreate, so it has to be read before creation: 0 gives the
 * placeholder, 1 the native render window, 2 or 3 the overlay. Numeric commands then enter through
 * OnCommand, which places the container, refreshes its child or binds the camera stream. SetRect
 * carries a new rectangle down to the child. Apart from the last computed state, teacher and class
 * data are read afresh from the class room model on each call.
 */
#include "ui/TeacherVideoContainerWnd.h"

#include <cwchar>

#include "GLog.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "rtc/IRtcHandler.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/LiveRealWnds.h"
#include "ui/VideoWndHelpers.h"

using video_wnd::Model;
using video_wnd::SetPos;
using video_wnd::Show;

namespace {

// A missing model and a missing teacher both come back as null, so callers test once. The shared
// pointer keeps the teacher alive while the caller works with it.
std::shared_ptr<CTeacherModel> Teacher() {
  CClassRoomModel* model = Model();
  return model ? model->GetTeacher() : nullptr;
}

}  // namespace

// The result picks one placeholder picture: 0 none, 1 coming, 2 left, 3 on the central area. With
// class state 2, a teacher who is online and teaching gives 3 on central and 0 elsewhere; offline
// gives 1. With class state 3, the same offline teacher gives 2.
int TeacherPlaceholderState(CTeacherModel* teacher, int classState) {
  if (teacher == nullptr) return 0;
  switch (classState) {
    case 1:
      return 1;
    case 2:
      if (teacher->IsOnline() && teacher->IsTeaching()) return teacher->IsOnCentral() ? 3 : 0;
      return 1;
    case 3:
      return teacher->IsOnline() ? 1 : 2;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- container

HRESULT CTeacherVideoContainerWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value,
                                                BOOL loading) {
  // Consumed here without reaching the base class. Text that holds no number parses as 0, which
  // selects the placeholder.
  if (name == L"videoWnd") {
    m_type = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

// Builds the child for m_type. Any type outside 0 to 3 leaves all child pointers null, and the
// later methods then skip the child work.
int CTeacherVideoContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_TEACHER_VIDEO_CONTAINER\" />");
  const wchar_t* const pos = L"0dp,0dp,-0dp,-0dp";
  wchar_t xml[512];
  if (m_type == 0) {
    std::swprintf(xml, 512,
                  L"<teacherVideoOccupy name=\"tVideoOccupy\" pos=\"%ls\" focusable=\"0\" trackMouseEvent=\"0\" />",
                  pos);
    GLog::InfoLog("_CreateVideoOccupyWnd() -----------------------------------------------------");
    m_occupy = dynamic_cast<CTeacherVideoOccupyWnd*>(CreateChildren(xml));
  } else if (m_type == 1) {
    std::swprintf(xml, 512,
                  L"<realwnd name=\"tVideoRender\" pos=\"%ls\" focusable=\"0\" wndclass=\"TeacherVideoRenderWnd\" "
                  L"wndname=\"teacherVideoRender\" />",
                  pos);
    m_renderHolder = dynamic_cast<SOUI::SRealWnd*>(CreateChildren(xml));
    if (m_renderHolder) {
      // The static cast is unchecked, so the holder's data must really be an SHostWnd. The dynamic
      // cast then yields null if the host is of another window class.
      m_render = dynamic_cast<CTeacherVideoRenderWnd*>(static_cast<SOUI::SHostWnd*>(m_renderHolder->GetData()));
    }
    if (m_render) m_render->SetContainer(this);
  } else if (m_type == 2 || m_type == 3) {
    std::swprintf(xml, 512,
                  L"<teacherVideoControl name=\"tVideoControl\" pos=\"%ls\" focusable=\"0\" trackMouseEvent=\"0\" />",
                  pos);
    m_controller = dynamic_cast<CTeacherVideoControllerWnd*>(CreateChildren(xml));
  }
  return SWindow::OnCreate(param);
}

// The children belong to the window tree, so the pointers are dropped and not deleted. Commands
// that come later find null and leave the child alone.
void CTeacherVideoContainerWnd::OnDestroy() {
  m_render = nullptr;
  m_renderHolder = nullptr;
  m_controller = nullptr;
  m_occupy = nullptr;
  SWindow::OnDestroy();
}

int CTeacherVideoContainerWnd::OnCommand(std::int32_t command, std::intptr_t) {
  // Runs ahead of every command, handled here or not, so a bind under command 16 starts after
  // stale bindings have been dealt with.
  video_wnd::ForgetBindingsUnlessConnected();
  switch (command) {
    case 14:
      Refresh();
      break;
    case 15:
      _Place();
      break;
    case 16:
      BindVideoRender();
      break;
    case 83:
      if (m_controller) m_controller->UpdateDisplayState();
      if (m_occupy) m_occupy->UpdateState();
      break;
    case 84:
      // The animation is hidden first and the volume icon shown after it, so a microphone change
      // ends with the static level icon.
      if (m_controller) {
        m_controller->HideMicAnimations();
        m_controller->UpdateVolume();
      }
      if (m_occupy) m_occupy->HideMicAnimation();
      break;
    case 85:
      if (m_controller) m_controller->UpdateVolume();
      break;
    default:
      break;
  }
  return 0;
}

// Chooses rectangle and visibility from m_type and whether the teacher is on central. The
// placeholder keeps the teacher rectangle, the render window moves between the two places, and
// types 2 and 3 are fixed to one place each. Without a teacher the last placement stays.
void CTeacherVideoContainerWnd::_Place() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  if (!teacher) return;
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  const bool central = teacher->IsOnCentral();
  const RECT teacherRect = m.GetTeacherVideoRect(true);
  const RECT coursewareRect = m.GetCoursewareRect(true);
  switch (m_type) {
    case 0:
      SetRect(teacherRect);
      break;
    case 1:
      SetRect(central ? coursewareRect : teacherRect);
      break;
    // Types 2 and 3 mirror each other: for the same teacher state one is shown and the other
    // hidden. A change to one condition needs the same change in the other.
    case 2:
      if (central) {
        Show(this, false);
      } else {
        Show(this, true);
        SetRect(teacherRect);
      }
      break;
    case 3:
      if (central) {
        SetRect(coursewareRect);
        Show(this, true);
      } else {
        Show(this, false);
      }
      break;
    default:
      break;
  }
}

// rc positions the container in its parent, while the children are placed relative to the
// container. On central an rc of (100,50,500,350) gives the render holder {0,0,400,300}. Elsewhere
// TopPicture works out the picture part.
void CTeacherVideoContainerWnd::SetRect(const RECT& rc) {
  SetPos(this, rc);
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (m_renderHolder) {
    SetPos(m_renderHolder, teacher && teacher->IsOnCentral() ? RECT{0, 0, w, h} : video_wnd::TopPicture(rc));
  }
  if (m_controller) m_controller->SetRect(rc);
  if (m_occupy) m_occupy->SetRect(rc);
}

// Placement comes first, so the child settles its pictures and names after it has received its new
// size.
void CTeacherVideoContainerWnd::Refresh() {
  _Place();
  if (m_controller) m_controller->Refresh();
  if (m_occupy) m_occupy->Refresh();
}

// Connects the teacher's camera stream to the native window. It does nothing without a render
// window, model or teacher, or with a camera id of 0, which counts as no camera.
void CTeacherVideoContainerWnd::BindVideoRender() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  if (m_render == nullptr || Model() == nullptr || !teacher || teacher->GetCamId() == 0) return;
  RtcVideoCanvas canvas;
  canvas.uid = static_cast<std::uint32_t>(teacher->GetCamId());
  canvas.renderMode = 1;
  // An offline teacher is still passed on, but with a null view, so the call is not skipped and
  // the stream is not given this window.
  canvas.view = teacher->IsOnline() ? GetRenderHwnd() : nullptr;
  std::shared_ptr<IRtcHandler> handler = video_wnd::CreatedRtcHandler();
  if (!handler) return;
  // The last argument marks a local stream. It is fixed to false here, while student containers
  // work it out by comparing user ids.
  video_wnd::BindVideo(handler, canvas, false);
}

// One step of a chain that orders native windows from top to bottom: this window goes directly
// below the one given and becomes the anchor for the next. Without a live window of its own it
// returns the anchor untouched, so the chain is not broken.
HWND CTeacherVideoContainerWnd::StackRenderWindow(HWND after) {
  HWND own = GetRenderHwnd();
  if (own == nullptr || !::IsWindow(own)) return after;
  // A null anchor would mean HWND_TOP to SetWindowPos and raise this window, so the first window
  // in the chain keeps its place.
  if (after != nullptr) ::SetWindowPos(own, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return own;
}

// ---------------------------------------------------------------- overlay

int CTeacherVideoControllerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_TEACHER_VIDEO_CONTROL\" />");
  FindOverlayChildren();
  return SWindow::OnCreate(param);
}

// Off central the full name bar and frame are shown. On central, layout mode 0 shows the compact
// bar with border C, and mode 1 shows border R with neither bar. A missing model counts as mode 0.
void CTeacherVideoControllerWnd::Refresh() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  CClassRoomModel* model = Model();
  const bool central = teacher && teacher->IsOnCentral();
  const int mode = model ? model->GetLayoutMode() : 0;
  Show(m_infoContainer, !central);
  Show(m_infoContainerMin, central && mode == 0);
  Show(m_fgBorder, !central);
  Show(m_borderC, central && mode == 0);
  Show(m_borderR, central && mode == 1);
  UpdateDisplayState();
  HideMicAnimations();
  if (teacher) {
    video_wnd::SetText(m_name, teacher->GetName());
    video_wnd::SetText(m_nameMin, teacher->GetName());
  }
}

// Uses the same central test as the container's SetRect, so overlay and video cover the same area.
// Each branch fits the name label that belongs to it and leaves the other as it was.
void CTeacherVideoControllerWnd::SetRect(const RECT& rc) {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (teacher && teacher->IsOnCentral()) {
    SetPos(m_imgContainer, RECT{0, 0, w, h});
    SetPos(m_fgBorder, RECT{0, 0, w, h});
    video_wnd::FitCompactName(m_nameMin, w);
  } else {
    SetPos(m_imgContainer, video_wnd::TopPicture(rc));
    SetPos(m_fgBorder, video_wnd::TopPicture(rc));
    video_wnd::FitFullName(m_name, w);
  }
}

void CTeacherVideoControllerWnd::UpdateDisplayState() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  CClassRoomModel* model = Model();
  if (!teacher || !model) return;  // keeps its no-video state
  // All four conditions must hold for the no-video picture. A teacher who is online but not
  // teaching gives state 0, which hides the image container.
  const bool off = model->GetClassState() == 2 && teacher->IsOnline() && teacher->IsTeaching() &&
                   teacher->GetCameraState() == 2;
  m_displayState = off ? 1 : 0;
  Show(m_imgContainer, m_displayState != 0);
  Show(m_noVideo, m_displayState == 1);
}

// The teacher's overlay shows no microphone animation, whatever the state.
void CTeacherVideoControllerWnd::HideMicAnimations() {
  Show(m_micWave, false);
  Show(m_micWaveMin, false);
  // The @ marks a size and not an edge, so both windows also shrink to zero width and height.
  video_wnd::SetPosText(m_micWave, L"0dp,0dp,@0dp,@0dp");
  video_wnd::SetPosText(m_micWaveMin, L"0dp,0dp,@0dp,@0dp");
}

void CTeacherVideoControllerWnd::UpdateVolume() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  if (!teacher || m_micVolume == nullptr) return;
  // The volume is used directly as the icon index, so the level range and the frames of the icon
  // strip have to match.
  m_micVolume->SetIcon(teacher->GetVolume());
  Show(m_micVolume, true);
}

// ---------------------------------------------------------------- placeholder

int CTeacherVideoOccupyWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_TEACHER_VIDEO_OCCUPY\" />");
  // Children are found by name, so these strings must match the layout exactly, including the
  // spelling of wnd_imgContrainer.
  video_wnd::FindChildren(this, {{&m_imgContainer, L"wnd_imgContrainer"},
                                 {&m_teaComingImg, L"img_teacoming"},
                                 {&m_teaLeftImg, L"img_tealeft"},
                                 {&m_teaComing, L"wnd_teacoming"},
                                 {&m_teaLeft, L"wnd_tealeft"},
                                 {&m_onCentral, L"img_oncentral"},
                                 {&m_infoContainer, L"wnd_infoContainer"},
                                 {&m_info, L"wnd_info"},
                                 {&m_micWave, L"apngani_mic_wave"},
                                 {&m_name, L"text_user_Name"},
                                 {&m_fgBorder, L"wnd_video_fg_border"}});
  return SWindow::OnCreate(param);
}

// The name bar rule is the reverse of the overlay's: the placeholder stays in the teacher's usual
// place and shows the name there while the teacher is on central.
void CTeacherVideoOccupyWnd::Refresh() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  const bool central = teacher && teacher->IsOnCentral();
  Show(m_infoContainer, central);
  Show(m_fgBorder, !central);
  UpdateState();
  HideMicAnimation();
  if (teacher) video_wnd::SetText(m_name, teacher->GetName());
}

// Shows at most one picture group, as each test compares with a single state. Without a model the
// class state is taken as 0, which gives state 0 and hides them all.
void CTeacherVideoOccupyWnd::UpdateState() {
  CClassRoomModel* model = Model();
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  m_state = TeacherPlaceholderState(teacher.get(), model ? model->GetClassState() : 0);
  Show(m_imgContainer, m_state != 0);
  Show(m_teaComingImg, m_state == 1);
  Show(m_teaComing, m_state == 1);
  Show(m_teaLeftImg, m_state == 2);
  Show(m_teaLeft, m_state == 2);
  Show(m_onCentral, m_state == 3);
}

void CTeacherVideoOccupyWnd::HideMicAnimation() {
  Show(m_micWave, false);
  video_wnd::SetPosText(m_micWave, L"0dp,0dp,@0dp,@0dp");
}

void CTeacherVideoOccupyWnd::SetRect(const RECT& rc) {
  // There is no central branch because _Place gives type 0 the teacher rectangle in both cases.
  SetPos(m_imgContainer, video_wnd::TopPicture(rc));
  SetPos(m_fgBorder, video_wnd::TopPicture(rc));
  video_wnd::FitFullName(m_name, rc.right - rc.left);
}
