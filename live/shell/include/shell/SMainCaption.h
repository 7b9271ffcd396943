// Caption bar of the main windows: the toolkit's caption, except that a
// double click toggles the host between maximised and restored.
#pragma once

#include "soui/SControls.h"

class SMainCaption : public SOUI::SCaption {
 public:
  SOUI_CLASS_NAME(SMainCaption, SOUI::SCaption, L"mainCaption")
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

 protected:
  void OnLButtonDblClk();
};
