#include "ui/TeacherVideoContainerWnd.h"

#include <cwchar>

#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SControlCenter.h"
#include "ui/CommandChildren.h"

HRESULT CTeacherVideoContainerWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value,
                                                BOOL loading) {
  if (name == L"videoWnd") {
    m_type = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

int CTeacherVideoContainerWnd::OnCreate(void* param) {
  if (m_type == 1) {
    SOUI::SWindow* made = CreateChildren(
        L"<realwnd name=\"tVideoRender\" pos=\"0dp,0dp,-0dp,-0dp\" focusable=\"0\" "
        L"wndclass=\"TeacherVideoRenderWnd\" wndname=\"teacherVideoRender\" />");
    m_renderHolder = dynamic_cast<SOUI::SRealWnd*>(made);
  }
  return SWindow::OnCreate(param);
}

void CTeacherVideoContainerWnd::OnDestroy() {
  m_renderHolder = nullptr;
  SWindow::OnDestroy();
}

int CTeacherVideoContainerWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  switch (command) {
    case 15:
      if (param != 0) _SetRect(*reinterpret_cast<const RECT*>(param));
      break;
    case 14:
    case 16:
    case 83:
      _BindVideoRender();
      break;
    default:
      break;
  }
  return 0;
}

void CTeacherVideoContainerWnd::_SetRect(const RECT& rc) {
  SetAttribute(L"pos", FormatPos(rc), FALSE);
  if (GetParent()) GetParent()->UpdateChildrenPosition();
}

HWND CTeacherVideoContainerWnd::StackRenderWindow(HWND after) {
  HWND own = GetRenderHwnd();
  if (own == nullptr) return after;
  if (after != nullptr) ::SetWindowPos(own, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return own;
}

// The view is the render window while the teacher is online, else none, so
// a teacher who leaves is unbound.
void CTeacherVideoContainerWnd::_BindVideoRender() {
  HWND render = GetRenderHwnd();
  SControlCenter* center = SControlCenter::GetInstance();
  if (render == nullptr || center == nullptr) return;
  CClassRoomModel* model = center->GetClassRoomModel();
  CClassRoomLogic* logic = center->GetClassRoomLogic();
  if (model == nullptr || logic == nullptr) return;
  std::shared_ptr<CTeacherModel> teacher = model->GetTeacher();
  if (!teacher || teacher->GetCamId() == 0) return;
  RtcVideoCanvas canvas;
  canvas.uid = static_cast<std::uint32_t>(teacher->GetCamId());
  canvas.renderMode = 1;
  canvas.view = teacher->IsOnline() ? render : nullptr;
  if (!logic->HasRtcHandlerMgr()) return;
  std::shared_ptr<CRtcHandlerMgr> mgr = logic->GetRtcHandlerMgr();
  if (!mgr || !mgr->IsCreated()) return;
  if (std::shared_ptr<IRtcHandler> handler = mgr->GetRtcHandler()) handler->BindRemoteVideoRender(canvas);
}
