// The update offer of the version check, kept by value in the run data.
#pragma once

#include <string>

namespace KorvelClient {

struct VersionUpdateInfo {
  int mode = 0;       // 0 no offer, 1 optional update, 2 forced update
  int hasUpdate = 0;  // 1 when the service offers a newer version
  std::wstring versionName;
  std::wstring versionText;  // the offered version code as "a.b.c.d"
  std::wstring description;
  std::wstring downloadUrl;
  std::wstring extraText;  // never filled here; handed on with the download
  std::wstring createTime;
  std::wstring md5;
};

}  // namespace KorvelClient
