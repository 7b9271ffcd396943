// The devices dialog from "LAYOUT:XML_LIVE_DEVICES": the cameras and the
// microphones the RTC engine lists, the microphone volume, and "btn_save",
// which writes the choice into the user settings and ends with 1
// ("btn_close" ends with 2). The opener places it next to the live window's
// top-right corner; the rectangle is kept on the anchor's monitor. UI thread
// only; the dialog runs its own modal loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "soui/SHostWnd.h"

class CConfigIni;
class ICameraManager;
class IAudInputManager;

class CLiveDevicesDlg : public SOUI::SHostDialog {
 public:
  static constexpr INT_PTR kResultSaved = 1;
  static constexpr INT_PTR kResultClosed = 2;
  // Devices kept per kind across re-listings (hot plugs); the rest is logged once.
  static constexpr size_t kMaxDevicesPerKind = 64;

  struct DeviceInfo {
    int key = 0;
    std::wstring id;
    std::wstring name;
    bool present = false;
  };
  using DeviceList = std::vector<std::shared_ptr<DeviceInfo>>;

  // What the dialog needs of the classroom; the default reaches the control
  // centre's services. UI thread.
  class IServices {
   public:
    virtual ~IServices() = default;
    // Re-reads the settings into the device models, then reconciles them
    // with the engine's lists.
    virtual void ReloadDevices() = 0;
    // Null before the engine exists.
    virtual ICameraManager* GetCameraManager() = 0;
    virtual IAudInputManager* GetMicphoneManager() = 0;
    virtual std::shared_ptr<CConfigIni> GetConfig() = 0;
    // The ids the classroom model holds as chosen.
    virtual std::wstring GetCameraModelName() = 0;
    virtual std::wstring GetMicphoneModelName() = 0;
    // Called (UI thread) when the engine reports a device plugged in or
    // out; null stops it.
    virtual void SetDeviceListListener(std::function<void()> listener) { (void)listener; }
  };
  static std::unique_ptr<IServices> MakeControlCenterServices();

  explicit CLiveDevicesDlg(std::unique_ptr<IServices> services = MakeControlCenterServices());
  ~CLiveDevicesDlg() override;

  // The live window's rectangle in screen coordinates.
  void SetParentRect(const RECT& rc) { m_parentRect = rc; }
  // Lists the devices again (a device was plugged in or out) and refills the
  // combo boxes, keeping the keys of devices already seen.
  void RefreshDevices();
  // The open dialog, if any (UI thread).
  static CLiveDevicesDlg* GetOpen();

  // Where the dialog goes: width x height at offsets (right, top) from the
  // anchor's top-right corner, inside workArea. An empty anchor keeps the
  // current rectangle.
  static RECT PlaceRect(const RECT& anchor, const RECT& current, int width, int height, int rightOffset,
                        int topOffset, const RECT& workArea);

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  const DeviceList& GetCameras() const { return m_cameras; }
  const DeviceList& GetMicphones() const { return m_micphones; }
  int GetSelectedCameraKey() const { return m_nCameraComboxSel; }
  int GetSelectedMicphoneKey() const { return m_nMicphoneComboxSel; }
  int GetVolume() const { return m_nMicphoneVolume; }

 private:
  void OnInitDialog();
  void _Place();
  void _EnumCameras();
  void _EnumMicphones();
  template <class Manager>
  void _Enum(Manager* manager, DeviceList& list, const char* kind);
  void _FillCameras();
  void _FillMicphones();
  void _FillCombo(const wchar_t* comboName, const DeviceList& list, const std::wstring& modelName,
                  int& selectedKey, const char* selLog, const char* sizeLog, const char* itemLog);
  void _UpdateVolumeText();
  void _Save();

  std::unique_ptr<IServices> m_services;
  DeviceList m_cameras;
  DeviceList m_micphones;
  int m_nCameraComboxSel = 0;
  int m_nMicphoneComboxSel = 0;
  int m_nMicphoneVolume = 50;
  int m_nNextKey = 0;
  RECT m_parentRect{};
  bool m_boundLogged = false;
};

// The row of the device combo boxes: keeps its name text inside the row.
class CDeviceListItemWnd : public SOUI::SWindow {
 public:
  SOUI_CLASS_NAME(CDeviceListItemWnd, SOUI::SWindow, L"deviceListItemWnd")
  void OnRelayout(const SOUI::CRect& rc) override;
};
