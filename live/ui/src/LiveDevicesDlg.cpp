/*
 * Lets the user pick a camera, a microphone and a microphone volume, and writes them to the
 * configuration on save. The device managers are reached through IServices; _Enum merges what they
 * report into lists that last as long as the dialog, and _FillCombo shows the entries now present.
 * Each device has a key that serves as the combo's item data and as the stored selection, so a
 * pick survives a refill. While the dialog is open a listener on the model calls RefreshDevices
 * when the device list changes. The order of steps in OnInitDialog matters, as g_openDialog also
 * tells a first fill from a later one.
 */
#include "ui/LiveDevicesDlg.h"

#include <algorithm>

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/LoginLogic.h"
#include "classroom/UserModels.h"
#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SComboBoxEx1.h"
#include "shell/SControlCenter.h"
#include "soui/SControls.h"
#include "soui/SEvents.h"
#include "soui/SString.h"
#include "win32/display.h"

namespace {

// The open dialog; UI thread only.
CLiveDevicesDlg* g_openDialog = nullptr;

// Looks the control centre up at every call, so a part that is gone gives null, an empty name or
// no action.
class ControlCenterServices : public CLiveDevicesDlg::IServices {
 public:
  // The local settings are applied before the devices are initialised; either step is skipped when
  // its logic is missing.
  void ReloadDevices() override {
    SControlCenter* center = SControlCenter::GetInstance();
    if (!center) return;
    if (CLoginLogic* login = center->GetLoginLogic()) login->_ApplyLocalSettings();
    if (CClassRoomLogic* logic = center->GetClassRoomLogic()) logic->_InitDevices();
  }
  ICameraManager* GetCameraManager() override {
    IRtcHandler* handler = Handler();
    return handler ? handler->GetCameraManager() : nullptr;
  }
  IAudInputManager* GetMicphoneManager() override {
    IRtcHandler* handler = Handler();
    return handler ? handler->GetAudInputManager() : nullptr;
  }
  std::shared_ptr<CConfigIni> GetConfig() override {
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login ? login->GetConfig() : nullptr;
  }
  std::wstring GetCameraModelName() override {
    CClassRoomModel* model = Model();
    auto camera = model ? model->GetCameraModel() : nullptr;
    return camera ? camera->GetName() : std::wstring();
  }
  void SetDeviceListListener(std::function<void()> listener) override {
    if (CClassRoomModel* model = Model()) model->SetDeviceListListener(std::move(listener));
  }
  std::wstring GetMicphoneModelName() override {
    CClassRoomModel* model = Model();
    auto mic = model ? model->GetMicphoneModel() : nullptr;
    return mic ? mic->GetName() : std::wstring();
  }

 private:
  static CClassRoomModel* Model() {
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetClassRoomModel() : nullptr;
  }
  // Held by the manager for the dialog's lifetime on the UI thread.
  IRtcHandler* Handler() {
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomLogic* logic = center ? center->GetClassRoomLogic() : nullptr;
    if (!logic || !logic->HasRtcHandlerMgr()) return nullptr;
    std::shared_ptr<CRtcHandlerMgr> mgr = logic->GetRtcHandlerMgr();
    // Keeping the shared pointer in a member is what lets the raw pointer be returned; the camera
    // and microphone managers are reached through it. The next call replaces it.
    m_handler = mgr ? mgr->GetRtcHandler() : nullptr;
    return m_handler.get();
  }
  std::shared_ptr<IRtcHandler> m_handler;
};

int ClampVolume(int volume) { return volume <= 0 ? 0 : volume > 100 ? 100 : volume; }

}  // namespace

std::unique_ptr<CLiveDevicesDlg::IServices> CLiveDevicesDlg::MakeControlCenterServices() {
  return std::make_unique<ControlCenterServices>();
}

CLiveDevicesDlg::CLiveDevicesDlg(std::unique_ptr<IServices> services)
    : SHostDialog(L"LAYOUT:XML_LIVE_DEVICES"), m_services(std::move(services)) {}

CLiveDevicesDlg::~CLiveDevicesDlg() {
  // Covers a dialog deleted without WM_DESTROY having cleared the pointer.
  if (g_openDialog == this) g_openDialog = nullptr;
}

CLiveDevicesDlg* CLiveDevicesDlg::GetOpen() { return g_openDialog; }

