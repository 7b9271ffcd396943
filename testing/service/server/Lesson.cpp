/*
 * Loads a lesson from JSON and plays its replies to web API requests. Parse builds the tree
 * through LoadTree, which lays a lesson over the one it extends, and checks the basic fields.
 * Resolve then replaces the placeholders in that tree and turns "replies" into the per-path lists
 * that Answer uses, so until Resolve has run each path gets a 404. AddLessonRoutes connects Answer
 * to the router and writes each observed request to the record. The Lesson object owns the cJSON
 * tree, and pointers from Section are valid only until the next successful Parse.
 */
#include "Lesson.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Record.h"

namespace service {

namespace {

constexpr const char* kWebApiPrefix = "/wx-live/";

std::string PrintCompact(const cJSON* item) {
  char* text = cJSON_PrintUnformatted(item);
  std::string out = text ? text : "";
  cJSON_free(text);
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Splits at semicolons and drops blanks and empty items: "a=1; b=2;" gives "a=1" and "b=2".
std::vector<std::string> CookieItems(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    item = Trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Replaces ${NAME} in text; false (with the name) for a name it does not know.
bool ReplacePlaceholders(std::string& text, const std::map<std::string, std::string>& values, std::string& unknown) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t start = text.find("${", pos);
    if (start == std::string::npos) break;
    // An opening "${" without a closing brace is no placeholder; it and the rest of the text stay
    // as they are.
    size_t end = text.find('}', start + 2);
    if (end == std::string::npos) break;
    const std::string name = text.substr(start + 2, end - start - 2);
    auto it = values.find(name);
    if (it == values.end()) {
      unknown = "${" + name + "}";
      return false;
    }
    out.append(text, pos, start - pos);
    out += it->second;
    // The search goes on behind the placeholder in the original text, so inserted values are not
    // searched for placeholders themselves. In "a${LESSON}b" the name is found at 1 to 9, and pos
    // becomes 10, at the "b".
    pos = end + 1;
  }
  // pos moves only after a replacement, so 0 means there was none and text is already right.
  if (pos == 0) return true;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
  return true;
}

// Walks the siblings in a loop and the children by recursion, changing the tree in place. It stops
// at the first unknown name, and what was replaced before that stays replaced.
bool ResolveTree(cJSON* item, const std::map<std::string, std::string>& values, std::string& unknown) {
  for (; item; item = item->next) {
    // A key marked constant is not owned by the tree and must not be freed, so it is skipped.
    if (item->string && !(item->type & cJSON_StringIsConst)) {
      std::string key = item->string;
      if (key.find("${") != std::string::npos) {
        if (!ReplacePlaceholders(key, values, unknown)) return false;
        cJSON_free(item->string);
        // The tree frees its keys with cJSON's own allocator, so the new key has to come from
        // there too, with room for the terminating zero.
        item->string = static_cast<char*>(cJSON_malloc(key.size() + 1));
        std::memcpy(item->string, key.c_str(), key.size() + 1);
      }
    }
    if (cJSON_IsString(item) && item->valuestring && std::strstr(item->valuestring, "${")) {
      std::string value = item->valuestring;
      if (!ReplacePlaceholders(value, values, unknown)) return false;
      cJSON_SetValuestring(item, value.c_str());
    }
    if (item->child && !ResolveTree(item->child, values, unknown)) return false;
  }
  return true;
}

// A whole number of a reply entry, or fallback when the key is absent.
bool ReadCount(const cJSON* entry, const char* key, long long min, long long max, long long fallback,
               long long& out, std::string& error) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(entry, key);
  if (!item) {
    out = fallback;
    return true;
  }
  // The range is checked before the conversion below, because converting a double that does not
  // fit into long long is undefined. A fraction such as 1.5 fails the floor comparison.
  if (!cJSON_IsNumber(item) || std::floor(item->valuedouble) != item->valuedouble || item->valuedouble < double(min) ||
      item->valuedouble > double(max)) {
    error = std::string("\"") + key + "\" must be a whole number from " + std::to_string(min) + " to " +
            std::to_string(max);
    return false;
  }
  out = static_cast<long long>(item->valuedouble);
  return true;
}

bool ReadEntry(const cJSON* entry, LessonReply& reply, std::string& error) {
  if (!cJSON_IsObject(entry)) {
    error = "an answer must be an object";
    return false;
  }
  // ReadCount fills a long long while the reply holds an int; the limit of 599 makes the later
  // cast lossless.
  long long status = 200;
  if (!ReadCount(entry, "status", 100, 599, 200, status, error) ||
      !ReadCount(entry, "delayMs", 0, 600000, 0, reply.delayMs, error) ||
      !ReadCount(entry, "stallAfterBytes", 0, 1LL << 40, -1, reply.stallAfterBytes, error) ||
      !ReadCount(entry, "times", 1, 1LL << 40, 1, reply.times, error)) {
    return false;
  }
  reply.status = static_cast<int>(status);
  const cJSON* body = cJSON_GetObjectItemCaseSensitive(entry, "body");
  // A string is sent without quotes or escapes, while any other JSON value is printed: {"a": 1} is
  // sent as {"a":1}, and a null body as the text null.
  if (!body) reply.body.clear();
  else if (cJSON_IsString(body)) reply.body = body->valuestring ? body->valuestring : "";
  else reply.body = PrintCompact(body);
  return true;
}

// The file given first has depth 0, so it can have up to eight lessons beneath it. The limit also
// ends a chain that loops back to itself.
constexpr int kMaxExtendsDepth = 8;

std::string ReadWholeFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = bool(in);
  return ok ? std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) : std::string();
}

