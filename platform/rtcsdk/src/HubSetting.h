// Where the engine finds the local media hub: KORVEL_MEDIA_HUB, else the key
// media_hub of section [service] in korvel_service.ini beside the
// executable, as the programs find the service's hosts. Empty: no hub.
#pragma once

#include <string>

namespace rtcsdk {

std::string HubSocketFromSetting();

}  // namespace rtcsdk
