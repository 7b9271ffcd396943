// The helpers of the common services that the browser start-up and client
// call, in one place.
#pragma once

#include <string>

namespace Korvel::detail {

bool LogicalScreenAreaAbove(long minArea);
double ScaleForMinArea(long minArea);
// "major.minor" of the running system.
std::wstring OsVersionText();
bool OpenInDefaultBrowser(const std::wstring& url);
// The service hosts and the CA bundle for https pages.
std::string ServiceOpsHost();
std::string ServiceWebHost();
std::string ServiceCaBundle();

}  // namespace Korvel::detail
