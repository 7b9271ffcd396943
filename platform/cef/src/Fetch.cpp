/*
 * Loads one http, https or file URL through libcurl, keeps the cookies that loads share, and scans
 * headers and HTML for attachment names, titles and iframes. Fetch gathers the body and headers in
 * a Transfer through callbacks and turns a failure into a negative code that ErrorName can name.
 * The cookies live in a curl share object, which is reached only through easy handles: All reads
 * the full list and Replace writes a full list back. The jar's editing calls hold apiMutex_ across
 * that pair. The URL and HTML helpers keep no state between calls.
 */
#include "Fetch.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <ctime>
#include <sstream>

#include "files/SafeFiles.h"

namespace cef_engine {
namespace {

// Counted on the body as curl delivers it, that is after any content encoding was undone, so a
// small compressed answer cannot unpack beyond it.
constexpr size_t kMaxBody = 32u * 1024u * 1024u;

// Both the jar's constructor and Fetch call this, since either may come first; call_once keeps
// threads that arrive together from initialising curl twice.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// What the curl callbacks share during one transfer. It lives on Fetch's stack, and cancel may be
// null when the caller has no way to stop the load.
struct Transfer {
  std::string body;
  std::string contentType;
  std::string disposition;
  bool tooBig = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > kMaxBody) {
    t->tooBig = true;
    // Taking fewer bytes than offered makes curl fail the transfer with a write error; tooBig
    // tells Fetch the reason.
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Called once for each header line. It returns the full size even for lines it ignores, because
// any other number would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect): forget the previous one's headers.
    t->contentType.clear();
    t->disposition.clear();
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = Lower(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  // A value of blanks only gives npos here, which erases it all and leaves an empty string.
  value.erase(0, value.find_first_not_of(" \t"));
  if (name == "content-type") t->contentType = value;
  if (name == "content-disposition") t->disposition = value;
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which MapError turns into
  // -3.
  return t->cancel && t->cancel->load() ? 1 : 0;
}

// Maps curl's result to the net error numbers that ErrorName names. Curl has one code for all
// certificate failures, so the message text, in lower case, tells a wrong name (-200) from a wrong
// date (-201); anything else, an empty message included, is -202.
int MapError(CURLcode rc, const char* message) {
  std::string m = Lower(message ? message : "");
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return -301;
    case CURLE_URL_MALFORMAT: return -300;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return -105;
    case CURLE_COULDNT_CONNECT: return -102;
    case CURLE_OPERATION_TIMEDOUT: return -7;
    case CURLE_PEER_FAILED_VERIFICATION:
      if (m.find("subject") != std::string::npos || m.find("host") != std::string::npos ||
          m.find("name") != std::string::npos)
        return -200;
      if (m.find("expired") != std::string::npos || m.find("not yet valid") != std::string::npos) return -201;
      return -202;
    case CURLE_SSL_CACERT_BADFILE: return -202;
    case CURLE_SSL_CONNECT_ERROR: return -107;
    case CURLE_GOT_NOTHING: return -324;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return -101;
    case CURLE_FILE_COULDNT_READ_FILE: return -6;
    case CURLE_ABORTED_BY_CALLBACK: return -3;
    case CURLE_TOO_MANY_REDIRECTS: return -310;
    case CURLE_WRITE_ERROR: return -8;
    case CURLE_WEIRD_SERVER_REPLY: return -320;
    default: return -2;
  }
}

struct NetscapeLine {
  CefCookie cookie;
  bool tailmatch = false;
};

// Reads one tab-separated cookie line: domain, tail match, path, secure, expiry, name, value. An
// expiry of 0 marks a session cookie, and a marker before the domain carries the HttpOnly flag.
bool ParseNetscape(const std::string& line, NetscapeLine& out) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, '\t')) f.push_back(part);
  if (f.size() < 6) return false;
  // getline yields no last field when the line ends in a tab, so a cookie with an empty value
  // arrives with six fields.
  if (f.size() == 6) f.push_back("");
  std::string domain = f[0];
  const std::string httpOnlyPrefix = "#HttpOnly_";
  out.cookie.httponly = domain.rfind(httpOnlyPrefix, 0) == 0;
  if (out.cookie.httponly) domain.erase(0, httpOnlyPrefix.size());
  out.tailmatch = f[1] == "TRUE";
  out.cookie.domain = CefString(domain);
  out.cookie.path = CefString(f[2]);
  out.cookie.secure = f[3] == "TRUE";
  long long expires = std::atoll(f[4].c_str());
  out.cookie.has_expires = expires != 0;
  out.cookie.expires = static_cast<std::time_t>(expires);
  out.cookie.name = CefString(f[5]);
  out.cookie.value = CefString(f[6]);
  return true;
}

