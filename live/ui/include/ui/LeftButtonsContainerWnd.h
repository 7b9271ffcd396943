// The column of tool buttons at the left of the top layer
// ("leftButtonsContainer"): document camera, screen sharing, layout and
// thumbs-up for all. It only shows state: on command 32 each button's skin,
// the layout button's tip and the thumbs-up button's enabled state follow the
// classroom and teacher models; the top layer handles the clicks. UI thread
// only.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

// The thumbs-up-all button's skin for the number of actions left (clamped to
// 0..3; none left shows the empty picture).
const wchar_t* ThumbsUpAllSkin(int actionsLeft);

class CLeftButtonsContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CLeftButtonsContainerWnd, SOUI::SWindow, L"leftButtonsContainer")
  ~CLeftButtonsContainerWnd() override;

  int OnCommand(std::int32_t command, std::intptr_t param) override;

 protected:
  int OnCreate(void* param) override;

 private:
  void _RefreshHighMeter();
  void _RefreshShareScreen();
  void _RefreshLayout();
  void _RefreshThumbsUpAll();

  SOUI::SAutoRefPtr<SOUI::SWindow> m_btnHighMeter;
  SOUI::SAutoRefPtr<SOUI::SWindow> m_btnShareScreen;
  SOUI::SAutoRefPtr<SOUI::SWindow> m_btnLayout;
  SOUI::SAutoRefPtr<SOUI::SWindow> m_btnThumbsUpAll;
};
