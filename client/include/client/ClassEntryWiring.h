// Joins the class entry, the launch of the live program and the pages
// windows to the main window and the control centre.
#pragma once

#include "client/MainDlg.h"

namespace KorvelClient {

// Fills the main window's services of those three. UI thread.
void InstallClassEntryServices(MainDlgServices& services);

}  // namespace KorvelClient
