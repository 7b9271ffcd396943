// The panels shown while the classroom is being entered: the progress panel
// inside the live window ("liveEnteringClassRoom", command 104 with the
// percentage) and the modal entering dialog with only a close button. UI
// thread only.
#pragma once

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SHostWnd.h"

class CLiveEnteringClassRoom : public SOUI::SWindow, public virtual ICommandHandler {
  SOUI_CLASS_NAME(CLiveEnteringClassRoom, SOUI::SWindow, L"liveEnteringClassRoom")

 public:
  static constexpr int kCmdEnterProgress = 104;

  // 104: the parameter is the percentage; every other command does nothing.
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  // 0 or less shows 0 %, 100 or more 100 %.
  void SetPercentage(std::intptr_t percentage);
  int GetPercentage() const { return percentage_; }
  const SOUI::SStringW& GetPercentageText() const { return percentageText_; }

 protected:
  int OnCreate(void*) override;

 private:
  void ShowPercentage();

  SOUI::SProgress* progress_ = nullptr;
  SOUI::SWindow* textPercent_ = nullptr;
  SOUI::SWindow* aniRunning_ = nullptr;
  SOUI::SWindow* aniPercent_ = nullptr;
  SOUI::SStringW percentageText_;
  int percentage_ = 0;
};

class CEnteringClassRoomWnd : public SOUI::SHostDialog {
 public:
  static constexpr INT_PTR kClosedResult = 8;

  CEnteringClassRoomWnd() : SHostDialog(L"LAYOUT:XML_LIVE_ENTERING_CLASSROOM") {}
  // "btn_close": hides the dialog, then ends it with kClosedResult.
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;
};