cJSON* ParseObject(const std::string& text, std::string& error) {
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  if (!root) {
    const char* at = cJSON_GetErrorPtr();
    // The error pointer is global to cJSON, so it is used only when it lies inside this text;
    // otherwise the message says byte 0.
    size_t offset = (at && at >= text.data() && at <= text.data() + text.size()) ? size_t(at - text.data()) : 0;
    error = "not JSON (near byte " + std::to_string(offset) + ")";
    return nullptr;
  }
  if (!cJSON_IsObject(root)) {
    cJSON_Delete(root);
    error = "the lesson must be a JSON object";
    return nullptr;
  }
  return root;
}

// A base's teacher script stays relative to the base's own folder.
void AnchorBaseFiles(cJSON* base, const std::filesystem::path& baseFolder) {
  // cJSON lookups accept null, so a lesson without a teacher section simply ends at the next
  // check.
  cJSON* teacher = cJSON_GetObjectItemCaseSensitive(base, "teacher");
  cJSON* script = cJSON_GetObjectItemCaseSensitive(teacher, "script");
  if (!cJSON_IsString(script) || !script->valuestring || !*script->valuestring) return;
  const std::filesystem::path file(script->valuestring);
  // Once laid over another lesson, the path would be read relative to that lesson's folder, so the
  // base's folder is put in front now.
  if (!file.is_absolute()) cJSON_SetValuestring(script, (baseFolder / file).string().c_str());
}

// Lays lesson over base, which it takes over: a top-level key replaces the
// base's, "replies" replace the base's path by path, null removes either.
cJSON* Overlay(cJSON* base, cJSON* lesson) {
  // Items are duplicated into base, so lesson stays whole and its owner still has to delete it.
  // "extends" is skipped and so does not appear in the result.
  for (cJSON* item = lesson->child; item; item = item->next) {
    if (!item->string || std::strcmp(item->string, "extends") == 0) continue;
    cJSON* mine = cJSON_GetObjectItemCaseSensitive(base, item->string);
    // Merging by path needs an object on both sides; otherwise "replies" is replaced or removed as
    // a whole like other keys. If the base has /a and /b and the lesson gives /b and /c, the
    // result has /a from the base and /b and /c from the lesson.
    if (std::strcmp(item->string, "replies") == 0 && cJSON_IsObject(item) && cJSON_IsObject(mine)) {
      for (cJSON* path = item->child; path; path = path->next) {
        cJSON_DeleteItemFromObjectCaseSensitive(mine, path->string);
        if (!cJSON_IsNull(path)) cJSON_AddItemToObject(mine, path->string, cJSON_Duplicate(path, true));
      }
      continue;
    }
    cJSON_DeleteItemFromObjectCaseSensitive(base, item->string);
    if (!cJSON_IsNull(item)) cJSON_AddItemToObject(base, item->string, cJSON_Duplicate(item, true));
  }
  return base;
}

// The lesson's tree with its "extends" chain laid out; null with a message.
cJSON* LoadTree(const std::string& text, const std::filesystem::path& folder, int depth, std::string& error) {
  cJSON* root = ParseObject(text, error);
  if (!root) return nullptr;
  const cJSON* extends = cJSON_GetObjectItemCaseSensitive(root, "extends");
  if (!extends) return root;
  if (!cJSON_IsString(extends) || !extends->valuestring || !*extends->valuestring) {
    cJSON_Delete(root);
    error = "\"extends\" must name a lesson file";
    return nullptr;
  }
  if (depth >= kMaxExtendsDepth) {
    cJSON_Delete(root);
    error = "\"extends\" goes more than " + std::to_string(kMaxExtendsDepth) + " lessons deep (a loop?)";
    return nullptr;
  }
  std::filesystem::path basePath(extends->valuestring);
  // A relative name is looked up from the folder of the file that contains it, which is why each
  // level passes on its own parent path.
  if (basePath.is_relative()) basePath = folder / basePath;
  bool readable = false;
  const std::string baseText = ReadWholeFile(basePath.string(), readable);
  cJSON* base = readable ? LoadTree(baseText, basePath.parent_path(), depth + 1, error) : nullptr;
  if (!base) {
    if (!readable) error = "cannot read it";
    // Each level adds its file name in front, so an error deep in the chain shows the whole way to
    // it.
    error = "the lesson it extends, " + basePath.string() + ": " + error;
    cJSON_Delete(root);
    return nullptr;
  }
  // Has to come before Overlay: afterwards a script named by the lesson itself could not be told
  // from the base's and would be moved to the wrong folder.
  AnchorBaseFiles(base, basePath.parent_path());
  Overlay(base, root);
  cJSON_Delete(root);
  return base;
}

}  // namespace