// Places the dialog's top right corner inside the anchor's. With an anchor right edge of 1920, top
// 0, width 400 and offsets 38 and 68, the dialog spans 1482 to 1882 and starts at 68. An empty
// anchor leaves the current rectangle as it is.
RECT CLiveDevicesDlg::PlaceRect(const RECT& anchor, const RECT& current, int width, int height, int rightOffset,
                                int topOffset, const RECT& workArea) {
  if (anchor.right <= anchor.left || anchor.bottom <= anchor.top) return current;
  RECT rc;
  rc.right = anchor.right - rightOffset;
  rc.top = anchor.top + topOffset;
  rc.left = rc.right - width;
  rc.bottom = rc.top + height;
  // Shift (never shrink) into the work area; a dialog larger than it keeps
  // its left and top edges visible.
  auto shift = [](LONG& lo, LONG& hi, LONG min, LONG max) {
    // The far edge is corrected first and the near edge last, so the near edge wins when both
    // cannot fit. In a work area of 0 to 1920, a span of -118 to 1882 becomes 0 to 2000.
    if (hi > max) {
      lo -= hi - max;
      hi = max;
    }
    if (lo < min) {
      hi += min - lo;
      lo = min;
    }
  };
  // An empty work area means that no monitor data was found, and the rectangle is then not
  // shifted.
  if (workArea.right > workArea.left && workArea.bottom > workArea.top) {
    shift(rc.left, rc.right, workArea.left, workArea.right);
    shift(rc.top, rc.bottom, workArea.top, workArea.bottom);
  }
  return rc;
}

