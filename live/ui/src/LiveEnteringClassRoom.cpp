/*
 * Shows the progress of entering the classroom: a progress command is clamped to 0 to 100 and
 * written to both the bar and the percent text, and the host dialog's close button ends it.
 */
#include "ui/LiveEnteringClassRoom.h"

#include <string>

int CLiveEnteringClassRoom::OnCreate(void*) {
  CreateChildren(L"<include src=\"LAYOUT:XML_LIVE_ENTERING_CLASSROOM_WND\" />");
  progress_ = FindChildByName2<SOUI::SProgress>(L"download_progress");
  textPercent_ = FindChildByName(L"text_entering_percent");
  aniRunning_ = FindChildByName(L"ani_update_running");
  aniPercent_ = FindChildByName(L"ani_update_percent");
  if (progress_) progress_->SetRange(0, 100);
  ShowPercentage();
  return 0;
}

int CLiveEnteringClassRoom::OnCommand(std::int32_t command, std::intptr_t param) {
  // The parameter is the percentage itself, not a pointer: 140 is shown as 100%, and -5 as 0%.
  if (command == kCmdEnterProgress) SetPercentage(param);
  return 0;
}

void CLiveEnteringClassRoom::SetPercentage(std::intptr_t percentage) {
  // Clamped before narrowing: the parameter is pointer-sized.
  percentage_ = percentage <= 0 ? 0 : percentage >= 100 ? 100 : static_cast<int>(percentage);
  ShowPercentage();
}

void CLiveEnteringClassRoom::ShowPercentage() {
  percentageText_ = std::to_wstring(percentage_) + L"%";
  // Either control may be absent from the layout; the other is still updated.
  if (progress_) progress_->SetValue(percentage_);
  if (textPercent_) textPercent_->SetWindowText(percentageText_);
}

BOOL CEnteringClassRoomWnd::_HandleEvent(SOUI::EventArgs* evt) {
  // Hidden first, then ended with the result that stands for closing.
  if (evt->GetID() == SOUI::EVT_CMD && evt->nameFrom == L"btn_close") {
    ShowWindow(SW_HIDE);
    EndDialog(kClosedResult);
    return TRUE;
  }
  return SHostDialog::_HandleEvent(evt);
}