LessonEndpoints EndpointsOfListeners(int httpPort, int httpsPort) {
  LessonEndpoints e;
  e.wsUrl = "ws://127.0.0.1:" + std::to_string(httpPort);
  e.wssUrl = "wss://localhost:" + std::to_string(httpsPort);
  e.https = "https://localhost:" + std::to_string(httpsPort);
  return e;
}

// Items are compared whole and their order does not matter: "b=2; a=1; c=3" has "a=1; b=2", but
// "a=12" does not have "a=1". An empty wanted text is met by any header.
bool CookieHeaderHas(const std::string& header, const std::string& wanted) {
  const std::vector<std::string> have = CookieItems(header);
  for (const std::string& item : CookieItems(wanted)) {
    bool found = false;
    for (const std::string& h : have) found = found || h == item;
    if (!found) return false;
  }
  return true;
}

Lesson::Lesson() = default;

Lesson::~Lesson() { cJSON_Delete(root_); }

bool Lesson::Load(const std::string& path, std::string& error) {
  bool readable = false;
  const std::string text = ReadWholeFile(path, readable);
  if (!readable) {
    error = "cannot read the lesson " + path;
    return false;
  }
  if (!Parse(text, std::filesystem::path(path).parent_path().string(), error)) {
    error = "lesson " + path + ": " + error;
    return false;
  }
  return true;
}

// Works on a local tree until every check has passed, so a failure leaves the lesson loaded before
// untouched.
bool Lesson::Parse(const std::string& text, const std::string& folder, std::string& error) {
  cJSON* root = LoadTree(text, folder, 0, error);
  if (!root) return false;
  const cJSON* id = cJSON_GetObjectItemCaseSensitive(root, "lessonId");
  const cJSON* cookie = cJSON_GetObjectItemCaseSensitive(root, "cookie");
  const cJSON* replies = cJSON_GetObjectItemCaseSensitive(root, "replies");
  std::string lessonId;
  if (cJSON_IsString(id)) {
    lessonId = id->valuestring;
  } else if (cJSON_IsNumber(id)) {
    // Only a whole number the programs can carry (a 32-bit lesson id) is an
    // id; anything else would not even convert.
    const double value = id->valuedouble;
    // The range test stands first so that the cast after it gets only values that fit. Writing it
    // as a negation also rejects a NaN, for which every comparison is false.
    if (!(value >= 0 && value <= 2147483647.0) || value != static_cast<double>(static_cast<long long>(value))) {
      cJSON_Delete(root);
      error = "a numeric \"lessonId\" must be a whole number from 0 to 2147483647";
      return false;
    }
    lessonId = std::to_string(static_cast<long long>(value));
  }
  if (lessonId.empty() || (cookie && !cJSON_IsString(cookie)) || (replies && !cJSON_IsObject(replies))) {
    cJSON_Delete(root);
    error = "needs a \"lessonId\", a text \"cookie\" (or none) and a \"replies\" object (or none)";
    return false;
  }
  // From here nothing can fail. The replies of the former lesson are cleared, and the new ones are
  // there only after Resolve.
  cJSON_Delete(root_);
  root_ = root;
  folder_ = folder;
  lessonId_ = lessonId;
  cookie_ = cookie ? cookie->valuestring : "";
  replies_.clear();
  answered_.clear();
  return true;
}

bool Lesson::Resolve(const LessonEndpoints& endpoints, std::string& error) {
  if (!root_) {
    error = "no lesson loaded";
    return false;
  }
  const std::map<std::string, std::string> values = {
      {"WS_URL", endpoints.wsUrl}, {"WSS_URL", endpoints.wssUrl}, {"HTTPS", endpoints.https}, {"LESSON", lessonId_}};
  std::string unknown;
  if (!ResolveTree(root_->child, values, unknown)) {
    error = "unknown placeholder " + unknown;
    return false;
  }
  // Parse stored the cookie as written in the file; it is read again because its placeholders are
  // filled only now.
  const cJSON* cookie = cJSON_GetObjectItemCaseSensitive(root_, "cookie");
  cookie_ = cJSON_IsString(cookie) ? cookie->valuestring : "";
  return _ReadReplies(error);
}

