/*
 * Shows the lesson name and the class time. Commands 56 and 58 set m_running from the model, and
 * while it is set each frame may refresh both texts, at most once per kRefreshMs. Command 33
 * refreshes the name at once, and the time as well when running. A missing model or child window
 * leaves the text as it was.
 */
#include "ui/ClassTimerWnd.h"

#include <windows.h>

#include <memory>
#include <string>

#include "classroom/ClassRoomModel.h"
#include "ui/VideoWndHelpers.h"
#include "win32/clock.h"

namespace {

// The text and the style class for one timer state; the table below is indexed by state less 1, so
// its order matters.
struct TimeStyle {
  const wchar_t* format;  // a string-table text with one "%s"
  const wchar_t* cls;
};

// By the class timer's state 1 to 3.
const TimeStyle kStyles[] = {
    {L"@string/live_classStarted_time", L"live_classStarted_time_text"},
    {L"@string/live_classNearOvert_time", L"live_classNearOvert_time_text"},
    {L"@string/live_classEnded_time", L"live_classEnded_time_text"},
};

// The table's text is never read as a printf format: only its "%s" is filled.
std::wstring FillTime(const std::wstring& format, const std::wstring& time) {
  // "Class %s" with "05:10" gives "Class 05:10"; a text without "%s" comes back without the time.
  const size_t at = format.find(L"%s");
  return at == std::wstring::npos ? format : format.substr(0, at) + time + format.substr(at + 2);
}

}  // namespace

int CClassTimerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_CLASSTIMER_WND\" />");
  video_wnd::FindChildren(this, {{&m_className, L"text_classname"}, {&m_classTime, L"text_classtime"}});
  if (SOUI::ISwndContainer* container = GetContainer()) container->RegisterTimelineHandler(this);
  return SWindow::OnCreate(param);
}

void CClassTimerWnd::OnDestroy() {
  if (SOUI::ISwndContainer* container = GetContainer()) container->UnregisterTimelineHandler(this);
  m_className = m_classTime = nullptr;
  SWindow::OnDestroy();
}

int CClassTimerWnd::OnCommand(std::int32_t command, std::intptr_t) {
  switch (command) {
    case 33:
      _ShowClassName();
      if (m_running) _ShowClassTime();
      break;
    case 56:
    case 58: {
      CClassRoomModel* model = video_wnd::Model();
      // The command number does not decide: both ask the model, and no model counts as not
      // running.
      const bool running = model != nullptr && model->IsClassStarted();
      // The host keeps one entry per handler, so a repeated 56 adds none.
      if (running && !m_running) {
        if (SOUI::ISwndContainer* container = GetContainer()) container->RegisterTimelineHandler(this);
      }
      // On a stop the handler stays registered and frames return early, so the last time shown
      // stays on screen.
      m_running = running;
      break;
    }
    default:
      break;
  }
  return 0;
}

void CClassTimerWnd::OnNextFrame() {
  if (!m_running) return;
  const std::uint32_t now = GetTickCount();
  // Unsigned subtraction stays right when GetTickCount wraps to 0 after about 49.7 days: from
  // 0xFFFFFFF0 to 0x10 is 32 ms.
  if (now - m_lastRefresh <= kRefreshMs) return;
  m_lastRefresh = now;
  _ShowClassName();
  _ShowClassTime();
}

void CClassTimerWnd::_ShowClassName() {
  CClassRoomModel* model = video_wnd::Model();
  if (model == nullptr || m_className == nullptr) return;
  video_wnd::SetText(m_className, model->GetLessonInfo().lessonName);
}

void CClassTimerWnd::_ShowClassTime() {
  CClassRoomModel* model = video_wnd::Model();
  if (model == nullptr || m_classTime == nullptr) return;
  std::shared_ptr<CClassTimerModel> timer = model->GetClassTimer();
  int state = 0;
  std::wstring time;
  if (timer) timer->GetClassTime(state, time);
  std::wstring text;
  // Any other state, or no timer, leaves the text empty and so blanks the time.
  if (state >= 1 && state <= 3) {
    const TimeStyle& style = kStyles[state - 1];
    text = FillTime(SOUI::SResProviderMgr::Strings().Resolve(style.format), time);
    // Set just when it differs, so the style is not applied again at every refresh.
    if (m_classTime->GetAttribute(L"class") != style.cls) m_classTime->SetAttribute(L"class", style.cls, FALSE);
  }
  video_wnd::SetText(m_classTime, text);
}
