/*
 * Shared helpers for the video windows: they bind cameras to views without repeating a binding
 * that still holds, reach the class model and the RTC handler through the control center, and
 * find, place and label child windows. BindVideo records each successful binding in one table,
 * which ForgetBindingsUnlessConnected empties when the connection is down. Most window helpers
 * accept a null window and then do nothing.
 */
#include "ui/VideoWndHelpers.h"

#include <cwchar>
#include <iterator>
#include <map>

#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SControlCenter.h"
#include "soui/SLayoutSize.h"
#include "ui/CommandChildren.h"

namespace video_wnd {

namespace {

struct HandedOn {
  std::weak_ptr<IRtcHandler> handler;  // an ended handler's bindings count for nothing
  HWND view = nullptr;
  int mode = 0;
  std::uint32_t uid = 0;
};

// By camera, the local one under its own key: one table for every window,
// since a window's own memory goes stale when another window, or the command
// handler's unbinding, hands the same camera on. Bounded by the cameras of
// the class. UI thread.
std::map<std::pair<bool, std::uint32_t>, HandedOn>& Bindings() {
  // Allocated once and not deleted, so no destructor runs on it at process exit.
  static auto* const bindings = new std::map<std::pair<bool, std::uint32_t>, HandedOn>;
  return *bindings;
}

}  // namespace

// True means the handler was called, even if it refused; false means there was no handler or the
// same binding is already in place.
bool BindVideo(const std::shared_ptr<IRtcHandler>& handler, const RtcVideoCanvas& canvas, bool local) {
  if (!handler) return false;
  auto& bindings = Bindings();
  // The local camera has one key whatever its uid, so the uid is also compared in the stored
  // value; a changed local uid binds again.
  const std::pair<bool, std::uint32_t> key{local, local ? 0u : canvas.uid};
  auto it = bindings.find(key);
  // An expired handler locks to null, which cannot equal the non-null handler here, so a new
  // handler always binds afresh.
  if (it != bindings.end() && it->second.handler.lock() == handler && it->second.view == canvas.view &&
      it->second.mode == canvas.renderMode && it->second.uid == canvas.uid)
    return false;
  const bool ok = local ? handler->BindLocalVideoRender(canvas) : handler->BindRemoteVideoRender(canvas);
  if (!ok) {
    // A failed binding is forgotten, so the next identical call tries again instead of being
    // skipped.
    bindings.erase(key);
    return true;
  }
  // As the handler does: a view shows one remote camera, so another's
  // binding to it no longer holds.
  if (!local && canvas.view) {
    for (auto other = bindings.begin(); other != bindings.end();) {
      const bool shown = !other->first.first && other->first.second != canvas.uid && other->second.view == canvas.view;
      // Erasing returns the next valid iterator, so the loop must not advance the erased one.
      other = shown ? bindings.erase(other) : std::next(other);
    }
  }
  bindings[key] = HandedOn{handler, canvas.view, canvas.renderMode, canvas.uid};
  return true;
}

void ForgetBindingsUnlessConnected() {
  CClassRoomModel* model = Model();
  // Without a model the connection state is unknown and the table is kept.
  if (model && !model->IsRtcConnected()) Bindings().clear();
}

CClassRoomModel* Model() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetClassRoomModel() : nullptr;
}

std::shared_ptr<IRtcHandler> CreatedRtcHandler() {
  SControlCenter* center = SControlCenter::GetInstance();
  CClassRoomLogic* logic = center ? center->GetClassRoomLogic() : nullptr;
  // Each stage is checked before the next is asked for, so callers get null until the manager
  // exists and has been created.
  if (logic == nullptr || !logic->HasRtcHandlerMgr()) return nullptr;
  std::shared_ptr<CRtcHandlerMgr> mgr = logic->GetRtcHandlerMgr();
  if (!mgr || !mgr->IsCreated()) return nullptr;
  return mgr->GetRtcHandler();
}

void FindChildren(SOUI::SWindow* root, std::initializer_list<std::pair<SOUI::SWindow**, const wchar_t*>> children) {
  // A null root sets all the listed pointers to null, so none keeps an old child.
  for (const auto& [pointer, name] : children) *pointer = root ? root->FindChildByName(name) : nullptr;
}

void CVideoOverlayWnd::FindOverlayChildren() {
  FindChildren(this, {{&m_imgContainer, L"wnd_imgContrainer"},
                      {&m_noVideo, L"img_novideo"},
                      {&m_infoContainer, L"wnd_infoContainer"},
                      {&m_info, L"wnd_info"},
                      {&m_micWave, L"apngani_mic_wave"},
                      {&m_name, L"text_user_Name"},
                      {&m_infoContainerMin, L"wnd_infoContainer_min"},
                      {&m_micWaveMin, L"apngani_mic_wave_min"},
                      {&m_nameMin, L"text_user_Name_min"},
                      {&m_fgBorder, L"wnd_video_fg_border"},
                      {&m_borderC, L"wnd_border_c"},
                      {&m_borderR, L"wnd_border_r"}});
  m_micVolume = FindChildByName2<SOUI::SImageWnd>(L"img_mic_volume");
}

void SetPos(SOUI::SWindow* wnd, const RECT& rc) {
  if (wnd) wnd->SetAttribute(L"pos", FormatPos(rc), FALSE);
}

void SetPosText(SOUI::SWindow* wnd, const wchar_t* pos) {
  if (wnd) wnd->SetAttribute(L"pos", pos, FALSE);
}

void Show(SOUI::SWindow* wnd, bool visible) {
  // The current state is compared first, so an unchanged child gets no further SetVisible call.
  if (wnd && (wnd->IsVisible() != FALSE) != visible) wnd->SetVisible(visible ? TRUE : FALSE, TRUE);
}

void SetText(SOUI::SWindow* wnd, const std::wstring& text) {
  if (wnd && wnd->GetWindowText(TRUE) != text) wnd->SetWindowText(text);
}

int Pixels(const SOUI::SWindow* wnd, const wchar_t* size) {
  // Without a window the size is converted at scale 100.
  return SOUI::SLayoutSize::fromString(size).toPixelSize(wnd ? wnd->GetScale() : 100);
}

RECT TopPicture(const RECT& rc) {
  const LONG w = rc.right - rc.left;
  // Dividing first rounds the width down to a multiple of four: width 322 gives height 240, not
  // 241.
  return RECT{0, 0, w, (w / 4) * 3};
}

void FitFullName(SOUI::SWindow* name, int width) {
  if (name == nullptr) return;
  // The width is reset before measuring, so a limit set by an earlier call does not distort the
  // desired size.
  name->SetAttribute(L"width", L"-1", FALSE);
  const int room = Pixels(name, L"40dp");
  if (width < name->GetDesiredSize().cx + room) {
    wchar_t text[16];
    // With a width of 200 and a room of 40, a name wanting 180 is limited to 160, since 200 is
    // less than 220.
    std::swprintf(text, 16, L"%d", width - room);
    name->SetAttribute(L"width", text, FALSE);
  }
  if (name->GetParent()) name->GetParent()->UpdateChildrenPosition();
}

void FitCompactName(SOUI::SWindow* name, int width) {
  if (name == nullptr) return;
  // Placed by its origin alone before measuring, so the bounds from an earlier call do not count;
  // the bounded position is set only when the name lacks room.
  name->SetAttribute(L"pos", L"0dp, 0dp", FALSE);
  if (width < name->GetDesiredSize().cx + Pixels(name, L"40dp")) {
    name->SetAttribute(L"pos", L"0dp,0dp,-40dp,24dp", FALSE);
  }
}

}  // namespace video_wnd