// The reverse of ParseNetscape. The tail match column is derived from a leading dot in the domain,
// so that dot has to be kept wherever cookies are copied.
std::string ToNetscape(const CefCookie& c) {
  std::string domain = c.domain.ToString();
  bool tail = !domain.empty() && domain[0] == '.';
  std::string path = c.path.empty() ? "/" : c.path.ToString();
  std::ostringstream os;
  os << (c.httponly ? "#HttpOnly_" : "") << domain << '\t' << (tail ? "TRUE" : "FALSE") << '\t' << path << '\t'
     << (c.secure ? "TRUE" : "FALSE") << '\t' << (c.has_expires ? static_cast<long long>(c.expires) : 0LL) << '\t'
     << c.name.ToString() << '\t' << c.value.ToString();
  return os.str();
}

struct UrlParts {
  std::string scheme, host, path;
  bool ok = false;
};

// Scheme and host come back in lower case, so callers can compare them directly. A URL curl cannot
// parse leaves ok false and the host empty, while path is at least "/" in either case.
UrlParts Split(const std::string& url) {
  UrlParts p;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    // The comma keeps the free under the same condition as the copy, so it runs only when curl
    // handed out a string.
    if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) p.scheme = Lower(v), curl_free(v);
    v = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) p.host = Lower(v), curl_free(v);
    v = nullptr;
    if (curl_url_get(u, CURLUPART_PATH, &v, 0) == CURLUE_OK) p.path = v, curl_free(v);
    p.ok = true;
  }
  curl_url_cleanup(u);
  if (p.path.empty()) p.path = "/";
  return p;
}

bool DomainMatches(const std::string& host, const std::string& cookieDomain, bool tailmatch) {
  std::string d = Lower(cookieDomain);
  if (!d.empty() && d[0] == '.') d.erase(0, 1);
  if (host == d) return true;
  return tailmatch && host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
         host[host.size() - d.size() - 1] == '.';
}

// A prefix counts only up to a slash: the cookie path "/a" covers "/a" and "/a/b" but not "/ab",
// where the character after the prefix is "b".
bool PathMatches(const std::string& path, const std::string& cookiePath) {
  if (cookiePath.empty() || cookiePath == "/") return true;
  if (path.rfind(cookiePath, 0) != 0) return false;
  return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

}  // namespace

CookieJar::CookieJar() {
  GlobalInit();
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  // Curl hands this pointer back to Lock and Unlock, so the jar must stay at the same address
  // while the share exists.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// Curl refuses to free a share that a handle still uses, so every transfer with this jar has to be
// finished first.
CookieJar::~CookieJar() { curl_share_cleanup(share_); }

void CookieJar::Lock(CURL*, int data, int, void* self) {
  // Each kind of shared data gets its own mutex, as curl may hold more than one kind at once.
  // Unlock has to compute the same index.
  static_cast<CookieJar*>(self)->locks_[static_cast<unsigned>(data) % 8].lock();
}
void CookieJar::Unlock(CURL*, int data, void* self) {
  static_cast<CookieJar*>(self)->locks_[static_cast<unsigned>(data) % 8].unlock();
}

void CookieJar::Attach(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  // An empty file name reads nothing but switches on the handle's cookie engine, without which it
  // would neither send nor store cookies.
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
}

// Reads through a short-lived handle, because the share has no call to list its cookies. It takes
// no apiMutex_ itself: Set, Delete, Remove and LoadFile call it with that mutex held, and locking
// it again would deadlock.
std::vector<CefCookie> CookieJar::All() {
  std::vector<CefCookie> out;
  CURL* h = curl_easy_init();
  Attach(h);
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
    std::time_t now = std::time(nullptr);
    for (curl_slist* it = list; it; it = it->next) {
      NetscapeLine l;
      if (!ParseNetscape(it->data, l)) continue;
      // Session cookies have no expiry and pass; a cookie that expires this very second is already
      // left out.
      if (l.cookie.has_expires && l.cookie.expires <= now) continue;
      out.push_back(l.cookie);
    }
    curl_slist_free_all(list);
  }
  curl_easy_cleanup(h);
  return out;
}

