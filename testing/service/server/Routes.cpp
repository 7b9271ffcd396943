/*
 * Answers the test service's plain HTTP requests: echo, files, chosen statuses and headers,
 * uploads and request counts. The router picks a handler by path prefix, the handler fills a
 * Reply, and the router then applies the timing arguments and shows the result to an observer. A
 * reply describes what to send, including its delays and any generated length; nothing here sends
 * it. The upload route and the log receiver share the multipart parser.
 */
#include "Routes.h"

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace service {

namespace {

// The lambda takes an unsigned char because tolower is undefined for negative values, which bytes
// above 0x7F can be as plain char.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Takes root over and frees it together with the printed text; a failed print gives an empty
// string.
std::string PrintJson(cJSON* root) {
  char* text = cJSON_PrintUnformatted(root);
  std::string out = text ? text : "";
  cJSON_free(text);
  cJSON_Delete(root);
  return out;
}

Reply JsonReply(std::string json, int status = 200) {
  Reply reply;
  reply.status = status;
  reply.contentType = "application/json";
  reply.body = std::move(json);
  return reply;
}

Reply TextReply(int status, std::string text) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(text);
  return reply;
}

// Formats as UTC: 1735689600 becomes "Wed, 01 Jan 2025 00:00:00 GMT", 29 characters, well within
// the buffer.
std::string HttpDate(std::time_t t) {
  char buf[64];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The text after the seconds, normally " GMT", is not looked at. timegm reads the fields as UTC;
// mktime would shift them by the local time zone. On false out is not touched.
bool ParseHttpDate(const std::string& text, std::time_t& out) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (!end) return false;
  out = timegm(&tm);
  return true;
}

// 304 when the request's If-Modified-Since is not older than the file.
bool NotModified(const Request& request, std::time_t lastModified) {
  std::string since = request.Header("if-modified-since");
  std::time_t t = 0;
  // A date that does not parse counts as no date, so the client gets the whole file. An equal time
  // counts as not modified: HTTP dates have whole seconds, and a client sends back the very time
  // it was given.
  return !since.empty() && ParseHttpDate(since, t) && t >= lastModified;
}

// Sets the headers and the 200 or 304 but no body. Callers add content only while the status is
// still 200. The header name carries its colon, as do the other names put in reply.headers.
Reply FileReply(const Request& request, std::time_t lastModified) {
  Reply reply;
  reply.contentType = "application/octet-stream";
  reply.headers.emplace_back("Last-Modified:", HttpDate(lastModified));
  if (NotModified(request, lastModified)) reply.status = 304;
  return reply;
}

// The fixed modification time of every generated file.
constexpr std::time_t kGeneratedTime = 1735689600;  // 2025-01-01 00:00:00 UTC

// Finds key="value" in a header line. In form-data; name="file"; filename="a.txt" the key "name"
// gives file: the match inside "filename" has an 'e' before it and is passed over. A missing key
// or closing quote gives an empty string.
std::string DispositionParam(const std::string& header, const std::string& key) {
  std::string needle = key + "=\"";
  size_t pos = 0;
  while ((pos = header.find(needle, pos)) != std::string::npos) {
    // Do not take "filename=" for "name=".
    if (pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ';') {
      size_t start = pos + needle.size();
      size_t end = header.find('"', start);
      if (end == std::string::npos) return "";
      return header.substr(start, end - start);
    }
    pos += needle.size();
  }
  return "";
}

}  // namespace

