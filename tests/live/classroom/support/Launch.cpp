/*
 * Builds the launch command line for a test lesson and ties the one SControlCenter instance to a
 * scope, destroying any earlier instance on entry.
 */
#include "support/Launch.h"

#include "common/Convert.h"
#include "common/ParamMap.h"
#include "common/TestMode.h"
#include "common/WinHelper.h"

namespace classroom_test {

std::wstring LaunchLine(const std::wstring& lesson, bool testMode) {
  ParamMap map;
  map.Set(L"fileVersion", L"1.0.0.1");
  map.Set(L"identity", L"3");
  if (testMode) map.Set(L"ismockenabled", L"1");
  map.Set(L"lessonID", lesson);
  map.Set(L"loginCookies", Utf8StringToWide(ScrambleHexString(kCookie)));
  map.Set(L"osName", L"Linux");
  map.Set(L"startType", L"mainstartup");
  return map.ToString();
}

ScopedControlCenter::ScopedControlCenter(const std::wstring& line) {
  SControlCenter::DestroyInstance();
  center_ = SControlCenter::CreateInstance(line);
}

ScopedControlCenter::~ScopedControlCenter() {
  SControlCenter::DestroyInstance();
  // Test mode is switched off whatever the launch line asked for, so a later test does not inherit
  // it.
  SetTestMode(false);
}

}  // namespace classroom_test
