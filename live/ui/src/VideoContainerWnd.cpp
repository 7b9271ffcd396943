/*
 * Shows one student's video as a layer whose videoWnd type selects its child: 0 the placeholder, 1
 * the native render window, 2 the overlay. Container and child each look the student up through
 * SlotStudent, by slot index or as the user's own student, so both must hold the same index and
 * self flag. Commands drive the container: 18 sets the rectangle, 17 refreshes, 19 binds the
 * stream, and 88 to 90 update parts of the overlay for one user. Stage slots get their rectangle
 * from outside, while the self window can place itself during a refresh.
 */
#include "ui/VideoContainerWnd.h"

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

// Text without a leading number gives 0.
int ReadInt(const SOUI::SStringW& value) { return static_cast<int>(std::wcstol(value.c_str(), nullptr, 10)); }

// 0 stands for no student, which is why the callers treat a user id of 0 as a case of its own.
int Uid(const std::shared_ptr<CStudentModel>& s) { return s ? s->GetUid() : 0; }

// The slot's own attributes of an overlay or a placeholder; false for others.
bool ReadSlotAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, int& index, int& self) {
  if (name == L"index") {
    index = ReadInt(value);
    return true;
  }
  if (name == L"selfvideoWnd") {
    self = ReadInt(value);
    return true;
  }
  return false;
}

}  // namespace

// With self set the index is ignored. Otherwise a negative index means an unassigned slot and
// gives null, as does a missing model.
std::shared_ptr<CStudentModel> SlotStudent(int index, bool self) {
  CClassRoomModel* model = Model();
  if (model == nullptr) return nullptr;
  if (self) return model->GetSelfStudent();
  return index >= 0 ? model->FindStudentByVideoIndex(index) : nullptr;
}

// ---------------------------------------------------------------- container

HRESULT CVideoContainerWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) {
  if (name == L"index") {
    // At load time there is no child yet, so this just stores the index; OnCreate hands it on
    // later.
    SetIndex(ReadInt(value));
    return S_OK;
  }
  if (name == L"videoWnd") {
    m_type = ReadInt(value);
    return S_OK;
  }
  if (name == L"selfvideoWnd") {
    m_self = ReadInt(value);
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

int CVideoContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_STU_VIDEO_CONTAINER\" />");
  m_content = FindChildByName(L"stuVideoContainer");
  wchar_t xml[512];
  // The placeholder hangs directly on this window, while the render window and overlay go into
  // m_content and are not created if the layout lacks it.
  if (m_type == 0) {
    std::swprintf(xml, 512,
                  L"<stuVideoOccupy name=\"videoOccupy\" pos=\"%ls\" focusable=\"0\" trackMouseEvent=\"1\"  "
                  L"selfvideoWnd=\"%d\" />",
                  L"0dp,0dp,-0dp,-0dp", m_self);
    m_occupy = dynamic_cast<CVideoOccupyWnd*>(CreateChildren(xml));
  } else if (m_type == 1 && m_content) {
    std::swprintf(xml, 512,
                  L"<realwnd name=\"videoRender\" pos=\"%ls\" focusable=\"0\" wndclass=\"StudentVideoRenderWnd\" "
                  L"wndname=\"mainWindow\" />",
                  L"0dp,0dp,-0dp,-0dp");
    m_renderHolder = dynamic_cast<SOUI::SRealWnd*>(m_content->CreateChildren(xml));
    // The cast to SHostWnd is unchecked and relies on what the holder stores; the dynamic cast
    // then rejects a host of another class.
    if (m_renderHolder) m_render = dynamic_cast<CVideoRenderRealWnd*>(static_cast<SOUI::SHostWnd*>(m_renderHolder->GetData()));
    if (m_render) {
      m_render->SetContainer(this);
      ::SetForegroundWindow(m_render->m_hWnd);
    }
  } else if (m_type == 2 && m_content) {
    // The self flag travels in the markup, so the overlay finds the same student as its container.
    // The index follows through SetIndex.
    std::swprintf(xml, 512,
                  L"<stuVideoControl name=\"videoControl\" colorBorder=\"#fffefe\" pos=\"%ls\" focusable=\"0\" "
                  L"m_bMsgTransparent=\"0\" trackMouseEvent=\"1\" selfvideoWnd=\"%d\" />",
                  L"0dp,0dp,-0dp,-0dp", m_self);
    m_controller = dynamic_cast<CVideoControllerWnd*>(m_content->CreateChildren(xml));
  }
  // Passes on the index that was read from the attributes before the child existed.
  SetIndex(m_index);
  return SWindow::OnCreate(param);
}

