/*
 * Shows rewards, tips and toasts one at a time in windows driven by timers. Play stores the item
 * and its completion, fills and shows the window and starts the show timer. When that timer fires,
 * sooner if Stop has shortened it, the window hides, and 100 ms later the report timer calls the
 * completion, which lets the queue behind it go on. The tip window reuses the animation window's
 * loading and closing and adds a fade of its comment; the toast window owns the executor that
 * queues its toasts. The state has no lock, so calls belong on the UI thread.
 */
#include "rewards/AnimationWnds.h"

#include <algorithm>
#include <string>

#include "GLog.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "rewards/RewardServices.h"

namespace {
// The tip window handles 9 and 10 itself and passes 7 and 8 on to the animation window's OnTimer,
// so the four ids must differ.
constexpr char kTimerShow = 7;
constexpr char kTimerReport = 8;
constexpr char kTimerFadeStart = 9;
constexpr char kTimerFade = 10;
constexpr UINT kHideMs = 100;

// The one completion of an item, cleared before it is called.
void Report(IPlayAnimationCompledtedCallBack*& completion) {
  // The callback may start the next item on this same window before it returns, and that Play
  // stores a new completion. Clearing the member afterwards would wipe the new one and stall the
  // queue.
  IPlayAnimationCompledtedCallBack* cb = completion;
  completion = nullptr;
  if (cb) cb->OnPlayCompleted();
}

// A time of 0 or less becomes 1 ms, so even such an item ends through the timer and not inside
// Play. Cast directly, -1 would turn into a wait of about 49 days.
UINT ShowTime(std::int32_t ms) { return ms > 0 ? static_cast<UINT>(ms) : 1; }
}  // namespace

// ---------------------------------------------------------------- animation

// The layout's player, when it is of the player's class.
void CPlayAnimationWnd::_FindPlayer() {
  SOUI::SWindow* player = FindChildByName(L"animatePlayer");
  // The class is tested before the static_cast because the layout decides what the child is.
  // Without a player the window still works: _LoadAnimation returns false, and the comment and the
  // timers carry the item to its end.
  m_player = player && player->IsClass(CApngAniPlayer::GetClassName()) ? static_cast<CApngAniPlayer*>(player) : nullptr;
  if (!m_player) GLog::ErrorLogFmt("%s: no child animatePlayer of class apngAniPlayer", SOUI::ToUtf8(GetObjectClass()).c_str());
  m_comment = FindChildByName(L"animateComment");
}

int CPlayAnimationWnd::OnCreate(void* p) {
  CreateChildren(L"<include src=\"LAYOUT:XML_PLAYANIMATION\" />");
  _FindPlayer();
  m_mask = FindChildByName(L"wnd_mask");
  return SOUI::SWindow::OnCreate(p);
}

void CPlayAnimationWnd::OnDestroy() {
  KillTimer(kTimerShow);
  KillTimer(kTimerReport);
  // The completion is dropped, not called: reporting here could make the queue play its next item
  // on a window that is going away.
  m_completion = nullptr;
  SOUI::SWindow::OnDestroy();
}

void CPlayAnimationWnd::Play(const sAnimationInfo& item, IPlayAnimationCompledtedCallBack* cb) {
  m_completion = cb;
  m_item = item;
  _Play();
}

void CPlayAnimationWnd::Stop() { _Stop(); }

int CPlayAnimationWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  if (command != 48 || param == 0) return 0;
  const auto* rc = reinterpret_cast<const RECT*>(param);
  // The rectangle is only read during the call and stays the sender's; its four edges become the
  // window's pos attribute.
  SetAttribute(L"pos", SOUI::SFormat(L"%d,%d,%d,%d", static_cast<int>(rc->left), static_cast<int>(rc->top),
                                    static_cast<int>(rc->right), static_cast<int>(rc->bottom)),
               FALSE);
  return 0;
}