std::vector<CefCookie> CookieJar::ForUrl(const std::string& url, bool includeHttpOnly) {
  return CookiesForUrl(All(), url, includeHttpOnly);
}

// Filters a given list by the same rules a request follows: domain, path, secure only over https,
// and HttpOnly only when the caller asks. A URL that is neither http nor https gets no cookies.
std::vector<CefCookie> CookiesForUrl(const std::vector<CefCookie>& all, const std::string& url, bool includeHttpOnly) {
  UrlParts u = Split(url);
  std::vector<CefCookie> out;
  if (!u.ok || (u.scheme != "http" && u.scheme != "https")) return out;
  for (const CefCookie& c : all) {
    std::string d = c.domain.ToString();
    bool tail = !d.empty() && d[0] == '.';
    if (!DomainMatches(u.host, d, tail)) continue;
    if (!PathMatches(u.path, c.path.ToString())) continue;
    if (c.secure && u.scheme != "https") continue;
    if (c.httponly && !includeHttpOnly) continue;
    out.push_back(c);
  }
  // Longer paths come first, and the stable sort keeps the list's order among paths of equal
  // length.
  std::stable_sort(out.begin(), out.end(),
                   [](const CefCookie& a, const CefCookie& b) { return a.path.length() > b.path.length(); });
  return out;
}

bool CookieJar::Set(const std::string& url, const CefCookie& cookie) {
  UrlParts u = Split(url);
  // A file URL without a host ends here, since there would be no domain to file the cookie under.
  if (!u.ok || u.host.empty() || cookie.name.empty()) return false;
  CefCookie c = cookie;
  // The host goes in without a leading dot, so such a cookie is for that host alone and not for
  // its subdomains.
  if (c.domain.empty()) c.domain = CefString(u.host);
  if (c.path.empty()) c.path = CefString("/");
  std::lock_guard<std::mutex> lock(apiMutex_);
  std::vector<CefCookie> keep;
  for (const CefCookie& old : All()) {
    // Name, domain and path together identify a cookie. The comparison is exact, so "host.test"
    // and ".host.test" are two different ones.
    if (old.name == c.name && old.domain == c.domain && old.path == c.path) continue;
    keep.push_back(old);
  }
  keep.push_back(c);
  Replace(keep);
  return true;
}

int CookieJar::Delete(const std::string& url, const std::string& name) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  std::vector<CefCookie> all = All(), keep;
  int removed = 0;
  for (const CefCookie& c : all) {
    if (CookieInScope(c, url, name)) {
      ++removed;
    } else {
      keep.push_back(c);
    }
  }
  // The jar is rewritten only when something matched.
  if (removed) Replace(keep);
  return removed;
}

// An empty url stands for every host and an empty name for every name, so with both empty each
// cookie is in scope. Path and the secure flag play no part.
bool CookieInScope(const CefCookie& cookie, const std::string& url, const std::string& name) {
  std::string d = cookie.domain.ToString();
  bool hostOk = url.empty();
  if (!hostOk) {
    UrlParts u = Split(url);
    hostOk = u.ok && DomainMatches(u.host, d, !d.empty() && d[0] == '.');
  }
  return hostOk && (name.empty() || cookie.name.ToString() == name);
}

bool CookieJar::Remove(const CefCookie& cookie) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  std::vector<CefCookie> keep;
  bool found = false;
  for (const CefCookie& c : All()) {
    // Takes out at most one cookie; once found is set, the rest are kept.
    if (!found && c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path) {
      found = true;
      continue;
    }
    keep.push_back(c);
  }
  if (found) Replace(keep);
  return found;
}

