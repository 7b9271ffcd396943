/*
 * Hosts one student container for each slot in the registry and, for type 2, the teacher's overlay
 * as well. OnCreate builds the slots hidden and files them by index in m_slots. Command 2 then
 * matches slots with students, showing and sizing those on stage and parking the rest. Other
 * commands are passed on to the slots or to the teacher's container. The registry's z-order drives
 * both the stacking of the slot windows and that of their native render windows.
 */
#include "ui/TopVideoContainerWnd.h"

#include <cwchar>
#include <vector>

#include "GLog.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "ui/TeacherVideoContainerWnd.h"
#include "ui/VideoContainerWnd.h"
#include "ui/VideoSlotRegistry.h"
#include "ui/VideoWndHelpers.h"

HRESULT CTopVideoContainerWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value,
                                            BOOL loading) {
  // The type has to be known before OnCreate, which uses it to decide what to build and hands it
  // to each student slot.
  if (name == L"videoWnd") {
    m_nWndType = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

int CTopVideoContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_TOPVIDEO_CONTAINER\" />");
  // Clicks pass through the slot parent to the layer below.
  m_slotParent =
      CreateChildren(L"<window name=\"videoContainer\" pos=\"0dp, 0dp, -0dp, -0dp\" msgTransparent=\"1\" />");
  // Type 2 gets two extra children. They are created ahead of the student slots and so come before
  // them among the siblings.
  if (m_slotParent && m_nWndType == 2) {
    m_slotParent->CreateChildren(
        L"<highmeterVideoContainer name=\"highmeterContainer\" videoWnd=\"2\" visible=\"1\" "
        L"pos=\"0dp,0dp,-0dp,-0dp\"/>");
    m_teacher = dynamic_cast<CTeacherVideoContainerWnd*>(
        m_slotParent->CreateChildren(L"<teacherVideoContainer videoWnd=\"3\" pos=\"0dp,0dp,-0dp,-0dp\"/>"));
  }
  const int count = CVideoSlotRegistry::GetInstance().GetSlotCount();
  // Creation order fixes the sibling order. With three slots, type 1 creates 0, 1, 2 and the other
  // types 2, 1, 0, which leaves slot 0 last.
  if (m_nWndType == 1) {
    for (int i = 0; i < count; ++i) _CreateStudentContainer(i);
  } else {
    for (int i = count - 1; i >= 0; --i) _CreateStudentContainer(i);
  }
  return SWindow::OnCreate(param);
}

// The map holds plain pointers to windows of the tree, so it is emptied before the base class
// tears down.
void CTopVideoContainerWnd::OnDestroy() {
  m_slots.clear();
  m_slotParent = nullptr;
  m_teacher = nullptr;
  SWindow::OnDestroy();
}

// Creates one slot and records it. The slot starts invisible and stays so until _RelayoutStudents
// finds a student on stage for it.
void CTopVideoContainerWnd::_CreateStudentContainer(int index) {
  if (m_slotParent == nullptr) return;
  wchar_t xml[256];
  // Only type 2 slots carry the notBlend and layeredWindow attributes; the rest of the markup is
  // the same.
  if (m_nWndType == 2) {
    std::swprintf(xml, 256,
                  L"<studentVideoContainer videoWnd=\"%d\" notBlend=\"1\" layeredWindow=\"1\" index=\"%d\" "
                  L"pos=\"0dp, 10dp, @80dp, -10dp\" visible=\"0\" />",
                  m_nWndType, index);
  } else {
    std::swprintf(xml, 256,
                  L"<studentVideoContainer videoWnd=\"%d\" index=\"%d\" pos=\"0dp, 10dp, @80dp, -10dp\" visible=\"0\" />",
                  m_nWndType, index);
  }
  auto* slot = dynamic_cast<CVideoContainerWnd*>(m_slotParent->CreateChildren(xml));
  // A failed creation leaves no map entry, so GetSlot returns null for that index and the loops
  // over m_slots can call through each pointer unchecked.
  if (slot == nullptr) return;
  slot->SetIndex(index);
  m_slots[index] = slot;
}

CVideoContainerWnd* CTopVideoContainerWnd::GetSlot(int index) const {
  auto it = m_slots.find(index);
  return it == m_slots.end() ? nullptr : it->second;
}

int CTopVideoContainerWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  switch (command) {
    case 2:
      _RelayoutStudents();
      break;
    case 4:
      // Command 4 reaches the slots as 19, their command for binding the video.
      for (auto& [index, slot] : m_slots) slot->OnCommand(19, 0);
      break;
    case 14:
    case 16:
    case 83:
    case 84:
    case 85:
    case 86:
      // m_teacher is set for type 2 alone, so other types drop these commands here.
      if (m_teacher) m_teacher->OnCommand(command, param);
      break;
    case 17:
    case 88:
    case 89:
    case 90:
    case 91:
    case 92:
    case 98:
      // The parameter goes along unchanged. For 88 to 90 it is a user id, and each slot decides
      // whether it is meant.
      for (auto& [index, slot] : m_slots) slot->OnCommand(command, param);
      break;
    case 35:
      if (m_nWndType == 2) _ApplyZOrder();
      break;
    default:
      break;
  }
  return 0;
}

// Goes through all registry slots, not just the used ones, so a slot whose student has left the
// stage is hidden again in the same pass.
void CTopVideoContainerWnd::_RelayoutStudents() {
  for (int i = 0; i < 3; ++i) GLog::InfoLog("----------");
  GLog::InfoLogFmt("------------------------------------m_nWndType = %d--------------------------", m_nWndType);
  CClassRoomModel* model = video_wnd::Model();
  CVideoSlotRegistry& registry = CVideoSlotRegistry::GetInstance();
  for (int i = 0; i < registry.GetSlotCount(); ++i) {
    CVideoContainerWnd* slot = GetSlot(i);
    // Without a model each slot counts as unused and ends up hidden.
    std::shared_ptr<CStudentModel> student = model ? model->FindStudentByVideoIndex(i) : nullptr;
    // Type 0 fails this test for every student, so its slots are parked on each relayout.
    if (m_nWndType != 0 && student && student->IsOnCentral()) {
      if (slot) slot->SetVisible(TRUE, TRUE);
      RECT rc = registry.GetStudentRect(static_cast<std::uint32_t>(student->GetUid()));
      GLog::InfoLogFmt("stu video: uid=%d, oncentral=%d, cameraopned=%d, rect(%d,%d,%d,%d), videoindex=%d",
                       student->GetUid(), 1, student->IsCameraOn() ? 1 : 0, int(rc.left), int(rc.top),
                       int(rc.right), int(rc.bottom), i);
      GLog::InfoLog("{ -- ");
      if (slot) {
        // The slot gets the address of a local rectangle. This works because OnCommand is a direct
        // call that uses the rectangle before it returns; posting the command would leave a
        // dangling pointer.
        slot->OnCommand(18, reinterpret_cast<std::intptr_t>(&rc));
        // The order matters: the rectangle is set first, then the content refreshed, then the
        // video bound to a window that already has its size. The 0 here means no filter by user
        // id.
        slot->OnCommand(17, 0);
        slot->OnCommand(19, 0);
      }
      GLog::InfoLog("} -- ");
    } else {
      if (student) {
        GLog::InfoLogFmt("stu video: uid=%d, oncentral=%d, cameraopned=%d, videoindex=%d", student->GetUid(),
                         student->IsOnCentral() ? 1 : 0, student->IsCameraOn() ? 1 : 0, i);
      } else {
        GLog::InfoLogFmt("stu video: videoindex=%d not used", i);
      }
      if (slot) {
        slot->SetVisible(FALSE, TRUE);
        // A slot that is not shown is also shrunk to 50 by 50 at the corner, so it does not keep
        // its old stage area.
        RECT parked{0, 0, 50, 50};
        slot->OnCommand(18, reinterpret_cast<std::intptr_t>(&parked));
      }
    }
  }
  for (int i = 0; i < 3; ++i) GLog::InfoLog("----------");
}

// The registry lists the topmost first: walking it from the back leaves the
// first entry on top. A slot without a container (-1 among them) is skipped.
void CTopVideoContainerWnd::_ApplyZOrder() {
  const std::vector<int> order = CVideoSlotRegistry::GetInstance().GetZOrder();
  // For an order of {4, 1, -1} the loop skips -1, raises slot 1 and then slot 4, so slot 4 ends on
  // top.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (CVideoContainerWnd* slot = GetSlot(*it)) slot->BringWindowToTop();
  }
}

// Walks the registry from the topmost slot down, each render window going below the one before.
// With {4, 1}, slot 4 goes under the given window and slot 1 under slot 4. The lowest window is
// returned, so a caller can continue the chain from there.
HWND CTopVideoContainerWnd::StackRenderWindows(HWND after) {
  for (int index : CVideoSlotRegistry::GetInstance().GetZOrder()) {
    if (CVideoContainerWnd* slot = GetSlot(index)) after = slot->StackRenderWindow(after);
  }
  return after;
}
