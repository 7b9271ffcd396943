/*
 * Hosts the courseware web page in a real child window and loads it once the class has started.
 * Command 29 updates the visibility and tries the load, 30 moves the window and 31 reloads the
 * page. m_page is set in OnCreate and cleared in OnDestroy; while it is null, nothing is loaded or
 * reloaded.
 */
#include "ui/CoursewareContainerWnd.h"

#include "GLog.h"
#include "browser/CefWnd.h"
#include "browser/PageEvents.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "common/Convert.h"
#include "shell/SControlCenter.h"
#include "soui/SResProvider.h"
#include "ui/VideoWndHelpers.h"

int CCoursewareContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_COURSEWARE_CONTAINER\" />");
  m_realWnd = dynamic_cast<SOUI::SRealWnd*>(
      CreateChildren(L"<realwnd pos=\"0dp,0dp,-0dp,-0dp\" name=\"krvlivewindow\" wndclass=\"cefWebPage\" />"));
  // Any host window that is not a CefWnd gives null here, and the page setup is skipped.
  if (m_realWnd) m_page = dynamic_cast<Korvel::CefWnd*>(static_cast<SOUI::SHostWnd*>(m_realWnd->GetData()));
  if (m_page) {
    SOUI::ISwndContainer* container = GetContainer();
    m_page->SetHostHwnd(container ? container->GetHostHwnd() : nullptr);
    m_page->SetShowLoading(false);
    m_page->GetEventSet()->subscribeEvent(Korvel::EventWebLoadErr::EventID,
                                          [this](SOUI::EventArgs* evt) { return _OnLoadError(evt); });
  }
  return SWindow::OnCreate(param);
}

void CCoursewareContainerWnd::OnDestroy() {
  m_page = nullptr;
  m_realWnd = nullptr;
  SWindow::OnDestroy();
}

int CCoursewareContainerWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  switch (command) {
    case 29:
      _UpdateAndLoad();
      break;
    case 30:
      if (param != 0) video_wnd::SetPos(this, *reinterpret_cast<const RECT*>(param));
      break;
    case 31:
      if (m_page) m_page->Reload();
      break;
    default:
      break;
  }
  return 0;
}

// Visibility follows the lesson at each call, even after the load. The load itself waits until
// there is courseware and the class has started, so command 29 may come early and often.
void CCoursewareContainerWnd::_UpdateAndLoad() {
  CClassRoomModel* model = video_wnd::Model();
  if (model == nullptr) return;
  if (!model->GetLessonInfo().IsCourseWareEnabled()) {
    SetAttribute(L"visible", L"0", FALSE);
  } else if (!IsVisible()) {
    SetAttribute(L"visible", L"1", FALSE);
  }
  if (m_loaded || m_page == nullptr || !model->HasCourseWare() || !model->IsClassStarted()) return;
  const std::string url = model->BuildCourseWareUrl();
  GLog::InfoLogFmt("[ui] [courseware] [url] %s", url.c_str());
  m_page->LoadUrl(Utf8StringToWide(url));
  // Set without waiting for the outcome: after a failed load, command 31 tries again, not 29.
  m_loaded = true;
}

bool CCoursewareContainerWnd::_OnLoadError(SOUI::EventArgs*) {
  SControlCenter* center = SControlCenter::GetInstance();
  CClassRoomUILogic* ui = center ? center->GetClassRoomUILogic() : nullptr;
  if (ui) ui->ShowToast(SOUI::SResProviderMgr::Strings().Resolve(L"@string/live_error_msg_courseware_reloadfailed"));
  return true;
}

// Places the page below the given window and returns the handle the next window should go after,
// so calls can be chained. Without a live page window the given handle is passed on unchanged. A
// null one moves nothing, but the page still becomes the start of the chain.
HWND CCoursewareContainerWnd::SetZOrderAfter(HWND after) {
  HWND own = m_page ? m_page->m_hWnd : nullptr;
  if (own == nullptr || !::IsWindow(own)) return after;
  if (after != nullptr) ::SetWindowPos(own, after, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  return own;
}