// Splits a form body into its parts and appends them to parts. True needs the closing delimiter;
// on false the parts read so far stay in the list, so a caller that cares must drop them.
bool ParseMultipart(const std::string& contentType, const std::string& body, std::vector<Part>& parts) {
  size_t b = contentType.find("boundary=");
  if (b == std::string::npos) return false;
  // 9 is the length of "boundary=". Further parameters after a semicolon and surrounding quotes
  // are then cut off.
  std::string boundary = contentType.substr(b + 9);
  if (size_t semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string delimiter = "--" + boundary;
  // Text before the first delimiter is skipped.
  size_t pos = body.find(delimiter);
  if (pos == std::string::npos) return false;
  while (true) {
    // At the top of the loop pos stands on a delimiter that was found, so after this step it is at
    // most the body's size. compare then sees a short or empty rest and reports a difference
    // instead of throwing.
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) return true;  // closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) return false;
    pos += 2;
    size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) return false;
    Part part;
    std::istringstream head(body.substr(pos, headEnd - pos));
    std::string line;
    while (std::getline(head, line)) {
      // getline splits at the newline and leaves the carriage return on the line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The lower-case copy serves to recognise the header; values are cut from the original line,
      // so names and file names keep their case.
      std::string lower = Lower(line);
      if (lower.rfind("content-disposition:", 0) == 0) {
        part.name = DispositionParam(line, "name");
        part.filename = DispositionParam(line, "filename");
      } else if (lower.rfind("content-type:", 0) == 0) {
        // 13 is the length of "content-type:". If nothing but spaces follows, the search gives
        // npos and the erase empties the value.
        part.contentType = line.substr(13);
        part.contentType.erase(0, part.contentType.find_first_not_of(' '));
      }
    }
    size_t contentStart = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter. With boundary X, content "abc"
    // followed by a line break and --X has size 3, and line breaks inside the content are kept.
    size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) return false;
    part.content = body.substr(contentStart, next - contentStart);
    parts.push_back(std::move(part));
    // Skips that line break, so pos is on the delimiter again as the loop expects.
    pos = next + 2;
  }
}

namespace {

// The size is the full byte count, while the content passes as a C string and ends at the first
// zero byte. For binary parts the size is what tells.
std::string PartsJson(const std::vector<Part>& parts, bool ok) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddBoolToObject(root, "ok", ok);
  cJSON* array = cJSON_AddArrayToObject(root, "parts");
  for (const Part& part : parts) {
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "name", part.name.c_str());
    cJSON_AddStringToObject(item, "filename", part.filename.c_str());
    cJSON_AddStringToObject(item, "contentType", part.contentType.c_str());
    cJSON_AddNumberToObject(item, "size", double(part.content.size()));
    cJSON_AddStringToObject(item, "content", part.content.c_str());
    cJSON_AddItemToArray(array, item);
  }
  return PrintJson(root);
}

