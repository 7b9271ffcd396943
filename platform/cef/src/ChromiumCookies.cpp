// The cookie manager over the child's cookie store, through the browser's
// own session: visits read the store, then call the visitor at a later
// step on the UI thread. Cookie values are never logged.
#include "ChromiumEngine.h"

#include "Fetch.h"
#include "GLog.h"

namespace cef_engine::chromium {
namespace {

// An error reply or one without a cookie array gives an empty list, so callers treat a failed read
// like an empty store. Entries without a name are skipped.
std::vector<CefCookie> CookiesOf(const DevToolsMessage& reply) {
  std::vector<CefCookie> out;
  const cJSON* list = reply.result ? cJSON_GetObjectItemCaseSensitive(reply.result, "cookies") : nullptr;
  if (!cJSON_IsArray(list)) return out;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, list) {
    if (!cJSON_IsObject(item) || Str(item, "name").empty()) continue;
    CefCookie c;
    c.name = CefString(Str(item, "name"));
    c.value = CefString(Str(item, "value"));
    c.domain = CefString(Str(item, "domain"));
    c.path = CefString(Str(item, "path"));
    c.secure = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "secure"));
    c.httponly = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "httpOnly"));
    const cJSON* expires = cJSON_GetObjectItemCaseSensitive(item, "expires");
    bool session = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "session"));
    // Without a usable expiry has_expires is not set here, and CookieParam then sends none. The
    // upper bound keeps the number within what a 64-bit time_t can hold; fractions of a second are
    // cut off.
    if (!session && cJSON_IsNumber(expires) && expires->valuedouble > 0 && expires->valuedouble < 1e12) {
      c.has_expires = true;
      c.expires = static_cast<std::time_t>(expires->valuedouble);
    }
    out.push_back(c);
  }
  return out;
}

// One cookie in the form the child stores it; expired, it replaces and so
// removes the stored one.
cJSON* CookieParam(const CefCookie& c, const std::string& url, bool expired) {
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "name", c.name.ToString().c_str());
  cJSON_AddStringToObject(p, "value", expired ? "" : c.value.ToString().c_str());
  std::string domain = c.domain.ToString();
  // There are three ways to say whose cookie it is: the caller's url if given, an address built
  // from the cookie for a host's own cookie, or the domain alone when it starts with a dot. A
  // secure cookie of domain "a.b" with path "/x" gets the https address of a.b followed by /x.
  if (!url.empty()) {
    cJSON_AddStringToObject(p, "url", url.c_str());
  } else if (!domain.empty() && domain[0] != '.') {
    // A host's own cookie is named by an address of that host; with a
    // domain it would be another cookie.
    std::string where = (c.secure ? "https://" : "http://") + domain + (c.path.empty() ? "/" : c.path.ToString());
    cJSON_AddStringToObject(p, "url", where.c_str());
    // Emptied so that the domain field below is left out and the cookie stays bound to the one
    // host.
    domain.clear();
  }
  if (!domain.empty()) cJSON_AddStringToObject(p, "domain", domain.c_str());
  if (!c.path.empty()) cJSON_AddStringToObject(p, "path", c.path.ToString().c_str());
  if (c.secure) cJSON_AddBoolToObject(p, "secure", true);
  if (c.httponly) cJSON_AddBoolToObject(p, "httpOnly", true);
  // One second after the start of 1970 is long past, so the child drops the cookie at once.
  if (expired) cJSON_AddNumberToObject(p, "expires", 1);
  else if (c.has_expires) cJSON_AddNumberToObject(p, "expires", static_cast<double>(c.expires));
  return p;
}

// Sends all cookies in one command, so done hears a single result for the whole batch. done may be
// empty. Callers check g_chromium first, as it is used here unchecked.
void Store(const std::vector<CefCookie>& cookies, const std::string& url, bool expired,
           std::function<void(bool)> done) {
  cJSON* list = cJSON_CreateArray();
  for (const CefCookie& c : cookies) cJSON_AddItemToArray(list, CookieParam(c, url, expired));
  cJSON* p = cJSON_CreateObject();
  cJSON_AddItemToObject(p, "cookies", list);
  g_chromium->Send("Storage.setCookies", p, "", [done](const DevToolsMessage& r) {
    if (r.isError) GLog::ErrorLog("browser engine: the browser refused to store a cookie");
    if (done) done(!r.isError);
  });
}