void CookieJar::LoadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  std::vector<CefCookie> loaded;
  char line[8192];
  while (std::fgets(line, sizeof line, f)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    NetscapeLine parsed;
    // A line starting with "#" is a comment, except that the HttpOnly marker starts with the same
    // character and must get through.
    if (l.empty() || (l[0] == '#' && l.rfind("#HttpOnly_", 0) != 0)) continue;
    // Session cookies and expired ones in the file are not taken over.
    if (ParseNetscape(l, parsed) && parsed.cookie.has_expires && parsed.cookie.expires > std::time(nullptr))
      loaded.push_back(parsed.cookie);
  }
  std::fclose(f);
  std::lock_guard<std::mutex> lock(apiMutex_);
  std::vector<CefCookie> all = All();
  // The loaded cookies go after the jar's own, so where both have the same cookie the one from the
  // file reaches curl last.
  all.insert(all.end(), loaded.begin(), loaded.end());
  Replace(all);
}

bool CookieJar::SaveFile(const std::string& path) {
  std::vector<CefCookie> keep;
  for (const CefCookie& c : All()) {
    // Session cookies end with the process and are not written.
    if (c.has_expires) keep.push_back(c);
  }
  if (keep.empty()) {
    // With nothing to keep, the old file goes, or its cookies would come back at the next
    // LoadFile.
    std::remove(path.c_str());
    return true;
  }
  std::string text;
  for (const CefCookie& c : keep) text += ToNetscape(c) + "\n";
  // Cookies can carry logins, so only the owner may read the file.
  return files::SaveFile(path, text, 0600);
}

// Empties the store and fills it again, so keep must be the complete list: whatever is absent from
// it is lost. The handle is attached to the share, which makes the change reach every other handle
// of the jar.
void CookieJar::Replace(const std::vector<CefCookie>& keep) {
  CURL* h = curl_easy_init();
  Attach(h);
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
  for (const CefCookie& c : keep) curl_easy_setopt(h, CURLOPT_COOKIELIST, ToNetscape(c).c_str());
  curl_easy_cleanup(h);
}

// Blocks until the transfer ends, so it belongs on a worker thread when the caller must not wait.
// An HTTP error such as 404 is still a success here, with its status and body; error is set only
// when the transfer itself failed, and finalUrl then remains the requested URL.
FetchResult Fetch(const FetchRequest& request, CookieJar& jar, const std::atomic<bool>* cancel) {
  GlobalInit();
  FetchResult r;
  r.finalUrl = request.url;
  std::string scheme = SchemeOf(request.url);
  CURL* h = curl_easy_init();
  Transfer t;
  t.cancel = cancel;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // Narrower than the line above: a file may be requested directly, but no server can redirect a
  // load to one.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  // Keeps curl from using signals for its timeouts, which does not work with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
  // The empty string offers every encoding this curl can undo and has it decode the body before
  // OnBody sees it.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (!request.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_slist* headers = nullptr;
  if (!request.acceptLanguage.empty()) {
    headers = curl_slist_append(headers, ("Accept-Language: " + request.acceptLanguage).c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // Curl calls the progress function only when progress is switched on, and cancelling depends on
  // that call.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  jar.Attach(h);

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    // The string belongs to the handle, so it is copied before the cleanup below.
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) r.finalUrl = effective;
    // Curl reports no response code for a file, so a file that was read counts as 200. Looking at
    // the requested scheme is enough, as redirects cannot lead to a file.
    r.status = scheme == "file" ? 200 : static_cast<int>(status);
    r.body = std::move(t.body);
    r.contentType = t.contentType;
    r.contentDisposition = t.disposition;
  } else {
    r.error = t.tooBig ? -8 : MapError(rc, errbuf);
    r.errorText = ErrorName(r.error);
  }
  // Curl does not copy the header list, so it may be freed only after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return r;
}

