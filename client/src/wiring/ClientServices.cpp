#include "client/ClientServices.h"

#include "client/ClientEntry.h"
#include "client/SControlCenter.h"
#include "client/SettingsServices.h"

namespace KorvelClient {

void InstallClientServices() {
  SControlCenter::ServiceMakers makers;
  FillSettingsMakers(makers);
  SControlCenter::SetServiceMakers(makers);

  MainDlgServices services;
  FillSettingsServices(services);
  SetMainDlgServices(services);
}

}  // namespace KorvelClient