// Loads the item's animation into the player (shown), or hides the player
// when there is no file; true when the animation is to be started.
bool CPlayAnimationWnd::_LoadAnimation() {
  if (!m_player) return false;
  // A missing file is no error for the item. The player is hidden so that no empty area shows, and
  // the comment is still displayed for the full show time.
  if (m_item.animationPath.empty() || !FileExists(m_item.animationPath)) {
    GLog::InfoLog("pAnimatePlayer->SetVisible(FALSE, TRUE)");
    m_player->SetVisible(FALSE, TRUE);
    return false;
  }
  GLog::InfoLogFmt("pAnimatePlayer->PlayAPNGFile(loclPicPath.c_str()) -> %s",
                   WideStringToUtf8(m_item.animationPath).c_str());
  m_player->SetVisible(TRUE);
  RequestRelayout();
  const bool loaded = m_player->InitApng(m_item.animationPath);
  m_player->SetLoopCount(1);
  // The player holds the notifier weakly, so this member is what keeps it alive. It is made once
  // and serves every later item.
  if (!m_notifier) m_notifier = std::make_shared<PlayApngAniCompleted<sAnimationInfo>>(this);
  m_player->SetCompletedCallBack(m_notifier);
  return loaded;
}

void CPlayAnimationWnd::_Play() {
  const bool start = _LoadAnimation();
  if (m_comment) m_comment->SetWindowText(m_item.comment);
  // Bit 16 of the flags decides on the mask for each item anew, so a mask shown for one reward
  // does not stay for the next.
  if (m_mask) m_mask->SetVisible((m_item.flags & 16) != 0 ? TRUE : FALSE);
  SetVisible(TRUE);
  // The show timer alone ends the item. An animation that is shorter rests on its last frame until
  // then, and one that is longer is cut off.
  SetTimer(kTimerShow, ShowTime(m_item.showTimeMs));
  // Showing the window may already have started a player with several frames; StartPlayAni then
  // returns at once, as its timer is running.
  if (start) m_player->StartPlayAni();
  if (auto play = GetRewardServices().playAudio) play(m_item.audioPath);
}

void CPlayAnimationWnd::_Stop() {
  // Stop takes the same way out as a normal end, only sooner: the show timer is set again with 100
  // ms, so the completion still comes later and from OnTimer.
  SetTimer(kTimerShow, kHideMs);
  if (m_item.flags & 4) {
    if (auto ask = GetRewardServices().queryOwnStarCount) ask();
  }
}

void CPlayAnimationWnd::OnTimer(char id) {
  if (id == kTimerShow) {
    KillTimer(kTimerShow);
    if (m_player) {
      // Releasing the image here frees its memory between items; the next Play loads its own file.
      m_player->StopPlayAni(true);
      m_player->SetVisible(FALSE);
    }
    SetVisible(FALSE);
    // Hiding and reporting are two steps, so the empty state lasts 100 ms before the completion
    // can bring up the next item.
    SetTimer(kTimerReport, kHideMs);
  } else if (id == kTimerReport) {
    KillTimer(kTimerReport);
    Report(m_completion);
  } else {
    SOUI::SWindow::OnTimer(id);
  }
}

// ---------------------------------------------------------------- tip

int CPlayTipAnimationWnd::OnCreate(void* p) {
  // The base window's OnCreate is passed over on purpose of layout: this window loads its own
  // children, and SWindow::OnCreate is called directly. m_mask is not looked up here.
  CreateChildren(L"<include src=\"LAYOUT:XML_PLAYTIPANIMATION\" />");
  _FindPlayer();
  m_commentImage = FindChildByName(L"img_animateComment");
  return SOUI::SWindow::OnCreate(p);
}

// Sets only the width, less 40 for the margins: edges at 100 and 500 give 400 - 40 = 360.
int CPlayTipAnimationWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  if (command != 50 || param == 0) return 0;
  const auto* rc = reinterpret_cast<const RECT*>(param);
  // A rectangle narrower than the margins gives no width below 0.
  const long width = std::max<long>(0, static_cast<long>(rc->right - rc->left) - 40);
  SetAttribute(L"width", std::to_wstring(width), FALSE);
  return 0;
}

void CPlayTipAnimationWnd::_SetCommentAlpha() {
  const std::wstring text = std::to_wstring(static_cast<int>(m_alpha));
  if (m_comment) m_comment->SetAttribute(L"alpha", text, FALSE);
  if (m_commentImage) m_commentImage->SetAttribute(L"alpha", text, FALSE);
}