// Has a name for each code MapError returns; unknown codes share the name of -2.
std::string ErrorName(int code) {
  switch (code) {
    case -2: return "net::ERR_FAILED";
    case -3: return "net::ERR_ABORTED";
    case -6: return "net::ERR_FILE_NOT_FOUND";
    case -7: return "net::ERR_TIMED_OUT";
    case -8: return "net::ERR_FILE_TOO_BIG";
    case -101: return "net::ERR_CONNECTION_RESET";
    case -102: return "net::ERR_CONNECTION_REFUSED";
    case -105: return "net::ERR_NAME_NOT_RESOLVED";
    case -107: return "net::ERR_SSL_PROTOCOL_ERROR";
    case -200: return "net::ERR_CERT_COMMON_NAME_INVALID";
    case -201: return "net::ERR_CERT_DATE_INVALID";
    case -202: return "net::ERR_CERT_AUTHORITY_INVALID";
    case -300: return "net::ERR_INVALID_URL";
    case -301: return "net::ERR_DISALLOWED_URL_SCHEME";
    case -302: return "net::ERR_UNKNOWN_URL_SCHEME";
    case -310: return "net::ERR_TOO_MANY_REDIRECTS";
    case -320: return "net::ERR_INVALID_RESPONSE";
    case -324: return "net::ERR_EMPTY_RESPONSE";
    default: return "net::ERR_FAILED";
  }
}

// Works on the text alone, so it also handles URLs that curl would refuse: "about:blank" gives
// "about". "/a:b" gives an empty string, because a scheme must begin with a letter.
std::string SchemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string s = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return "";
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  }
  return Lower(s);
}

std::string HostOf(const std::string& url) { return Split(url).host; }

// Only http and https URLs with a host have an origin here; the rest give the text "null".
std::string OriginOf(const std::string& url) {
  std::string out = "null";
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    // A default port is not reported, so https with port 443 and https without a port have equal
    // origins, while 8080 stays in the result.
    curl_url_get(u, CURLUPART_PORT, &port, CURLU_NO_DEFAULT_PORT);
    std::string s = scheme ? Lower(scheme) : "";
    if ((s == "http" || s == "https") && host && *host)
      out = s + "://" + Lower(host) + (port ? std::string(":") + port : "");
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// Setting a second URL on the same handle resolves it against the first: "c.png" on a base path of
// "/a/b.html" gives "/a/c.png". An empty result means that one of the two could not be used.
std::string ResolveUrl(const std::string& base, const std::string& reference) {
  std::string out;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &v, 0) == CURLUE_OK) {
      out = v;
      curl_free(v);
    }
  }
  curl_url_cleanup(u);
  return out;
}

namespace {

std::string StripComments(const std::string& html) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t start = html.find("<!--", pos);
    if (start == std::string::npos) {
      out.append(html, pos, std::string::npos);
      break;
    }
    out.append(html, pos, start - pos);
    // A blank where the comment was: the text around it must not join into
    // a tag ("<ifram<!-- -->e").
    out.push_back(' ');
    size_t end = html.find("-->", start + 4);
    // A comment that is never closed swallows the rest of the page.
    if (end == std::string::npos) break;
    pos = end + 3;
  }
  return out;
}

// Makes a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded further. A reference it
// does not know keeps its "&", and the characters after it are copied as plain text.
std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    // Only the next ten characters can end a reference: looking further
    // would make a page full of '&' quadratic.
    size_t semi = std::string::npos;
    for (size_t k = i + 1; k < s.size() && k <= i + 10; ++k) {
      if (s[k] == ';') {
        semi = k;
        break;
      }
    }
    if (semi == std::string::npos) {
      out.push_back('&');
      continue;
    }
    std::string e = s.substr(i + 1, semi - i - 1);
    std::string rep;
    if (e == "amp") rep = "&";
    else if (e == "lt") rep = "<";
    else if (e == "gt") rep = ">";
    else if (e == "quot") rep = "\"";
    else if (e == "apos" || e == "#39") rep = "'";
    else if (e == "nbsp") rep = " ";
    else if (e.size() > 1 && e[0] == '#') {
      long cp = (e[1] == 'x' || e[1] == 'X') ? std::strtol(e.c_str() + 2, nullptr, 16) : std::strtol(e.c_str() + 1, nullptr, 10);
      // A number that is zero, unreadable or above the Unicode range leaves rep empty and is
      // treated as an unknown reference.
      if (cp > 0 && cp <= 0x10FFFF) rep = CefString(std::wstring(1, static_cast<wchar_t>(cp))).ToString();
    }
    if (rep.empty()) {
      out.push_back('&');
      continue;
    }
    out += rep;
    i = semi;
  }
  return out;
}

