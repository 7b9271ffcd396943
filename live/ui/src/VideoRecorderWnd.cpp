/*
 * Shows whether the class is being recorded, as a text and an icon whose opacity pulses while
 * recording runs. A command copies the recording state from the class model and refreshes both
 * children; timeline frames then step the icon's alpha. The child pointers live from OnCreate to
 * OnDestroy.
 */
#include "ui/VideoRecorderWnd.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "classroom/ClassRoomModel.h"
#include "ui/VideoWndHelpers.h"
#include "win32/clock.h"

namespace {
constexpr std::uint32_t kStepMs = 100;
constexpr int kRise = 80;
constexpr int kFall = 30;
}  // namespace

// From 0 the values run 80, 160, 240, 255, then fall by 30 through 225 down to 15 and 0, where the
// direction turns again.
int NextRecordingAlpha(int alpha, bool& rising) {
  if (alpha > 254) rising = false;
  else if (alpha <= 0) rising = true;
  return rising ? std::min(255, alpha + kRise) : std::max(0, alpha - kFall);
}

int CVideoRecorderWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_VIDEORECORDER_WND\" />");
  m_text = FindChildByName(L"text_record");
  m_icon = FindChildByName2<SOUI::SImageWnd>(L"img_record");
  if (SOUI::ISwndContainer* container = GetContainer()) container->RegisterTimelineHandler(this);
  return SWindow::OnCreate(param);
}

void CVideoRecorderWnd::OnDestroy() {
  if (SOUI::ISwndContainer* container = GetContainer()) container->UnregisterTimelineHandler(this);
  m_text = nullptr;
  m_icon = nullptr;
  SWindow::OnDestroy();
}

int CVideoRecorderWnd::OnCommand(std::int32_t command, std::intptr_t) {
  if (command == 60) {
    CClassRoomModel* model = video_wnd::Model();
    // Without a model the state counts as not recording.
    m_recording = model != nullptr && model->IsRecording();
    Update();
  } else if (command == 33) {
    Update();
  }
  return 0;
}

void CVideoRecorderWnd::Update() {
  video_wnd::SetText(m_text, m_recording ? SOUI::SResProviderMgr::Strings().Resolve(L"@string/live_recording")
                                         : std::wstring());
  if (m_icon) m_icon->SetIcon(m_recording ? 0 : 2);
}

void CVideoRecorderWnd::OnNextFrame() {
  if (!m_recording) return;
  const std::uint32_t now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps to zero.
  if (now - m_lastStep <= kStepMs) return;
  m_lastStep = now;
  m_alpha = NextRecordingAlpha(m_alpha, m_rising);
  if (m_icon) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", m_alpha);
    m_icon->SetAttribute(L"alpha", text, FALSE);
  }
}
