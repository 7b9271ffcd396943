/*
 * Chooses the status picture shown over the central video area and runs the countdown to the
 * lesson. Command 13 starts both clocks and registers for frames; from then on OnNextFrame ends
 * the welcome after its 5 seconds and redraws the countdown. Command 10 chooses again after a
 * change in the classroom. The classroom model is looked up anew at each use, and without one
 * there is no status picture beyond the welcome.
 */
#include "ui/CentralVideoContainerWnd.h"

#include <cinttypes>
#include <cstdio>
#include <cwchar>

#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "ui/VideoWndHelpers.h"
#include "win32/clock.h"

using video_wnd::Show;

namespace {
constexpr std::uint64_t kBeforeClassMs = 5000;
}  // namespace

int CCentralVideoContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_CENTRALVIDEO_CONTAINER\" />");
  video_wnd::FindChildren(this, {{&m_imageContainer, L"wnd_imageContainer"},
                                 {&m_imgWait, L"img_class_wait"},
                                 {&m_imgBefore, L"img_class_before"},
                                 {&m_imgNotes, L"img_class_notes"},
                                 {&m_imgAfter, L"img_class_after"},
                                 {&m_notesTimer, L"wnd_notes_timer"},
                                 {&m_minutes, L"text_classnotes_minutes"},
                                 {&m_seconds, L"text_classnotes_seconds"},
                                 {&m_notesMsg, L"text_notes_msg"},
                                 {&m_sharingScreen, L"wnd_shareingScreen"}});
  // The address goes in as hexadecimal digits with one "0x" of our own
  // (glibc's %p writes its own 0x already).
  wchar_t xml[256];
  std::swprintf(xml, 256, L"<realwnd pos=\"20dp,20dp,-20dp,-20dp\" data=\"0x%" PRIxPTR "\" wndclass=\"cenralVideoContainer\" />",
                reinterpret_cast<std::uintptr_t>(this));
  // The cast gives null when the real window could not be made.
  m_realWnd = dynamic_cast<SOUI::SRealWnd*>(CreateChildren(xml));
  return SWindow::OnCreate(param);
}

void CCentralVideoContainerWnd::OnDestroy() {
  // Done first, so that no frame reaches this window once its child pointers are cleared.
  if (SOUI::ISwndContainer* container = GetContainer()) container->UnregisterTimelineHandler(this);
  m_imageContainer = m_imgWait = m_imgBefore = m_imgNotes = m_imgAfter = nullptr;
  m_notesTimer = m_minutes = m_seconds = m_notesMsg = m_sharingScreen = nullptr;
  m_realWnd = nullptr;
  SWindow::OnDestroy();
}

int CCentralVideoContainerWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  switch (command) {
    case 10:
      _UpdateMarker();
      _SelectImage();
      break;
    case 11:
      if (param != 0) video_wnd::SetPos(this, *reinterpret_cast<const RECT*>(param));
      break;
    case 13:
      // A repeated 13 restarts the countdown, but nothing here sets m_beforeClass again, so a
      // welcome that has ended does not come back.
      m_startTick = GetTickCount64();
      m_countdown = true;
      _SelectImage();
      if (SOUI::ISwndContainer* container = GetContainer()) container->RegisterTimelineHandler(this);
      break;
    default:
      break;
  }
  return 0;
}

void CCentralVideoContainerWnd::OnNextFrame() {
  // 0 means that command 13 has not come yet.
  if (m_startTick == 0) return;
  if (_WelcomeOver()) _SelectImage();
  if (m_countdown) _UpdateCountdown();
}

// True from the moment the span is used up until _SelectImage clears m_beforeClass, so OnNextFrame
// chooses again just once for it. With a start at tick 10000 it turns true at 15000.
bool CCentralVideoContainerWnd::_WelcomeOver() const {
  return m_beforeClass && m_startTick != 0 && GetTickCount64() - m_startTick >= kBeforeClassMs;
}

// The welcome goes before any class state. After it, state 1 shows the notes, state 2 the waiting
// picture unless the teacher is both online and teaching, and state 3 the class-over picture. Any
// other state, or no teacher, shows none, and the container is hidden with its pictures.
void CCentralVideoContainerWnd::_SelectImage() {
  CClassRoomModel* model = video_wnd::Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  int picture = kNone;
  // The frame timer may lag on a busy thread; the welcome's span is its own.
  if (_WelcomeOver()) m_beforeClass = false;
  if (m_beforeClass) {
    picture = kBeforeClass;
  } else if (teacher && model) {
    switch (model->GetClassState()) {
      case 1:
        picture = kNotes;
        break;
      case 2:
        picture = teacher->IsOnline() && teacher->IsTeaching() ? kNone : kWaiting;
        break;
      case 3:
        picture = kClassOver;
        break;
      default:
        break;
    }
  }
  m_picture = picture;
  Show(m_imageContainer, picture != kNone);
  Show(m_imgWait, picture == kWaiting);
  Show(m_imgBefore, picture == kBeforeClass);
  Show(m_imgNotes, picture == kNotes);
  Show(m_imgAfter, picture == kClassOver);
}

void CCentralVideoContainerWnd::_UpdateMarker() {
  CClassRoomModel* model = video_wnd::Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  Show(m_sharingScreen, teacher && teacher->IsHighMeterShown());
}

void CCentralVideoContainerWnd::_UpdateCountdown() {
  std::wstring minutes = L"0", seconds = L"0";
  std::int64_t remaining = 0;
  if (CClassRoomModel* model = video_wnd::Model()) {
    // The lesson's start is compared with GetTickCount64, so it has to be in the same milliseconds
    // since system start.
    remaining = model->GetLessonInfo().startTick - static_cast<std::int64_t>(GetTickCount64());
    if (remaining > 0) {
      // Hours are folded into the minutes: 3725000 ms is 3725 s, or 1 h 2 min 5 s, shown as "62"
      // and "05". Below 1000 ms both read "00" while the timer still shows.
      const std::int64_t total = remaining / 1000;
      const std::int64_t hours = total / 3600;
      const std::int64_t mins = (total - hours * 3600) / 60;
      const std::int64_t secs = total - hours * 3600 - mins * 60;
      wchar_t text[32];
      std::swprintf(text, 32, L"%02d", static_cast<int>(hours * 60 + mins));
      minutes = text;
      std::swprintf(text, 32, L"%02d", static_cast<int>(secs));
      seconds = text;
    }
  }
  // At zero, or without a model, the message takes the timer's place and frames stop updating it;
  // command 13 starts it again.
  m_countdown = remaining > 0;
  Show(m_notesTimer, remaining > 0);
  Show(m_notesMsg, remaining <= 0);
  video_wnd::SetText(m_minutes, minutes);
  video_wnd::SetText(m_seconds, seconds);
}