// Value of attribute name inside one tag's text (after the tag name).
bool Attribute(const std::string& tag, const std::string& name, std::string& value) {
  // Lowering works byte by byte and keeps the length, so a position found in low is also right in
  // tag, from which the value is cut with its case intact.
  std::string low = Lower(tag);
  size_t pos = 0;
  while ((pos = low.find(name, pos)) != std::string::npos) {
    // The name must follow a blank or a slash, so a search for "src" does not stop at "data-src".
    bool boundary = pos > 0 && (std::isspace(static_cast<unsigned char>(low[pos - 1])) || low[pos - 1] == '/');
    size_t p = pos + name.size();
    while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) ++p;
    if (!boundary || p >= low.size() || low[p] != '=') {
      pos += name.size();
      continue;
    }
    ++p;
    while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) ++p;
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
      char q = tag[p];
      size_t end = tag.find(q, p + 1);
      if (end == std::string::npos) return false;
      // Decoded only after the closing quote was found, so a "&quot;" inside the value does not
      // end it.
      value = DecodeEntities(tag.substr(p + 1, end - p - 1));
    } else {
      size_t end = p;
      while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
      value = DecodeEntities(tag.substr(p, end - p));
    }
    return true;
  }
  return false;
}

}  // namespace

// Uses the first title element. Without a complete one it returns false and leaves title alone; an
// empty element gives true and an empty title.
bool ExtractTitle(const std::string& html, std::string& title) {
  std::string doc = StripComments(html);
  std::string low = Lower(doc);
  size_t open = low.find("<title");
  if (open == std::string::npos) return false;
  size_t gt = low.find('>', open);
  if (gt == std::string::npos) return false;
  size_t close = low.find("</title", gt);
  if (close == std::string::npos) return false;
  std::string text = DecodeEntities(doc.substr(gt + 1, close - gt - 1));
  // Collapse blanks like a browser's title.
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // Blanks are only remembered here and written before the next character, so leading and
      // trailing ones vanish: "  a   b " becomes "a b".
      blank = !out.empty();
    } else {
      if (blank) out.push_back(' ');
      blank = false;
      out.push_back(c);
    }
  }
  title = out;
  return true;
}

// Lists the frames in page order. One without src or name is listed too, with that field empty,
// and a tag cut off before its ">" ends the search.
std::vector<IframeRef> ExtractIframes(const std::string& html) {
  std::vector<IframeRef> out;
  std::string doc = StripComments(html);
  std::string low = Lower(doc);
  size_t pos = 0;
  while ((pos = low.find("<iframe", pos)) != std::string::npos) {
    size_t gt = low.find('>', pos);
    if (gt == std::string::npos) break;
    // Skips the seven characters of "<iframe", so the text begins with the blank that Attribute
    // needs before a name.
    std::string tag = doc.substr(pos + 7, gt - pos - 7);
    IframeRef ref;
    Attribute(tag, "src", ref.src);
    Attribute(tag, "name", ref.name);
    out.push_back(ref);
    pos = gt;
  }
  return out;
}

// fileName is written only when the header carries a name that Attribute can find, so the caller's
// value stands otherwise.
bool IsAttachment(const std::string& contentDisposition, std::string& fileName) {
  std::string low = Lower(contentDisposition);
  if (low.rfind("attachment", 0) != 0) return false;
  std::string name;
  if (Attribute(" " + contentDisposition, "filename", name)) {
    size_t slash = name.find_last_of("/\\");
    // Directories are cut off at either kind of slash, so "a/b\c.txt" leaves "c.txt".
    if (slash != std::string::npos) name = name.substr(slash + 1);
    fileName = name;
  }
  return true;
}

}  // namespace cef_engine
