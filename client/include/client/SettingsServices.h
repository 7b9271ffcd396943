// The login logic and the web API as the control centre makes them, and what
// the main window asks of them (settings, screen saver, version check,
// login user, about and settings dialogs).
#pragma once

#include "client/MainDlg.h"
#include "client/SControlCenter.h"

namespace KorvelClient {

void FillSettingsMakers(SControlCenter::ServiceMakers& makers);
// Each service finds the control centre's login logic when it runs; without
// one it does nothing (a dialog returns 2).
void FillSettingsServices(MainDlgServices& services);

}  // namespace KorvelClient
