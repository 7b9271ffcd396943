// Joins the login logic and the web API to the control centre, and the
// login logic's part of the main window's services.
#pragma once

#include "client/MainDlg.h"
#include "client/SControlCenter.h"

namespace KorvelClient {

// The makers of the control centre's login logic and web request.
SControlCenter::ServiceMakers ControlCenterMakers();
// Fills the main window's services the login logic answers (those still
// empty). UI thread.
void InstallLoginServices(MainDlgServices& services);

}  // namespace KorvelClient
