// What the main window asks of the control centre's login logic (settings, screen saver, version check,
// login user, about and settings dialogs).
#pragma once

#include "client/MainDlg.h"
#include "client/SControlCenter.h"

namespace KorvelClient {

// Each service finds the control centre's login logic when it runs; without
// one it does nothing (a dialog returns 2).
void FillSettingsServices(MainDlgServices& services);

}  // namespace KorvelClient
