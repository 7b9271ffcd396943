// The cookie store of the engine: filled by the Set-Cookie headers of the
// pages it loads, read through a visitor on the UI thread.
#pragma once

#include <ctime>

#include "cef/CefBase.h"

struct CefCookie {
  CefString name;
  CefString value;
  CefString domain;
  CefString path;
  bool secure = false;
  bool httponly = false;
  bool has_expires = false;
  std::time_t expires = 0;
};

class CefCookieVisitor : public virtual CefBaseRefCounted {
 public:
  // Called once per cookie; return false to stop. With no cookies it is never
  // called; the manager releases the visitor when the visit ends.
  virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int numDeleted) = 0;
};

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // Null before the engine started.
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  // The visit runs at a later message-loop step. False when the visit cannot
  // be started (engine stopped, bad URL).
  virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
  virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
  // Empty url: every cookie; empty name: every cookie of url.
  virtual bool DeleteCookies(const CefString& url, const CefString& cookieName,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};
