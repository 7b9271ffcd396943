/*
 * Builds the form body of a version query and posts it over https through an uploader. The
 * uploader is the one given at construction or, failing that, the control centre's, looked up at
 * each call. The cookie text is likewise asked from its source each time it is needed, so a later
 * change is seen.
 */
#include "client/WebRequest.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "GLog.h"
#include "client/SControlCenter.h"
#include "common/LogicTransfer.h"
#include "common/Convert.h"
#include "common/UpLoader.h"
#include "common/WebDomainSetting.h"

namespace KorvelClient {

namespace {

constexpr short kPriority = 8;
constexpr signed char kRetries = 1;
// Stored with the task; the URL's https scheme decides the port.
constexpr unsigned short kVersionConfigPort = 80;
constexpr const char* kFormHeader = "Content-Type: application/x-www-form-urlencoded;";

}  // namespace

// Works on bytes, so UTF-8 characters become several escapes: "a b/" gives "a+b%2F", since '/' is
// 0x2F with the halves 2 and F.
std::string UrlEncodeParam(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char byte : text) {
    // strchr also finds the string's terminator, so a zero byte passes this test; the inner check
    // then drops it from the output.
    if (std::isalnum(byte) || std::strchr("-_.~!=()", byte) != nullptr) {
      if (byte != 0) out += static_cast<char>(byte);
    } else if (std::isspace(byte)) {
      out += '+';
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
  }
  return out;
}

// Only the name is escaped: code 12 and the name "A B" end in versionCode=12 and
// applicationName=A+B.
std::string VersionConfigBody(int versionCode, const std::wstring& applicationName) {
  return "versionCode=" + std::to_string(versionCode) + "&channelName=PC&plat=4&applicationName=" +
         UrlEncodeParam(WideStringToUtf8(applicationName));
}

CWebRequest::CWebRequest(QXNET::IUploader* uploader, CookieSource cookie)
    : ::CWebRequest(uploader), m_cookie(std::move(cookie)) {}

QXNET::IUploader* CWebRequest::_Uploader() const {
  if (QXNET::IUploader* given = _GivenUploader()) return given;
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetLogicUploader() : nullptr;
}

CWebRequest::~CWebRequest() = default;

std::string CWebRequest::_CookieText() const { return m_cookie ? m_cookie() : std::string(); }

bool CWebRequest::QueryNewVersionConfig(const std::string& body, UploadReplyCallback callback) {
  GLog::InfoLogFmt("[web] [req] %s", kVersionConfigPath);
  QXNET::IUploader* uploader = _Uploader();
  if (!uploader) return false;
  const std::string host = std::string("https://") + COnlineWebDomainSetting::GetInstance().GetOpsHost();
  // The unique_ptr frees the holder when the uploader refuses the task.
  auto holder = std::make_unique<std::string>();
  const int queued = uploader->Upload(host.c_str(), this, kVersionConfigPort, kVersionConfigPath, "", kFormHeader,
                                      body.c_str(), static_cast<int>(body.size()), std::move(callback), holder.get(),
                                      kPriority, kRetries, 0, false, true);
  // Taken: the holder is the engine's until its final notification.
  if (queued != 0) holder.release();
  return queued != 0;
}

}  // namespace KorvelClient