void CLiveDevicesDlg::_Place() {
  RECT current{};
  GetWindowRect(&current);
  const int width = current.right - current.left;
  const int height = current.bottom - current.top;
  RECT work{};
  MONITORINFO info{};
  // GetMonitorInfoW needs the structure's size set beforehand. On failure the work area stays
  // empty.
  info.cbSize = sizeof info;
  if (HMONITOR monitor = MonitorFromRect(&m_parentRect, MONITOR_DEFAULTTONEAREST);
      monitor && GetMonitorInfoW(monitor, &info))
    work = info.rcWork;
  const int scale = GetScale();
  // The offsets are in dp and become pixels at the dialog's scale: at 150 percent, 38dp is 57
  // pixels.
  const RECT rc = PlaceRect(m_parentRect, current, width, height, SOUI::SLayoutSize(38, SOUI::SLayoutSize::dp).toPixelSize(scale),
                            SOUI::SLayoutSize(68, SOUI::SLayoutSize::dp).toPixelSize(scale), work);
  MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void CLiveDevicesDlg::OnInitDialog() {
  _Place();
  // Has to come before the enumeration, which is to list the devices as they are after the reload.
  if (m_services) m_services->ReloadDevices();
  _EnumCameras();
  _EnumMicphones();
  if (m_services) {
    if (auto config = m_services->GetConfig()) m_nMicphoneVolume = ClampVolume(config->GetMicphoneVolume());
  }
  _UpdateVolumeText();
  // The combos are filled before their events are subscribed, so selecting the initial device does
  // not run the handlers below.
  _FillCameras();
  _FillMicphones();
  SOUI::SWindow* root = GetRoot();
  // The handler stores the item's key, not its row, in the member it was given. A selection of -1
  // leaves the last key in place.
  auto subscribeCombo = [this, root](const wchar_t* name, int CLiveDevicesDlg::*key) {
    auto* combo = root ? root->FindChildByName2<SOUI::SComboBoxEx1>(name) : nullptr;
    if (!combo) return;
    combo->subscribeEvent(SOUI::EventCBSelChange::EventID, [this, combo, key](SOUI::EventArgs* e) {
      const int sel = static_cast<SOUI::EventCBSelChange*>(e)->nCurSel;
      if (sel >= 0) this->*key = combo->GetItemData(sel);
      return true;
    });
  };
  subscribeCombo(L"cameras_combox", &CLiveDevicesDlg::m_nCameraComboxSel);
  subscribeCombo(L"micphones_combox", &CLiveDevicesDlg::m_nMicphoneComboxSel);
  if (auto* slider = root ? root->FindChildByName2<SOUI::SSliderBar>(L"micphone_volume_sliderbar") : nullptr) {
    // Set before the subscription, so the handler runs for later moves only.
    slider->SetValue(m_nMicphoneVolume);
    slider->subscribeEvent(SOUI::EventSliderPos::EventID, [this](SOUI::EventArgs* e) {
      m_nMicphoneVolume = static_cast<SOUI::EventSliderPos*>(e)->nPos;
      _UpdateVolumeText();
      return true;
    });
  }
  // Set only after the first fill: _FillCombo prefers the previous key once this points to the
  // dialog, and the first fill is to take the model's device. The listener comes last, when a
  // refresh can already rely on all of this.
  g_openDialog = this;
  if (m_services) m_services->SetDeviceListListener([this] { RefreshDevices(); });
}

void CLiveDevicesDlg::RefreshDevices() {
  // The managers keep the list they made; a hot plug needs a new one.
  if (m_services) {
    if (ICameraManager* cameras = m_services->GetCameraManager()) cameras->Refresh();
    if (IAudInputManager* mics = m_services->GetMicphoneManager()) mics->Refresh();
  }
  _EnumCameras();
  _EnumMicphones();
  _FillCameras();
  _FillMicphones();
}

template <class Manager>
void CLiveDevicesDlg::_Enum(Manager* manager, DeviceList& list, const char* kind) {
  // Each entry is marked absent first and marked present again when the manager reports it.
  // Nothing is erased here, so a device with key 2 that is unplugged and plugged in again still
  // has key 2. With no manager, or a negative count, the whole list stays absent.
  for (auto& device : list) device->present = false;
  if (!manager) return;
  const std::int32_t n = manager->GetDeviceCount();
  if (n < 0) return;
  for (std::int32_t i = 0; i < n; ++i) {
    std::wstring name, id;
    if (!manager->GetDeviceInfo(i, name, id)) continue;
    // Devices are matched by id, so two with the same name stay apart. A known entry keeps the
    // name it was first listed with.
    auto known = std::find_if(list.begin(), list.end(), [&id](const auto& d) { return d->id == id; });
    if (known != list.end()) {
      (*known)->present = true;
      continue;
    }
    // The bound counts absent entries too. Known devices were handled above, so a full list still
    // updates their presence; only new ones are dropped. The flag is shared by both kinds, so the
    // message is logged once for the dialog.
    if (list.size() >= kMaxDevicesPerKind) {
      if (!m_boundLogged) {
        GLog::ErrorLogFmt("CLiveDevicesDlg: more than %d %s devices, the rest is not listed",
                          static_cast<int>(kMaxDevicesPerKind), kind);
        m_boundLogged = true;
      }
      continue;
    }
    auto device = std::make_shared<DeviceInfo>();
    device->key = m_nNextKey++;
    device->id = id;
    device->name = name;
    device->present = true;
    list.push_back(device);
  }
}

void CLiveDevicesDlg::_EnumCameras() { _Enum(m_services ? m_services->GetCameraManager() : nullptr, m_cameras, "camera"); }

void CLiveDevicesDlg::_EnumMicphones() {
  _Enum(m_services ? m_services->GetMicphoneManager() : nullptr, m_micphones, "microphone");
}

void CLiveDevicesDlg::_FillCameras() {
  _FillCombo(L"cameras_combox", m_cameras, m_services ? m_services->GetCameraModelName() : std::wstring(),
             m_nCameraComboxSel, "m_nCameraComboxSel=%d", "m_cameras.size = %d",
             "cam: i=%d, ondevice=%d, devId=%s, devName=%s");
}

void CLiveDevicesDlg::_FillMicphones() {
  _FillCombo(L"micphones_combox", m_micphones, m_services ? m_services->GetMicphoneModelName() : std::wstring(),
             m_nMicphoneComboxSel, "m_nMicphoneComboxSel=%d", "m_micphones.size = %d",
             "mic: i=%d, ondevice=%d, devId=%s, devName=%s");
}

// Rebuilds one combo from its list and settles the selected key. Only present devices are
// inserted, so rows and list indexes can differ: with the second of three absent, the third gets
// row 1. That is why the key travels as item data.
void CLiveDevicesDlg::_FillCombo(const wchar_t* comboName, const DeviceList& list, const std::wstring& modelName,
                                 int& selectedKey, const char* selLog, const char* sizeLog, const char* itemLog) {
  GLog::InfoLogFmt(selLog, selectedKey);
  SOUI::SWindow* root = GetRoot();
  auto* combo = root ? root->FindChildByName2<SOUI::SComboBoxEx1>(comboName) : nullptr;
  GLog::InfoLogFmt(sizeLog, static_cast<int>(list.size()));
  if (combo && combo->GetListBox()) combo->GetListBox()->DeleteAllItems();
  // A refill keeps the user's pick while that device is still there.
  const int previousKey = selectedKey;
  bool previousListed = false;
  int position = 0;
  int modelPosition = -1;
  int previousPosition = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const DeviceInfo& d = *list[i];
    GLog::InfoLogFmt(itemLog, static_cast<int>(i), d.present ? 1 : 0, WideStringToUtf8(d.id).c_str(),
                     WideStringToUtf8(d.name).c_str());
    if (!d.present || !combo) continue;
    const int at = combo->InsertItem(position, d.name, 0, d.key);
    // A failed insert does not advance the position, so the rows stay without gaps.
    if (at < 0) continue;
    // The model's value is matched against the device id, not against the name shown.
    if (d.id == modelName) modelPosition = at;
    if (d.key == previousKey) {
      previousListed = true;
      previousPosition = at;
    }
    ++position;
  }
  // In the open dialog the user's pick comes first; on the first fill, or when that device is
  // gone, the model's device does. If neither is listed the pick is -1 and the stored key does not
  // change.
  const int pick = g_openDialog == this && previousListed ? previousPosition : modelPosition;
  if (combo && pick >= 0) {
    combo->SetCurSel(pick);
    selectedKey = combo->GetItemData(pick);
  }
  GLog::InfoLogFmt(selLog, selectedKey);
}

