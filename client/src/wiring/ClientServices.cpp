/*
 * Gives the control centre its service makers, then lets each filler add its entries to one local
 * table and hands that table over last, when it is complete.
 */
#include "client/ClientServices.h"

#include "client/ClassEntryWiring.h"
#include "client/ClientEntry.h"
#include "client/LoginWiring.h"
#include "client/SControlCenter.h"
#include "client/SettingsServices.h"
#include "client/UpdateEyeCareServices.h"

namespace KorvelClient {

void InstallClientServices() {
  SControlCenter::ServiceMakers makers = ControlCenterMakers();
  SControlCenter::SetServiceMakers(makers);

  MainDlgServices services;
  FillSettingsServices(services);
  InstallClassEntryServices(services);
  FillUpdateAndEyeCareServices(services);
  SetMainDlgServices(services);
}

}  // namespace KorvelClient
