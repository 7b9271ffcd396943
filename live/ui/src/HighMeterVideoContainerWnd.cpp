/*
 * Shows the teacher's second video in its slot. The container holds either a real render window or
 * a drawn overlay, as its videoWnd attribute says, and that attribute has to be set before
 * OnCreate, which reads it to pick the child. Numbered commands then drive it: 22 places and shows
 * or hides, 23 only places, 24 binds the stream to the render window. Visibility follows the
 * teacher's high-meter and screen-share flags, which are read from the classroom model at each
 * command and not kept here.
 */
#include "ui/HighMeterVideoContainerWnd.h"

#include <cwchar>

#include "GLog.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "rtc/IRtcHandler.h"
#include "ui/LiveRealWnds.h"
#include "ui/VideoSlotRegistry.h"
#include "ui/VideoWndHelpers.h"

using video_wnd::Model;

namespace {

std::shared_ptr<CTeacherModel> Teacher() {
  CClassRoomModel* model = Model();
  return model ? model->GetTeacher() : nullptr;
}

bool TeacherShowsSecondVideo(const std::shared_ptr<CTeacherModel>& t) {
  return t && (t->IsHighMeterShown() || t->IsScreenShareShown());
}

}  // namespace

HRESULT CHighMeterVideoContainerWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value,
                                                  BOOL loading) {
  // Parsed as base 10; text that does not start with a number gives 0, and for 0 OnCreate adds
  // neither child.
  if (name == L"videoWnd") {
    m_type = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

int CHighMeterVideoContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_HIGHMETER_CONTAINER\" />");
  const wchar_t* const pos = L"0dp,0dp,-0dp,-0dp";
  wchar_t xml[512];
  if (m_type == 1) {
    std::swprintf(xml, 512,
                  L"<realwnd name=\"tVideoRender\" pos=\"%ls\" focusable=\"0\" wndclass=\"highmeterVideoRenderWnd\" "
                  L"wndname=\"highmeterVideoRender\" />",
                  pos);
    m_renderHolder = dynamic_cast<SOUI::SRealWnd*>(CreateChildren(xml));
    // The render window is reached through its holder's data. If the holder is not created or the
    // cast fails there is no render window, and _ApplyRenderMode then returns early.
    if (m_renderHolder) {
      m_render = dynamic_cast<CHighMeterVideoRenderRealWnd*>(static_cast<SOUI::SHostWnd*>(m_renderHolder->GetData()));
    }
    if (m_render) m_render->SetContainer(this);
  } else if (m_type != 0) {
    std::swprintf(xml, 512,
                  L"<highmeterVideoController name=\"highmeterVideoController\" pos=\"%ls\" focusable=\"0\" "
                  L"colorBorder=\"#fffefe\" trackMouseEvent=\"1\" />",
                  pos);
    m_controller = dynamic_cast<CHighMeterVideoControllerWnd*>(CreateChildren(xml));
  }
  return SWindow::OnCreate(param);
}

// The real-window handler leaves this render window to its container.
void CHighMeterVideoContainerWnd::OnDestroy() {
  if (m_render) {
    // The holder has to forget the pointer before the object is deleted, or it would be left with
    // a dangling one.
    if (m_renderHolder) m_renderHolder->SetData(nullptr);
    m_render->DestroyWindow();
    delete m_render;
  }
  m_render = nullptr;
  m_renderHolder = nullptr;
  m_controller = nullptr;
  SWindow::OnDestroy();
}

int CHighMeterVideoContainerWnd::OnCommand(std::int32_t command, std::intptr_t) {
  switch (command) {
    case 22:
      _ShowOrHide();
      break;
    case 23:
      _Place();
      break;
    case 24:
      _ApplyRenderMode();
      break;
    default:
      break;
  }
  return 0;
}

void CHighMeterVideoContainerWnd::_Place() {
  CClassRoomModel* model = Model();
  CVideoSlotRegistry& registry = CVideoSlotRegistry::GetInstance();
  // Option 1 selects the high-meter slot; any other option, or no model, selects the area
  // rectangle.
  const RECT rc = model && model->GetIntOption() == 1 ? registry.GetHighMeterRect() : registry.GetAreaRect();
  video_wnd::SetPos(this, rc);
}

void CHighMeterVideoContainerWnd::_ShowOrHide() {
  _Place();
  // The overlay is told before the teacher check, so it is refreshed even when the container keeps
  // its present visibility for want of a teacher.
  if (m_controller) m_controller->OnCommand(22, 0);
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  if (!teacher) return;
  video_wnd::Show(this, TeacherShowsSecondVideo(teacher));
}

// Binds the canvas first and then sets the remote mode, both for the same uid. A shown high meter
// gives mode 1 (HIDDEN), otherwise mode 2 (FIT). A camera id of 0 counts as no camera and nothing
// is bound.
void CHighMeterVideoContainerWnd::_ApplyRenderMode() {
  std::shared_ptr<CTeacherModel> teacher = Teacher();
  if (m_render == nullptr || Model() == nullptr || !teacher || teacher->GetHighCamId() == 0) return;
  const std::uint32_t uid = static_cast<std::uint32_t>(teacher->GetHighCamId());
  const int mode = teacher->IsHighMeterShown() ? 1 : 2;
  const char* modeName = mode == 1 ? "HIDDEN" : "FIT";
  std::shared_ptr<IRtcHandler> handler = video_wnd::CreatedRtcHandler();
  if (!handler) return;
  RtcVideoCanvas canvas;
  canvas.view = GetRenderHwnd();
  canvas.renderMode = mode;
  canvas.uid = uid;
  video_wnd::BindVideo(handler, canvas, false);
  GLog::InfoLogFmt("-------Highmeter -> _OnVideoWndRebind() --------- camUid=%d, renderMode=%s", int(uid), modeName);
  RtcRenderMode change;
  change.renderMode = mode;
  change.uid = uid;
  handler->SetRemoteRenderMode(change);
  GLog::InfoLogFmt("-------Highmeter -> _OnVideoChangeRenderMode() --------- camUid=%d, renderMode=%s", int(uid),
                   modeName);
}

// Puts the render window directly below the given one and returns it, so that calls can be chained
// from top to bottom. Without a live window it returns its argument unchanged, and the chain goes
// on as if this link were absent.
HWND CHighMeterVideoContainerWnd::StackRenderWindow(HWND after) {
  HWND own = GetRenderHwnd();
  if (own == nullptr || !::IsWindow(own)) return after;
  ::SetWindowPos(own, after ? after : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return own;
}

// ---------------------------------------------------------------- overlay

int CHighMeterVideoControllerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_HIGHMETER_CONTROLLER\" />");
  return SWindow::OnCreate(param);
}

int CHighMeterVideoControllerWnd::OnCommand(std::int32_t command, std::intptr_t) {
  if (command != 22) return 0;
  CClassRoomModel* model = Model();
  if (model) {
    const wchar_t* margin = model->GetIntOption() == 1 ? L"4dp" : L"0dp";
    SetAttribute(L"margin-x", margin, FALSE);
    SetAttribute(L"margin-y", margin, FALSE);
  }
  // A null teacher counts as showing nothing, so the overlay hides. The margins above keep their
  // last value while there is no model.
  video_wnd::Show(this, TeacherShowsSecondVideo(Teacher()));
  return 0;
}
