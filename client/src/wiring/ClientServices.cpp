#include "client/ClientServices.h"

#include "client/ClientEntry.h"
#include "client/SControlCenter.h"
#include "client/UpdateEyeCareServices.h"

namespace KorvelClient {

void InstallClientServices() {
  SControlCenter::ServiceMakers makers;
  SControlCenter::SetServiceMakers(makers);

  MainDlgServices services;
  FillUpdateAndEyeCareServices(services);
  SetMainDlgServices(services);
}

}  // namespace KorvelClient