// Keeps no state of its own; every call works through g_chromium. A false return means nothing was
// started and no callback or visitor will be called, while true means only that the request is on
// its way.
class ChromiumCookieManager : public CefCookieManager {
 public:
  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override { return Visit("", true, false, visitor); }
  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override {
    std::string u = url.ToString();
    std::string scheme = SchemeOf(u);
    if (scheme != "http" && scheme != "https") return false;
    return Visit(u, includeHttpOnly, true, visitor);
  }
  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
    if (!g_chromium || url.empty() || cookie.name.empty()) return false;
    Store({cookie}, url.ToString(), false, [callback](bool ok) {
      if (callback) callback->OnComplete(ok);
    });
    return true;
  }
  // Reads the whole store, picks the cookies in scope and stores them again as expired. The
  // callback gets the number picked, or 0 if the read or the store failed: three matches give 3,
  // or 0 when the child refuses the batch.
  bool DeleteCookies(const CefString& url, const CefString& cookieName,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    if (!g_chromium) return false;
    std::string u = url.ToString(), name = cookieName.ToString();
    g_chromium->Send("Storage.getCookies", cJSON_CreateObject(), "", [u, name, callback](const DevToolsMessage& r) {
      std::vector<CefCookie> gone;
      for (const CefCookie& c : CookiesOf(r)) {
        if (CookieInScope(c, u, name)) gone.push_back(c);
      }
      int count = static_cast<int>(gone.size());
      // The engine may have gone between the request and this reply, so it is checked again before
      // Store uses it.
      if (gone.empty() || !g_chromium) {
        if (callback) callback->OnComplete(0);
        return;
      }
      // The url is left empty so that each cookie is addressed by its own domain and path, not by
      // the address the caller asked about.
      Store(gone, "", true, [callback, count](bool ok) {
        if (callback) callback->OnComplete(ok ? count : 0);
      });
    });
    return true;
  }
  // Without a callback there is nothing to post, and the call still succeeds.
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    if (!g_chromium) return false;
    // The child writes its store itself; the answer still comes at a later step.
    if (callback) g_chromium->Post([callback] { callback->OnComplete(); });
    return true;
  }

 private:
  // The reply handler holds a reference to the visitor until the store has been read. If no cookie
  // matches, the visitor is never called. includeHttpOnly matters only with byUrl; a visit to all
  // cookies shows the HttpOnly ones too.
  static bool Visit(const std::string& url, bool includeHttpOnly, bool byUrl, CefRefPtr<CefCookieVisitor> visitor) {
    if (!g_chromium || !visitor) return false;
    g_chromium->Send("Storage.getCookies", cJSON_CreateObject(), "",
                     [url, includeHttpOnly, byUrl, visitor](const DevToolsMessage& r) {
                       std::vector<CefCookie> all = CookiesOf(r);
                       std::vector<CefCookie> seen = byUrl ? CookiesForUrl(all, url, includeHttpOnly) : all;
                       std::vector<CefCookie> gone;
                       int total = static_cast<int>(seen.size());
                       for (int i = 0; i < total; ++i) {
                         bool remove = false;
                         bool more = visitor->Visit(seen[i], i, total, remove);
                         // Checked before the stop, so a visitor can remove a cookie and end the
                         // visit in one call: doing both at index 1 of 5 removes that cookie and
                         // leaves 2 to 4 unvisited.
                         if (remove) gone.push_back(seen[i]);
                         if (!more) break;
                       }
                       // Removals wait until the loop is over and go out as one batch. The
                       // visitor's own code has run by now, so the engine is checked again.
                       if (!gone.empty() && g_chromium) Store(gone, "", true, nullptr);
                     });
    return true;
  }
};

}  // namespace

// Each call makes a new manager; since managers hold no state, all of them act on the same store.
CefRefPtr<CefCookieManager> MakeCookieManager() { return new ChromiumCookieManager(); }

}  // namespace cef_engine::chromium