// Rejects "..", absolute and empty names under /files/.
bool SafeRelativePath(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  // Compares whole path components, so "a/../b" is refused but a name like "a..b" passes.
  for (const auto& part : std::filesystem::path(rel)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

// The comparison is exact: both the stored names and the name asked for must be in lower case. The
// first match wins, and a missing header looks the same as an empty one.
std::string Request::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return "";
}

// An argument that is present but empty gives the empty text, not the fallback; ArgNumber treats
// that case as missing.
std::string Request::Arg(const std::string& name, const std::string& fallback) const {
  auto it = query.find(name);
  return it == query.end() ? fallback : it->second;
}

long long Request::ArgNumber(const std::string& name, long long fallback) const {
  auto it = query.find(name);
  if (it == query.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  long long value = std::strtoll(it->second.c_str(), &end, 10);
  // The whole text must be a number: "12x" gives the fallback, not 12.
  return (end && *end == 0) ? value : fallback;
}

void Router::Add(const std::string& prefix, Handler handler) { routes_.emplace_back(prefix, std::move(handler)); }

// The longest matching prefix wins, and among equal ones the first added. A prefix need not end at
// a slash, so "/upload" also gets "/upload/last".
Reply Router::Handle(const Request& request) const {
  const Handler* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [prefix, handler] : routes_) {
    if (request.path.rfind(prefix, 0) == 0 && (best == nullptr || prefix.size() > bestLength)) {
      best = &handler;
      bestLength = prefix.size();
    }
  }
  Reply reply = best ? (*best)(request) : TextReply(404, "not found");
  // Done for the 404 too, and before the observer runs, so the observer sees the timing the reply
  // will have.
  ApplyTimingArgs(request, reply);
  if (observer_) observer_(request, reply);
  return reply;
}

// Lets a request slow its own reply. The delay can raise a route's own delay but not shorten it;
// the other values replace the route's. The chunk size is held to 1 up to 65536, so chunk=0 gives
// 1 and a sender always moves forward.
void ApplyTimingArgs(const Request& request, Reply& reply) {
  reply.delayMs = std::max<long long>(reply.delayMs, request.ArgNumber("delay_ms", 0));
  reply.chunkBytes = std::clamp<long long>(request.ArgNumber("chunk", reply.chunkBytes), 1, 64 * 1024);
  reply.chunkDelayMs = request.ArgNumber("chunk_delay_ms", reply.chunkDelayMs);
  reply.stallAfter = request.ArgNumber("stall_after", reply.stallAfter);
}

// Each Begin needs one End with the same key. maxActive is the high mark: two Begins, one End and
// a Begin leave active and maxActive at 2 and hits at 3.
void RequestStats::Begin(const std::string& key) {
  Entry& e = entries_[key];
  ++e.hits;
  ++e.active;
  e.maxActive = std::max(e.maxActive, e.active);
}

void RequestStats::End(const std::string& key) {
  auto it = entries_.find(key);
  // An unknown key or a surplus End is ignored, so active does not drop below zero.
  if (it != entries_.end() && it->second.active > 0) --it->second.active;
}

std::string RequestStats::Json(const std::string& key) const {
  // A key not seen before reports zeros, and asking does not create an entry for it.
  Entry e;
  if (auto it = entries_.find(key); it != entries_.end()) e = it->second;
  cJSON* root = cJSON_CreateObject();
  cJSON_AddNumberToObject(root, "hits", double(e.hits));
  cJSON_AddNumberToObject(root, "active", double(e.active));
  cJSON_AddNumberToObject(root, "maxActive", double(e.maxActive));
  return PrintJson(root);
}

// The stats are captured by reference and must outlive the router. The files route copies the
// options, so later changes to them have no effect there.
void AddStandardRoutes(Router& router, RequestStats& stats, const ServiceOptions& options) {
  // Method, path, query, headers and body of the request, as JSON.
  router.Add("/echo", [](const Request& request) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "method", request.method.c_str());
    cJSON_AddStringToObject(root, "path", request.path.c_str());
    cJSON_AddStringToObject(root, "scheme", request.https ? "https" : "http");
    cJSON* query = cJSON_AddObjectToObject(root, "query");
    for (const auto& [name, value] : request.query) cJSON_AddStringToObject(query, name.c_str(), value.c_str());
    cJSON* headers = cJSON_AddObjectToObject(root, "headers");
    for (const auto& [name, value] : request.headers) cJSON_AddStringToObject(headers, name.c_str(), value.c_str());
    cJSON_AddStringToObject(root, "body", request.body.c_str());
    cJSON_AddNumberToObject(root, "bodyLength", double(request.body.size()));
    return JsonReply(PrintJson(root));
  });

  // /gen/<bytes>: a generated file with a fixed modification time.
  router.Add("/gen/", [](const Request& request) {
    char* end = nullptr;
    // 5 is the length of "/gen/". With no digits at all the size is 0, which is a valid empty
    // file.
    long long size = std::strtoll(request.path.c_str() + 5, &end, 10);
    if (!end || *end != 0 || size < 0) return TextReply(400, "bad size");
    Reply reply = FileReply(request, kGeneratedTime);
    // Just the length is set, so a large size costs no memory here.
    if (reply.status == 200) reply.generatedBytes = size;
    return reply;
  });

  // /files/<relative path> from the files folder.
  router.Add("/files/", [options](const Request& request) {
    // 7 is the length of "/files/". What is left must be a plain relative name before it is joined
    // to the folder.
    std::string rel = request.path.substr(7);
    if (options.filesDir.empty() || !SafeRelativePath(rel)) return TextReply(404, "not found");
    std::filesystem::path path = std::filesystem::path(options.filesDir) / rel;
    std::error_code ec;
    // The overload with an error code is used so that an unreadable path gives a 404 and not an
    // exception.
    if (!std::filesystem::is_regular_file(path, ec)) return TextReply(404, "not found");
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return TextReply(404, "not found");
    Reply reply = FileReply(request, st.st_mtime);
    // Pages and their scripts are typed so a browser shows and runs them.
    std::string ext = path.extension().string();
    if (ext == ".html" || ext == ".htm") reply.contentType = "text/html; charset=utf-8";
    if (ext == ".js") reply.contentType = "text/javascript";
    // A 304 carries no body, so the file is not read for it.
    if (reply.status == 200) {
      std::ifstream in(path, std::ios::binary);
      reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return reply;
  });

  // /status/<code>[?body=text]
  router.Add("/status/", [](const Request& request) {
    // 8 is the length of "/status/". Text without leading digits reads as 0 and falls under the
    // range check.
    int code = std::atoi(request.path.c_str() + 8);
    if (code < 100 || code > 599) return TextReply(400, "bad status");
    return TextReply(code, request.Arg("body", "status " + std::to_string(code)));
  });

  // /redirect?to=<absolute URL>[&code=302]
  router.Add("/redirect", [](const Request& request) {
    Reply reply = TextReply(int(request.ArgNumber("code", 302)), "moved");
    reply.headers.emplace_back("Location:", request.Arg("to", "/echo"));
    return reply;
  });

  router.Add("/empty", [](const Request&) { return TextReply(200, ""); });

  // /headers?set1=<header line>&set2=...[&body=text]: 200 with those
  // headers, in order (a Content-Type line types the body), so a test can
  // have any cookie or download answer. At most 16; a line with a control
  // character or without a name is refused.
  router.Add("/headers", [](const Request& request) {
    Reply reply = TextReply(200, request.Arg("body", ""));
    for (int i = 1; i <= 16; ++i) {
      auto it = request.query.find("set" + std::to_string(i));
      // The first missing number ends the list: with set1 and set3 but no set2, only set1 is used.
      if (it == request.query.end()) break;
      const std::string& line = it->second;
      size_t colon = line.find(':');
      bool bad = colon == 0 || colon == std::string::npos;
      for (char c : line) bad = bad || static_cast<unsigned char>(c) < 0x20;
      // Runs up to the colon; a line without one is already bad, so the npos bound is never
      // walked. Names may hold letters, digits and '-'.
      for (size_t i = 0; i < colon && !bad; ++i) bad = !std::isalnum(static_cast<unsigned char>(line[i])) && line[i] != '-';
      if (bad) return TextReply(400, "bad header line");
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (Lower(name) == "content-type") {
        reply.contentType = value;
      } else {
        reply.headers.emplace_back(name + ":", value);
      }
    }
    return reply;
  });

  // The multipart receiver keeps the parts of the last upload.
  auto lastUpload = std::make_shared<std::string>(PartsJson({}, false));
  // The handler shares the stored text, which starts as ok false with no parts so that
  // /upload/last has an answer before the first upload. A form that fails to parse replaces it as
  // well.
  router.Add("/upload", [lastUpload](const Request& request) {
    if (request.path == "/upload/last") return JsonReply(*lastUpload);
    if (request.method != "POST") return TextReply(405, "POST only");
    std::vector<Part> parts;
    bool ok = ParseMultipart(request.Header("content-type"), request.body, parts);
    *lastUpload = PartsJson(parts, ok);
    return JsonReply(*lastUpload, ok ? 200 : 400);
  });

  // /stats?key=K: hits and concurrency of the requests that carried key=K.
  router.Add("/stats", [&stats](const Request& request) { return JsonReply(stats.Json(request.Arg("key"))); });
}

}  // namespace service
