// The main client's web API: the live program's GET requests, whose Cookie
// header is the run data's cookie text (the home page's cookies) instead of
// the classroom model's, and the version check, a form POST to the
// operations host. Requests are asked on the UI thread; replies come to the
// callbacks on the request engine's worker, as in the live program.
#pragma once

#include <functional>
#include <string>

#include "classroom/WebRequest.h"

namespace KorvelClient {

// The version check's path on the operations host.
inline constexpr const char* kVersionConfigPath = "/zel/management/getNewVersionConfig";

// Percent-encodes a form value: letters, digits and "-_.~!=()" stay, a
// white-space byte becomes "+", every other byte "%XX" (upper case).
std::string UrlEncodeParam(const std::string& text);

// The version check's form body for a version code and an application name.
std::string VersionConfigBody(int versionCode, const std::wstring& applicationName);

// The cookie source and the engine are fixed at construction; the source is
// called on the thread that asks a request (the UI thread). Without an
// engine, the main client's control centre's is used.
class CWebRequest : public ::CWebRequest {
 public:
  using CookieSource = std::function<std::string()>;

  CWebRequest(QXNET::IUploader* uploader, CookieSource cookie);
  ~CWebRequest() override;

  // POSTs the form body to the operations host over https, without a cookie
  // (priority 8, one retry, no duplicates). False when the engine did not
  // take it: then no reply comes.
  bool QueryNewVersionConfig(const std::string& body, UploadReplyCallback callback);

 protected:
  std::string _CookieText() const override;
  QXNET::IUploader* _Uploader() const override;

 private:
  const CookieSource m_cookie;
};

}  // namespace KorvelClient
