// The service's host names and the home-page URL, from one settings object.
// Hosts are bare names (no scheme, no path); request URLs put https in front
// (common/ServiceSettings.h). The texts never change once loaded, and the
// getters point into the object.
#pragma once

#include <string>

class CWebDomainSetting {
 public:
  virtual ~CWebDomainSetting() = default;
  virtual void Load() = 0;
  virtual const char* GetOpsHost() const { return opsHost_.c_str(); }
  virtual const char* GetWebHost() const { return webHost_.c_str(); }
  virtual const wchar_t* GetHomePageUrl() const { return homePageUrl_.c_str(); }

 protected:
  std::string opsHost_;
  std::string webHost_;
  std::wstring homePageUrl_;
};

// The hosts the programs use: the service settings (built-in defaults, the
// settings file beside the executables, the environment) as read on first use.
class COnlineWebDomainSetting : public CWebDomainSetting {
 public:
  static COnlineWebDomainSetting& GetInstance();
  COnlineWebDomainSetting();
  void Load() override {}
};

// Test hosts, overridden by section "urls" of "stu_test_url.ini" beside the
// executable (keys YunYin, WangXiao, HomePage; a missing key empties its text).
class CTestWebDomainSetting : public CWebDomainSetting {
 public:
  CTestWebDomainSetting();
  void Load() override;
  // The same from the file in folder.
  void LoadFrom(const std::string& folder);
};