void CVideoContainerWnd::OnDestroy() {
  m_content = nullptr;
  m_render = nullptr;
  m_renderHolder = nullptr;
  m_controller = nullptr;
  m_occupy = nullptr;
  SWindow::OnDestroy();
}

// Keeps the container and its child on the same slot. Without this they would look up different
// students.
void CVideoContainerWnd::SetIndex(int index) {
  m_index = index;
  if (m_render) m_render->SetIndex(index);
  if (m_controller) m_controller->SetIndex(index);
  if (m_occupy) m_occupy->SetIndex(index);
}

HWND CVideoContainerWnd::GetRenderHwnd() const {
  // Null when there is no render holder, as in types 0 and 2. StackRenderWindow and
  // BindVideoRender both take the handle from here.
  return m_renderHolder ? m_renderHolder->GetRealHwnd() : nullptr;
}

int CVideoContainerWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  switch (command) {
    case 17:
      Refresh(param);
      break;
    case 18:
      // The parameter is a pointer to the caller's RECT, used during this call and not stored.
      if (param != 0) SetRect(*reinterpret_cast<const RECT*>(param));
      break;
    case 19:
      BindVideoRender();
      break;
    case 88:
    case 89:
    case 90: {
      // These three commands carry a user id and are sent to all slots, so a slot acts only if the
      // id is that of its own student. An id of 0 is refused first, as it would otherwise match an
      // empty slot.
      if (m_controller == nullptr || param == 0 || param != Uid(_Student())) break;
      // 88 updates the display state, 89 the microphone and the volume, and 90 the volume alone.
      if (command == 88) m_controller->UpdateDisplayState();
      if (command == 89) m_controller->UpdateMicState();
      if (command != 88) m_controller->UpdateVolume();
      break;
    }
    default:
      break;
  }
  return 0;
}

// Places this render window just below the given one and returns it as the next anchor. A slot
// with no live window hands the anchor on, so slots without video do not disturb the stacking.
HWND CVideoContainerWnd::StackRenderWindow(HWND after) {
  HWND own = GetRenderHwnd();
  if (own == nullptr || !::IsWindow(own)) return after;
  if (after != nullptr) ::SetWindowPos(own, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return own;
}

// Moves the container within its parent and then sizes the child in local coordinates. The render
// window gets its picture area here; overlay and placeholder work out theirs from the same rc.
void CVideoContainerWnd::SetRect(const RECT& rc) {
  SetPos(this, rc);
  if (m_renderHolder) {
    std::shared_ptr<CStudentModel> student = _Student();
    CClassRoomModel* model = Model();
    const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    RECT picture = video_wnd::TopPicture(rc);
    if (student && student->IsOnCentral()) {
      // On stage a layout mode other than 0 fills the whole slot. Mode 0, or no model, leaves a
      // margin for the frame: with 200 by 100 and an inset of 3 pixels the picture is {3, 3, 197,
      // 97}. The inset must agree with the one in the overlay's SetRect.
      if (model && model->GetLayoutMode() != 0) {
        picture = RECT{0, 0, w, h};
      } else {
        const int i = video_wnd::Pixels(this, m_inset);
        picture = RECT{i, i, w - i, h - i};
      }
    }
    SetPos(m_renderHolder, picture);
  }
  if (m_controller) m_controller->SetRect(rc);
  if (m_occupy) m_occupy->SetRect(rc);
}

void CVideoContainerWnd::Refresh(std::intptr_t uid) {
  std::shared_ptr<CStudentModel> student = _Student();
  // A nonzero id limits the refresh to that user's slot; 0 refreshes whichever student is here.
  if (uid != 0 && uid != Uid(student)) return;
  const bool onStage = student && student->IsOnCentral();
  // The self placeholder goes to the high meter place on each refresh, as it stands in for a
  // student who is on stage. The self render window and overlay go there only while the student is
  // off stage. Stage slots are left where command 18 put them.
  if (m_self != 0 && (m_type == 0 || !onStage)) {
    SetRect(CLiveLayoutMetrics::GetInstance().GetHighMeterVideoRect(true));
  }
  if (m_controller) m_controller->Refresh();
  if (m_occupy) m_occupy->Refresh();
}

// Connects the student's camera stream to this slot's native window, provided there is a render
// window, a model, a student and a camera id other than 0.
void CVideoContainerWnd::BindVideoRender() {
  CClassRoomModel* model = Model();
  if (m_render == nullptr || model == nullptr) return;
  std::shared_ptr<CStudentModel> student = _Student();
  if (!student) return;
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  // The user's own student is bound as a local stream, all others as remote ones.
  const bool local = self && self->GetUid() == student->GetUid();
  // The stage's own slot shows a student on stage; the self window the rest.
  if ((m_self == 0 && !student->IsOnCentral()) || (m_self != 0 && student->IsOnCentral())) return;
  const std::int32_t camUid = student->GetCamId();
  if (camUid == 0) return;
  RtcVideoCanvas canvas;
  canvas.uid = static_cast<std::uint32_t>(camUid);
  canvas.renderMode = 1;
  // An offline student is bound with a null view, so this window is not handed to the stream.
  canvas.view = student->IsOnline() ? GetRenderHwnd() : nullptr;
  std::shared_ptr<IRtcHandler> handler = video_wnd::CreatedRtcHandler();
  if (!handler) return;
  // Has to come before BindVideo, so that bindings left from a connection that has ended do not
  // count for the new one.
  video_wnd::ForgetBindingsUnlessConnected();
  if (video_wnd::BindVideo(handler, canvas, local)) GLog::InfoLog(local ? "BindLocalVideoRender()" : "BindRemoteVideoRender()");
}

// ---------------------------------------------------------------- overlay

HRESULT CVideoControllerWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) {
  if (ReadSlotAttribute(name, value, m_index, m_self)) return S_OK;
  return SWindow::SetAttribute(name, value, loading);
}

int CVideoControllerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_STU_VIDEO_CONTROL\" />");
  FindOverlayChildren();
  video_wnd::FindChildren(this, {{&m_videoIndex, L"text_videoindex"}});
  // Keeps the compact bar hidden until the first Refresh decides which of the two bars applies.
  Show(m_infoContainerMin, false);
  return SWindow::OnCreate(param);
}

// Brings the whole overlay up to date apart from the volume, which has its own commands. The self
// window shows the full name bar and a stage slot the compact one, so the choice rests on m_self
// and not on where the student is.
void CVideoControllerWnd::Refresh() {
  wchar_t index[16];
  std::swprintf(index, 16, L"%d", m_index);
  video_wnd::SetText(m_videoIndex, index);
  Show(m_infoContainer, m_self != 0);
  Show(m_infoContainerMin, m_self == 0);
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  Show(m_fgBorder, !(student && student->IsOnCentral()));
  UpdateBorders();
  UpdateDisplayState();
  UpdateMicState();
  UpdateName();
}

// Follows the container's choice of picture area, so pictures and frame cover the render window. A
// change to one SetRect needs the same change in the other.
void CVideoControllerWnd::SetRect(const RECT& rc) {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  CClassRoomModel* model = Model();
  const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (student && student->IsOnCentral()) {
    RECT a{0, 0, w, h};
    if (!model || model->GetLayoutMode() == 0) {
      // The same scaled inset as the render window's, so the frame lines up
      // with the video at every scale.
      const int i = video_wnd::Pixels(this, L"3dp");
      a = RECT{i, i, w - i, h - i};
    }
    SetPos(m_imgContainer, a);
    SetPos(m_fgBorder, a);
    video_wnd::FitCompactName(m_nameMin, w);
  } else {
    const RECT picture = video_wnd::TopPicture(rc);
    SetPos(m_imgContainer, picture);
    SetPos(m_fgBorder, picture);
    video_wnd::FitFullName(m_name, w);
  }
}

