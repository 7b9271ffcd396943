// The window that owns the 20 student video slots of one layer
// ("topVideoContainer"). Its "videoWnd" type decides what each slot shows (0
// placeholders, 1 native render windows, 2 overlays); it shows, moves and
// binds the slots of the students on stage, stacks them in the order the
// slot registry keeps, and in the overlay type also holds the document
// camera's overlay and the central teacher overlay. UI thread only; the
// slot windows are its toolkit children and the map only refers to them.
#pragma once

#include <cstdint>
#include <map>

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

class CVideoContainerWnd;
class CTeacherVideoContainerWnd;

class CTopVideoContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CTopVideoContainerWnd, SOUI::SWindow, L"topVideoContainer")

  HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  // Places the slots' render windows one behind the other from `after` in
  // the registry's order; returns the last one placed (or `after`).
  HWND StackRenderWindows(HWND after);

  int GetType() const { return m_nWndType; }
  CVideoContainerWnd* GetSlot(int index) const;
  CTeacherVideoContainerWnd* GetTeacherContainer() const { return m_teacher; }
  SOUI::SWindow* GetSlotParent() const { return m_slotParent; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _CreateStudentContainer(int index);
  void _RelayoutStudents();
  void _ApplyZOrder();

  int m_nWndType = 0;
  SOUI::SWindow* m_slotParent = nullptr;
  std::map<int, CVideoContainerWnd*> m_slots;
  CTeacherVideoContainerWnd* m_teacher = nullptr;
};
