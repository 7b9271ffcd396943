// What the main window asks of the update dialogs and the eye-care tint and
// tip, filled into its services by the program's wiring.
#pragma once

#include "client/MainDlg.h"

namespace KorvelClient {

// Sets newUpdateDlg, updateWnd, eyeCareShow, eyeCareHide, eyeCareTipCreate
// and eyeCareTipDestroy; leaves the other members as they are.
void FillUpdateAndEyeCareServices(MainDlgServices& services);

}  // namespace KorvelClient
