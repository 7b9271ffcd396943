/*
 * Fills the main window's service table with the update dialogs and the eye-care overlay and tip.
 * Each dialog lives on the stack for one modal run, while the tip is one object that the create
 * and destroy services share through a function-local static.
 */
#include "client/UpdateEyeCareServices.h"

#include <memory>

#include "client/DataCenter.h"
#include "client/EyeCareOverlay.h"
#include "client/SControlCenter.h"
#include "client/UpdateDlg.h"

namespace KorvelClient {

namespace {

// The main window's tip; UI thread only.
std::unique_ptr<CEyeCareModeTip>& Tip() {
  static std::unique_ptr<CEyeCareModeTip> tip;
  return tip;
}

std::wstring OfferedVersion() {
  CDataCenter* data = SControlCenter::CurrentDataCenter();
  return data ? data->GetUpdateInfo().versionText : std::wstring();
}

}  // namespace

void FillUpdateAndEyeCareServices(MainDlgServices& services) {
  services.newUpdateDlg = [](HWND owner) {
    CNewUpdateDlg dlg(OfferedVersion());
    return static_cast<int>(dlg.DoModal(owner));
  };
  services.updateWnd = [](HWND owner) {
    UpdateWndEx dlg;
    return static_cast<int>(dlg.DoModal(owner));
  };
  services.eyeCareShow = [](HWND target) { EyeCareOverlay::ShowOnMonitorOf(target); };
  services.eyeCareHide = [] { EyeCareOverlay::Hide(); };
  services.eyeCareTipCreate = [](HWND owner) -> HWND {
    auto& tip = Tip();
    if (!tip) tip = std::make_unique<CEyeCareModeTip>();
    return tip->CreateHidden(owner);
  };
  services.eyeCareTipDestroy = [] {
    auto& tip = Tip();
    // The native window goes while its C++ object still exists; reset then frees the object, so
    // the next create starts with a new one.
    if (tip && tip->IsWindow()) tip->DestroyWindow();
    tip.reset();
  };
}

}  // namespace KorvelClient
