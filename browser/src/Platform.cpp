#include "Platform.h"

#include "common/ServiceSettings.h"

namespace Korvel::detail {

#ifdef KORVEL_HAVE_WINHELPER
bool LogicalScreenAreaAbove(long minArea) { return IsLogicalScreenAreaAbove(minArea); }
double ScaleForMinArea(long minArea) { return GetScaleForMinArea(minArea); }
std::wstring OsVersionText() {
  std::wstring text;
  GetOsVersion(&text);
  return text;
}
void OpenInDefaultBrowser(const std::wstring& url) { CSystemBrowser().OpenUrlInDefaultBrowser(url); }
#else
// Until the Windows helpers exist: a large screen, Windows 10, no shell.
bool LogicalScreenAreaAbove(long) { return true; }
double ScaleForMinArea(long) { return 1.0; }
std::wstring OsVersionText() { return L"10.0"; }
void OpenInDefaultBrowser(const std::wstring&) {}
#endif

std::string ServiceOpsHost() { return KRV::CServiceSettings::Instance().OpsHost(); }
std::string ServiceWebHost() { return KRV::CServiceSettings::Instance().WebHost(); }
std::string ServiceCaBundle() { return KRV::CServiceSettings::Instance().CaBundle(); }

}  // namespace Korvel::detail