// State 1 shows the no-video picture, and state 0 hides the whole image container.
void CVideoControllerWnd::UpdateDisplayState() {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  CClassRoomModel* model = Model();
  if (!student || !model) return;  // keeps its no-video state
  int state = 0;
  switch (model->GetClassState()) {
    case 2:
      // In class state 2 an online student with camera state 2 gets the picture. The self window
      // leaves it out while that student is on stage, where the stage slot shows it.
      if (student->IsOnline() && student->GetCameraState() == 2 && (m_self == 0 || !student->IsOnCentral())) state = 1;
      break;
    case 3:
      // In class state 3 being online is enough; the camera state is not looked at.
      if (student->IsOnline()) state = 1;
      break;
    default:
      break;
  }
  if (state == 1) {
    GLog::InfoLogFmt("-----------############### uid=%d,  DisplayUserState::DisplayUserState_NoVideo", student->GetUid());
  } else {
    GLog::InfoLogFmt("-----------!!!!!!!!!!!!!!! uid=%d,  DisplayUserState::DisplayUserState_unknown", student->GetUid());
  }
  m_displayState = state;
  Show(m_imgContainer, state != 0);
  Show(m_noVideo, state == 1);
}

// State 1 shows the wave and 2 hides it. Any other value changes nothing, so the last known state
// stays visible.
void CVideoControllerWnd::UpdateMicState() {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  if (!student) return;
  const int state = student->GetMicphoneState();
  if (state == 1) {
    Show(m_micWave, true);
    Show(m_micWaveMin, true);
    // The bracket places the wave 8dp after the previous sibling, and @24dp gives it a fixed size.
    // The bar in the second value centres it vertically in the full bar; the compact one sits at
    // the top.
    video_wnd::SetPosText(m_micWave, L"[8dp,|0dp,@24dp,@24dp");
    video_wnd::SetPosText(m_micWaveMin, L"[8dp,0dp,@24dp,@24dp");
  } else if (state == 2) {
    Show(m_micWave, false);
    Show(m_micWaveMin, false);
    // Shrinks both waves to zero size as well as hiding them. The branch above restores position
    // and size when the microphone comes back.
    video_wnd::SetPosText(m_micWave, L"0dp,0dp,@0dp,@0dp");
    video_wnd::SetPosText(m_micWaveMin, L"0dp,0dp,@0dp,@0dp");
  }
}

void CVideoControllerWnd::UpdateVolume() {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  if (!student || m_micVolume == nullptr) return;
  // The volume serves directly as the icon index, so it must stay within the frames of the icon
  // strip.
  m_micVolume->SetIcon(student->GetVolume());
  Show(m_micVolume, true);
}

void CVideoControllerWnd::UpdateName() {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  if (!student) return;
  // Both labels are filled, whichever bar is visible, so switching bars needs no further update.
  video_wnd::SetText(m_name, student->GetName());
  video_wnd::SetText(m_nameMin, student->GetName());
}

void CVideoControllerWnd::UpdateBorders() {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  CClassRoomModel* model = Model();
  // The self window gets no stage border, even while its student is on stage.
  const bool stage = m_self == 0 && student && student->IsOnCentral();
  Show(m_borderC, stage && model && model->GetLayoutMode() == 0);
  Show(m_borderR, false);
}

// ---------------------------------------------------------------- placeholder

HRESULT CVideoOccupyWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) {
  if (ReadSlotAttribute(name, value, m_index, m_self)) return S_OK;
  return SWindow::SetAttribute(name, value, loading);
}

int CVideoOccupyWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_STU_VIDEO_OCCUPY\" />");
  // Found by name, so the strings must match the layout as spelled there.
  video_wnd::FindChildren(this, {{&m_onCentral, L"img_oncentral"},
                                 {&m_imgContainer, L"wnd_imgContrainer"},
                                 {&m_fgBorder, L"wnd_video_fg_border"}});
  return SWindow::OnCreate(param);
}

// Marks the self place as empty because the student is on stage. The picture needs class state 2
// and an online student on stage; without a student just the frame is updated.
void CVideoOccupyWnd::Refresh() {
  std::shared_ptr<CStudentModel> student = SlotStudent(m_index, m_self != 0);
  CClassRoomModel* model = Model();
  const bool onStage = student && student->IsOnCentral();
  Show(m_fgBorder, !onStage);
  if (!student) return;  // keeps its pictures
  const int state = model && model->GetClassState() == 2 && student->IsOnline() && onStage ? 1 : 0;
  Show(m_imgContainer, state != 0);
  Show(m_onCentral, state == 1);
}

void CVideoOccupyWnd::SetRect(const RECT& rc) {
  // No stage case is needed: the placeholder uses the TopPicture area wherever the student is.
  const RECT picture = video_wnd::TopPicture(rc);
  SetPos(m_imgContainer, picture);
  SetPos(m_fgBorder, picture);
}