void CPlayTipAnimationWnd::_Play() {
  if (auto play = GetRewardServices().playAudio) play(m_item.audioPath);
  const bool start = _LoadAnimation();
  if (m_comment) m_comment->SetWindowText(m_item.comment);
  SetVisible(TRUE);
  SetTimer(kTimerShow, ShowTime(m_item.showTimeMs));
  if (start) m_player->StartPlayAni();
  // Timers left from the tip before would fade the new comment too early, and that tip may have
  // ended at alpha 0. So both are stopped and the comment is made opaque before the 1300 ms wait
  // begins.
  KillTimer(kTimerFadeStart);
  KillTimer(kTimerFade);
  m_alpha = 255;
  _SetCommentAlpha();
  SetTimer(kTimerFadeStart, 1300);
}

void CPlayTipAnimationWnd::OnTimer(char id) {
  if (id == kTimerShow) {
    // The fade must not go on in a hidden window. A tip shown for less than 1300 ms ends here
    // before its fade has begun.
    KillTimer(kTimerFadeStart);
    KillTimer(kTimerFade);
    CPlayAnimationWnd::OnTimer(id);
  } else if (id == kTimerFadeStart) {
    KillTimer(kTimerFadeStart);
    m_alpha = 255;
    _SetCommentAlpha();
    SetTimer(kTimerFade, 100);
  } else if (id == kTimerFade) {
    // Five ticks run 255, 205, 155, 105, 55 and then 5, which is below 50 and becomes 0. Stopping
    // there also keeps the unsigned value from wrapping, and the comment is gone about 1.8 s after
    // the start.
    m_alpha = static_cast<unsigned char>(m_alpha - 50);
    if (m_alpha < 50) {
      m_alpha = 0;
      KillTimer(kTimerFade);
    }
    _SetCommentAlpha();
  } else {
    CPlayAnimationWnd::OnTimer(id);
  }
}

// ---------------------------------------------------------------- toast

int CToastContainerWnd::OnCreate(void* p) {
  CreateChildren(L"<include src=\"LAYOUT:XML_TOAST_CONTAINER\" />");
  m_text = FindChildByName(L"text_toastmsg");
  return SOUI::SWindow::OnCreate(p);
}

void CToastContainerWnd::OnDestroy() {
  // The executor stops first: stopping a running toast calls Stop on this window, which sets the
  // show timer again. The KillTimer calls below then remove it.
  if (m_executor) m_executor->Stop();
  KillTimer(kTimerShow);
  KillTimer(kTimerReport);
  m_completion = nullptr;
  SOUI::SWindow::OnDestroy();
}

int CToastContainerWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  if (command != 46 || param == 0) return 0;
  // The sender hands over a heap record. From here it is freed on every way out, and the task
  // keeps its own copy through SetData.
  std::unique_ptr<_ToastMsgData> toast(reinterpret_cast<_ToastMsgData*>(param));
  if (!m_executor) m_executor = std::make_shared<CUpdateTaskExecutor>();
  auto task = std::make_shared<CPlayToastAnimationTask>(this);
  // Callback and data must be set before AddTask, which runs the task at once when nothing else is
  // running.
  task->SetCompletedCallBack(m_executor.get());
  task->SetData(*toast);
  m_executor->AddTask(task);
  return 0;
}

void CToastContainerWnd::Play(const _ToastMsgData& toast, IPlayAnimationCompledtedCallBack* cb) {
  m_completion = cb;
  m_toast = toast;
  if (m_text) m_text->SetWindowText(m_toast.text);
  SetVisible(TRUE);
  SetTimer(kTimerShow, ShowTime(m_toast.showTimeMs));
}

// The toast hides after 100 ms and then reports as usual, so a stopped toast also completes once.
void CToastContainerWnd::Stop() { SetTimer(kTimerShow, kHideMs); }

void CToastContainerWnd::OnTimer(char id) {
  if (id == kTimerShow) {
    KillTimer(kTimerShow);
    SetVisible(FALSE);
    SetTimer(kTimerReport, kHideMs);
  } else if (id == kTimerReport) {
    KillTimer(kTimerReport);
    Report(m_completion);
  } else {
    SOUI::SWindow::OnTimer(id);
  }
}