void CLiveDevicesDlg::_UpdateVolumeText() {
  // The percent sign in the text below is passed as an argument, so the format does not take it
  // for a specifier.
  const int volume = ClampVolume(m_nMicphoneVolume);
  if (SOUI::SWindow* root = GetRoot()) {
    if (SOUI::SWindow* text = root->FindChildByName(L"micphone_volume_text"))
      text->SetWindowText(SOUI::SFormat(L"%d%s", volume, L"%"));
  }
}

// Without a configuration nothing is saved and the dialog stays open. A selected device that is no
// longer present matches no entry, so the stored id is kept as it was.
void CLiveDevicesDlg::_Save() {
  std::shared_ptr<CConfigIni> config = m_services ? m_services->GetConfig() : nullptr;
  if (!config) return;
  for (const auto& d : m_cameras) {
    if (d->present && d->key == m_nCameraComboxSel) config->SetCameraId(WideStringToUtf8(d->id));
  }
  for (const auto& d : m_micphones) {
    if (d->present && d->key == m_nMicphoneComboxSel) config->SetMicphoneId(WideStringToUtf8(d->id));
  }
  config->SetMicphoneVolume(ClampVolume(m_nMicphoneVolume));
  config->Save();
  EndDialog(kResultSaved);
}

BOOL CLiveDevicesDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    // The base class goes first, because OnInitDialog looks up children below the root.
    SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
    OnInitDialog();
    res = 1;
    return TRUE;
  }
  if (msg == WM_DESTROY && g_openDialog == this) {
    g_openDialog = nullptr;
    // The listener captures this dialog, so it must be gone before the dialog is.
    if (m_services) m_services->SetDeviceListListener(nullptr);
  }
  return SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL CLiveDevicesDlg::_HandleEvent(SOUI::EventArgs* evt) {
  // Only command events from the two named buttons are handled here; the rest goes to the base
  // class.
  if (evt->GetID() != SOUI::EventCmd::EventID) return SHostDialog::_HandleEvent(evt);
  if (evt->nameFrom == L"btn_close") {
    EndDialog(kResultClosed);
  } else if (evt->nameFrom == L"btn_save") {
    _Save();
  } else {
    return SHostDialog::_HandleEvent(evt);
  }
  return TRUE;
}

void CDeviceListItemWnd::OnRelayout(const SOUI::CRect& rc) {
  if (SOUI::SWindow* name = FindChildByName(L"item_name_display")) {
    // Leaves 20dp of the row free beside the name. A row no wider than that keeps the former
    // limit. The limit is set before the base class lays the children out.
    const int width = rc.Width() - SOUI::SLayoutSize(20, SOUI::SLayoutSize::dp).toPixelSize(GetScale());
    if (width > 0) name->SetAttribute(L"maxWidth", SOUI::SFormat(L"%d", width), FALSE);
  }
  SWindow::OnRelayout(rc);
}
