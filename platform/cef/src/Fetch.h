// Loads of the in-process engine over libcurl, and its cookie store.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cef/CefCookie.h"

typedef void CURL;
typedef void CURLSH;

namespace cef_engine {

struct FetchRequest {
  std::string url;
  std::string userAgent;
  std::string acceptLanguage;
  std::string caFile;
};

struct FetchResult {
  int error = 0;          // 0, or a negative network error code
  std::string errorText;  // "net::ERR_..."
  int status = 0;         // HTTP status (200 for a file read)
  std::string finalUrl;   // after redirects
  std::string body;
  std::string contentType;
  std::string contentDisposition;
};

// The engine's cookies, shared by every load. Thread-safe.
// The cookies of all a request to url would carry; longer paths first.
std::vector<CefCookie> CookiesForUrl(const std::vector<CefCookie>& all, const std::string& url, bool includeHttpOnly);
// Whether cookie is among those url (empty: any) and name (empty: any) name.
bool CookieInScope(const CefCookie& cookie, const std::string& url, const std::string& name);

class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  void Attach(CURL* handle);
  // Cookies a request to url would carry; longer paths first.
  std::vector<CefCookie> ForUrl(const std::string& url, bool includeHttpOnly);
  std::vector<CefCookie> All();
  // A cookie for url's host (or the cookie's own domain).
  bool Set(const std::string& url, const CefCookie& cookie);
  // Removes the cookies matching url (empty: all) and name (empty: all).
  int Delete(const std::string& url, const std::string& name);
  // Removes one cookie exactly.
  bool Remove(const CefCookie& cookie);
  // The cookies that outlive the session, kept in a file only the user may
  // read; a missing file loads nothing.
  void LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);

  static void Lock(CURL*, int data, int access, void* self);
  static void Unlock(CURL*, int data, void* self);

 private:
  void Replace(const std::vector<CefCookie>& keep);
  CURLSH* share_;
  std::mutex locks_[8];
  std::mutex apiMutex_;  // serialises list-and-rewrite operations
};

// Blocking load; cancel (may be null) aborts it with the aborted code.
FetchResult Fetch(const FetchRequest& request, CookieJar& jar, const std::atomic<bool>* cancel);

std::string ErrorName(int code);
std::string SchemeOf(const std::string& url);
std::string HostOf(const std::string& url);
// "scheme://host[:port]" (no default port) for an http or https address;
// "null", as browsers name an opaque origin, for any other.
std::string OriginOf(const std::string& url);
// Resolves a possibly relative reference against base; empty when invalid.
std::string ResolveUrl(const std::string& base, const std::string& reference);

// Page scanning.
bool ExtractTitle(const std::string& html, std::string& title);
struct IframeRef {
  std::string src;
  std::string name;
};
std::vector<IframeRef> ExtractIframes(const std::string& html);
// Whether a Content-Disposition asks for a download, and its file name.
bool IsAttachment(const std::string& contentDisposition, std::string& fileName);

}  // namespace cef_engine
