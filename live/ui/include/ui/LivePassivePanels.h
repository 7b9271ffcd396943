// Passive containers of the top layer: they build their layouts and ignore
// every command. UI thread only.
#pragma once

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

class CSharingScreenContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
  SOUI_CLASS_NAME(CSharingScreenContainerWnd, SOUI::SWindow, L"sharingScreenContainer")

 public:
  int OnCommand(std::int32_t, std::intptr_t) override { return 0; }

 protected:
  int OnCreate(void*) override;
};

class CStartClassContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
  SOUI_CLASS_NAME(CStartClassContainerWnd, SOUI::SWindow, L"startClassContainer")

 public:
  int OnCommand(std::int32_t, std::intptr_t) override { return 0; }

 protected:
  int OnCreate(void*) override;
};
