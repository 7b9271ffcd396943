/*
 * Forwards each helper to the common library, so callers get screen, system and service values
 * through one small header; nothing is kept here, so each call asks the library anew.
 */
#include "Platform.h"

#include "common/ServiceSettings.h"
#include "common/WinHelper.h"

namespace Korvel::detail {

bool LogicalScreenAreaAbove(long minArea) { return IsLogicalScreenAreaAbove(minArea); }
double ScaleForMinArea(long minArea) { return GetScaleForMinArea(minArea); }
std::wstring OsVersionText() {
  std::wstring text;
  GetOsVersion(&text);
  return text;
}
bool OpenInDefaultBrowser(const std::wstring& url) { return CSystemBrowser().OpenUrlInDefaultBrowser(url); }

std::string ServiceOpsHost() { return KRV::CServiceSettings::Instance().OpsHost(); }
std::string ServiceWebHost() { return KRV::CServiceSettings::Instance().WebHost(); }
std::string ServiceCaBundle() { return KRV::CServiceSettings::Instance().CaBundle(); }

}  // namespace Korvel::detail
