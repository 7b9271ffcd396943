#include "client/ClientServices.h"

#include "client/ClassEntryWiring.h"
#include "client/ClientEntry.h"
#include "client/SControlCenter.h"

namespace KorvelClient {

void InstallClientServices() {
  SControlCenter::ServiceMakers makers;
  SControlCenter::SetServiceMakers(makers);

  MainDlgServices services;
  InstallClassEntryServices(services);
  SetMainDlgServices(services);
}

}  // namespace KorvelClient