// Starts each path's count again along with the lists. A malformed entry ends the reading, and the
// paths read before it stay in replies_.
bool Lesson::_ReadReplies(std::string& error) {
  replies_.clear();
  answered_.clear();
  const cJSON* replies = cJSON_GetObjectItemCaseSensitive(root_, "replies");
  const cJSON* path = replies ? replies->child : nullptr;
  for (; path; path = path->next) {
    std::vector<LessonReply> entries;
    std::string why;
    if (cJSON_IsArray(path)) {
      for (const cJSON* e = path->child; e; e = e->next) {
        LessonReply reply;
        if (!ReadEntry(e, reply, why)) break;
        entries.push_back(reply);
      }
      // Answer takes an entry from the list without checking for an empty one, so a path without
      // entries has to be refused here.
      if (why.empty() && entries.empty()) why = "an empty list of answers";
    } else {
      LessonReply reply;
      if (ReadEntry(path, reply, why)) entries.push_back(reply);
    }
    if (!why.empty()) {
      error = std::string("reply of ") + path->string + ": " + why;
      return false;
    }
    replies_[path->string] = std::move(entries);
  }
  return true;
}

const cJSON* Lesson::Section(const char* name) const {
  return root_ ? cJSON_GetObjectItemCaseSensitive(root_, name) : nullptr;
}

std::string Lesson::Text() const { return root_ ? PrintCompact(root_) : "null"; }

std::string Lesson::SectionText(const char* name) const {
  const cJSON* section = Section(name);
  return section ? PrintCompact(section) : "null";
}

// An absolute path is returned as it is; so is a relative one when the lesson has no folder, as
// with a bare file name given to Load.
std::string Lesson::PathOf(const std::string& relative) const {
  std::filesystem::path p(relative);
  if (p.is_absolute() || folder_.empty()) return p.string();
  return (std::filesystem::path(folder_) / p).string();
}

Reply Lesson::Answer(const Request& request) {
  Reply reply;
  reply.contentType = "application/json";
  // Checked before the path is looked up, so a request without the cookie gets 401 even for an
  // unknown path, and neither a 401 nor a 404 uses up an answer.
  if (!cookie_.empty() && !CookieHeaderHas(request.Header("cookie"), cookie_)) {
    reply.status = 401;
    reply.body = "{\"error\":\"the lesson's cookie is missing\"}";
    return reply;
  }
  auto it = replies_.find(request.path);
  if (it == replies_.end()) {
    reply.status = 404;
    reply.body = "{\"error\":\"the lesson has no reply for this path\"}";
    return reply;
  }
  // The entry for this answer: each one answers its times, the last for good.
  long long n = answered_[request.path]++;
  const std::vector<LessonReply>& entries = it->second;
  size_t i = 0;
  // Takes each used-up entry's times off the count. With times 2 and 1, requests 0 and 1 get the
  // first entry; request 2 leaves n at 0 and gets the second, as do all later ones, since the loop
  // stops at the last entry.
  while (i + 1 < entries.size() && n >= entries[i].times) {
    n -= entries[i].times;
    ++i;
  }
  const LessonReply& entry = entries[i];
  reply.status = entry.status;
  reply.body = entry.body;
  reply.delayMs = entry.delayMs;
  reply.stallAfter = entry.stallAfterBytes;
  return reply;
}

void AddLessonRoutes(Router& router, Lesson& lesson, Record& record) {
  // Both lambdas hold references, so the lesson and the record have to outlive the router's use of
  // them.
  router.Add(kWebApiPrefix, [&lesson](const Request& request) {
    // Refused before Answer is called, so a plain HTTP request does not advance the lesson's
    // counters.
    if (!request.https) {
      Reply reply;
      reply.status = 404;
      reply.body = "the web API answers on the https listener";
      return reply;
    }
    return lesson.Answer(request);
  });
  router.SetObserver([&record](const Request& request, const Reply& reply) {
    cJSON* fields = cJSON_CreateObject();
    cJSON_AddStringToObject(fields, "method", request.method.c_str());
    cJSON_AddStringToObject(fields, "path", request.path.c_str());
    cJSON* query = cJSON_AddObjectToObject(fields, "query");
    for (const auto& [name, value] : request.query) cJSON_AddStringToObject(query, name.c_str(), value.c_str());
    // Whether a cookie came, never its value.
    cJSON_AddBoolToObject(fields, "cookie", !request.Header("cookie").empty());
    cJSON_AddBoolToObject(fields, "https", request.https);
    cJSON_AddNumberToObject(fields, "status", reply.status);
    record.Write("request", fields);
  });
}

}  // namespace service
