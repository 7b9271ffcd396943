// The windows that show one queued item at a time over the classroom: the
// reward animation (with comment and mask), the tip whose comment fades, and
// the toast. Each is a player for a sequential queue: it reports the end of
// every item exactly once, about 100 ms after it hid. UI thread only.
#pragma once

#include <memory>

#include "classroom/ICommandHandler.h"
#include "rewards/AnimationRecords.h"
#include "rewards/ApngAniPlayer.h"
#include "rewards/UpdateTask.h"
#include "soui/SWindow.h"

// Tells the animation player's owner that the animation's loops are done.
template <class T>
class PlayApngAniCompleted : public IApngAniCompleted {
 public:
  explicit PlayApngAniCompleted(IPlayAnimation<T>* player) : m_player(player) {}
  void OnApngAniCompleted() override {
    if (m_player) m_player->Stop();
  }

 private:
  IPlayAnimation<T>* m_player;
};

using CPlayThumbupAnimationTask = CPlayAnimationTask<sAnimationInfo>;
using CPlayToastAnimationTask = CPlayAnimationTask<_ToastMsgData>;

class CPlayAnimationWnd : public SOUI::SWindow, public IPlayAnimation<sAnimationInfo>, public ICommandHandler {
 public:
  SOUI_CLASS_NAME(CPlayAnimationWnd, SOUI::SWindow, L"playAnimationWnd")
  void Play(const sAnimationInfo& item, IPlayAnimationCompledtedCallBack* cb) override;
  void Stop() override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  CApngAniPlayer* Player() const { return m_player; }

 protected:
  int OnCreate(void*) override;
  void OnDestroy() override;
  void OnTimer(char id) override;
  virtual void _Play();
  virtual void _Stop();
  bool _LoadAnimation();
  void _FindPlayer();

  IPlayAnimationCompledtedCallBack* m_completion = nullptr;
  CApngAniPlayer* m_player = nullptr;
  SOUI::SWindow* m_comment = nullptr;
  SOUI::SWindow* m_mask = nullptr;
  sAnimationInfo m_item;
  std::shared_ptr<PlayApngAniCompleted<sAnimationInfo>> m_notifier;
};

class CPlayTipAnimationWnd : public CPlayAnimationWnd {
 public:
  SOUI_CLASS_NAME(CPlayTipAnimationWnd, CPlayAnimationWnd, L"playTipAnimationWnd")
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  unsigned char Alpha() const { return m_alpha; }

 protected:
  int OnCreate(void*) override;
  void OnTimer(char id) override;
  void _Play() override;

 private:
  void _SetCommentAlpha();
  SOUI::SWindow* m_commentImage = nullptr;
  unsigned char m_alpha = 255;
};

class CToastContainerWnd : public SOUI::SWindow, public IPlayAnimation<_ToastMsgData>, public ICommandHandler {
 public:
  SOUI_CLASS_NAME(CToastContainerWnd, SOUI::SWindow, L"toastContainer")
  void Play(const _ToastMsgData& toast, IPlayAnimationCompledtedCallBack* cb) override;
  void Stop() override;
  // 46 takes a heap toast and queues it.
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  std::shared_ptr<CUpdateTaskExecutor> Executor() const { return m_executor; }

 protected:
  int OnCreate(void*) override;
  void OnDestroy() override;
  void OnTimer(char id) override;

 private:
  IPlayAnimationCompledtedCallBack* m_completion = nullptr;
  _ToastMsgData m_toast;
  SOUI::SWindow* m_text = nullptr;
  std::shared_ptr<CUpdateTaskExecutor> m_executor;
};
