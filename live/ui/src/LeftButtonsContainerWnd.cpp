/*
 * Keeps the pictures of the left-hand buttons in step with the classroom model. OnCreate builds
 * the children from the layout and remembers four of them by name; command 32 then rereads the
 * model and refreshes each in turn. The buttons hold no state of their own here, so the command
 * can be repeated at will, and a button that the layout lacks is skipped.
 */
#include "ui/LeftButtonsContainerWnd.h"

#include <algorithm>
#include <memory>

#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "ui/VideoWndHelpers.h"

namespace {

// By the number of thumbs-up-all actions left, clamped to 0..3. The table
// of the live window has no picture for none left; ours shows an empty one.
const wchar_t* const kThumbSkins[] = {L"skin_left_thumb_0", L"skin_left_thumb_1", L"skin_left_thumb_2",
                                      L"skin_left_thumb_3"};

// Compares with the present value first, so that a refresh that changes nothing does not set the
// attribute again.
void SetIfChanged(SOUI::SWindow* wnd, const wchar_t* name, const wchar_t* value) {
  if (wnd && wnd->GetAttribute(name) != value) wnd->SetAttribute(name, value, FALSE);
}

}  // namespace

// The clamp keeps the index inside the table: 5 left gives entry 3, and -1 gives entry 0.
const wchar_t* ThumbsUpAllSkin(int actionsLeft) { return kThumbSkins[std::clamp(actionsLeft, 0, 3)]; }

CLeftButtonsContainerWnd::~CLeftButtonsContainerWnd() {
  m_btnThumbsUpAll.reset();
  m_btnLayout.reset();
  m_btnShareScreen.reset();
  m_btnHighMeter.reset();
}

int CLeftButtonsContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_LEFTBUTTONS_CONTAINER\" />");
  // The lookups work only after CreateChildren has built the layout.
  m_btnHighMeter = FindChildByName(L"btn_highmeter");
  m_btnShareScreen = FindChildByName(L"btn_shareScreen");
  m_btnLayout = FindChildByName(L"btn_layout");
  m_btnThumbsUpAll = FindChildByName(L"btn_thumbsup_all");
  return SWindow::OnCreate(param);
}

int CLeftButtonsContainerWnd::OnCommand(std::int32_t command, std::intptr_t) {
  if (command != 32) return 0;
  _RefreshHighMeter();
  _RefreshShareScreen();
  _RefreshLayout();
  _RefreshThumbsUpAll();
  return 0;
}

void CLeftButtonsContainerWnd::_RefreshHighMeter() {
  if (!m_btnHighMeter) return;
  CClassRoomModel* model = video_wnd::Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  // No model or no teacher counts as closed.
  const bool open = teacher && teacher->IsHighMeterShown();
  SetIfChanged(m_btnHighMeter, L"skin", open ? L"skin_left_highmeter_open" : L"skin_left_highmeter_close");
}

void CLeftButtonsContainerWnd::_RefreshShareScreen() {
  if (!m_btnShareScreen) return;
  CClassRoomModel* model = video_wnd::Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  const bool open = teacher && teacher->IsScreenShareShown();
  SetIfChanged(m_btnShareScreen, L"skin", open ? L"skin_left_sharescreen_open" : L"skin_left_sharescreen_close");
}

void CLeftButtonsContainerWnd::_RefreshLayout() {
  if (!m_btnLayout) return;
  CClassRoomModel* model = video_wnd::Model();
  // Layout mode 0 is the free layout, and so is a missing model; any other mode takes the average
  // picture and tip. Both attributes come from the one flag, so they cannot disagree.
  const bool free = model == nullptr || model->GetLayoutMode() == 0;
  SetIfChanged(m_btnLayout, L"skin", free ? L"skin_left_lauoutfree" : L"skin_left_layoutaver");
  SetIfChanged(m_btnLayout, L"tip", free ? L"@string/leftbtn_tip_layoutfree" : L"@string/leftbtn_tip_layoutaverage");
}

void CLeftButtonsContainerWnd::_RefreshThumbsUpAll() {
  if (!m_btnThumbsUpAll) return;
  CClassRoomModel* model = video_wnd::Model();
  SetIfChanged(m_btnThumbsUpAll, L"skin", ThumbsUpAllSkin(model ? model->GetThumbsUpAllLeft() : 0));
  // The first argument adds state bits and the second removes them. Picture and enabled state are
  // read separately: with 2 left but the action not enabled, the button shows picture 2 and is
  // disabled. Without a model it shows picture 0, disabled.
  if (model && model->IsThumbsUpAllEnabled()) {
    m_btnThumbsUpAll->ModifyState(0, SOUI::WndState_Disable, TRUE);
  } else {
    m_btnThumbsUpAll->ModifyState(SOUI::WndState_Disable, 0, FALSE);
  }
}
