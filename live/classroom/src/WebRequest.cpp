/*
 * Sends the classroom's web queries through an uploader engine and turns the replies into model
 * updates and calls on the login and classroom logic. A query method builds its path, and _Get
 * hands it to the engine with a heap string, the holder, that OnUploadNotify fills as data
 * arrives. When the transfer ends, the dispatcher logs a masked, bounded print of the reply and
 * runs the callback; the reply handlers here parse into the model first and tell the logic
 * afterwards. A holder is freed in one of three places: in _Get when the engine refuses the
 * request, at the final status, or on discard. m_started remembers which holders have already
 * started, so that a second start is recognised as a retry.
 */
#include "classroom/WebRequest.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/LoginLogic.h"
#include "classroom/ReplyParsers.h"
#include "common/Convert.h"
#include "common/LogicTransfer.h"
#include "common/WebDomainSetting.h"
#include "shell/SControlCenter.h"

namespace {

// Every request of this API: one worker serves priority 8, one request after
// another; one retry.
constexpr short kPriority = 8;
constexpr signed char kRetries = 1;

// IsEntryQuery compares the part of a path before '?' with these texts, so they must stay free of
// any query of their own.
constexpr const char* kLoginUserPath = "/wx-live/getLoginUserInfo.json";
constexpr const char* kLiveModePath = "/wx-live/getLiveMode.json";
constexpr const char* kClassroomInfoPath = "/wx-live/getClassroomInfo.json";
constexpr const char* kLessonStudentPath = "/wx-live/getLessonStudent.json";
constexpr const char* kRewardListPath = "/wx-live/star/animation/get.json";
constexpr const char* kWebCastPath = "/wx-live/getSYBJYClassroomInfo.json";
constexpr const char* kZegoUrlPath = "/wx-live/getCZegoUrl.json";
constexpr const char* kStarsPath = "/wx-live/star/get.json";
constexpr const char* kAttendancePath = "/wx-live/addStudentAttendanceTime.json";

// Null while there is no control centre; the reply handlers turn a null model into a failed result
// instead of parsing.
CClassRoomModel* Model() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetClassRoomModel() : nullptr;
}

CClassRoomLogic* Logic() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetClassRoomLogic() : nullptr;
}

// The id goes out as the parsed number, so the text of the wide string itself is never pasted into
// the URL and needs no escaping.
std::string LessonQuery(const std::wstring& lessonId) {
  return "?lessonId=" + std::to_string(LessonIdNumber(lessonId));
}

// Keys whose values never reach the log, and keys of signed links whose query
// never does.
bool IsSecretKey(const char* key) {
  // Compared without regard to case. A key added here also needs its length and first letter in
  // MayBeSecret, or Member prints its value before this list is ever asked.
  for (const char* secret : {"appId", "camToken", "highCamToken", "signToken", "mobile"}) {
    if (strcasecmp(key, secret) == 0) return true;
  }
  return false;
}

// Kept apart from the secret keys because the part of such a link up to '?' is still logged. New
// keys need a matching case in MayBeSecret too.
bool IsSignedLinkKey(const char* key) {
  return strcasecmp(key, "classWebCastUrl") == 0 || strcasecmp(key, "zegoUrl") == 0;
}

// The queries the entry waits for (with the path's query, if any).
bool IsEntryQuery(const char* path) {
  if (!path) return false;
  // Without a '?' find gives npos and substr keeps the whole path. With one,
  // "/wx-live/getLiveMode.json?lessonId=7" is cut to "/wx-live/getLiveMode.json" and matches
  // kLiveModePath.
  const std::string apiPath = std::string(path).substr(0, std::string(path).find('?'));
  // The login, star and attendance paths are left out, so a retry of those is not announced to the
  // classroom logic.
  for (const char* entry : {kLiveModePath, kClassroomInfoPath, kLessonStudentPath, kRewardListPath, kWebCastPath,
                            kZegoUrlPath}) {
    if (apiPath == entry) return true;
  }
  return false;
}

}  // namespace

std::int32_t LessonIdNumber(const std::wstring& lessonId) { return ParseDecimalInt32(WideStringToUtf8(lessonId)); }

namespace {

// Whether the key has the length and first letter of a secret or signed-link
// key: a quick no for almost every key of a reply.
bool MayBeSecret(const char* key) {
  // Setting bit 0x20 folds an ASCII capital to its small letter ('A' 0x41 becomes 'a' 0x61), in
  // line with the caseless compare that follows. An empty key reads its terminator here and falls
  // to the default case by its length of 0.
  const char first = static_cast<char>(key[0] | 0x20);
  switch (std::strlen(key)) {
    case 5: return first == 'a';   // appId
    case 6: return first == 'm';   // mobile
    case 7: return first == 'z';   // zegoUrl
    case 8: return first == 'c';   // camToken
    case 9: return first == 's';   // signToken
    case 12: return first == 'h';  // highCamToken
    case 15: return first == 'c';  // classWebCastUrl
    default: return false;
  }
}

// Prints a tree as cJSON's unformatted print does, with secrets masked on the
// way, and stops at the first piece past the bound: a long reply costs what
// its first bound's worth does, and the tree, which the parsers read after,
// is never touched.
class MaskedPrinter {
 public:
  // The bound is tested after a piece is appended, so the print may run a little past it; the 64
  // spare bytes usually absorb that without another allocation.
  explicit MaskedPrinter(size_t bound) : m_bound(bound) { m_out.reserve(bound + 64); }

  // False once the print passed the bound.
  bool Item(const cJSON* item) {
    // The low byte holds the type; cJSON keeps flags such as cJSON_IsReference in the bits above
    // it, and they would make the cases miss.
    switch (item->type & 0xFF) {
      case cJSON_NULL: m_out += "null"; break;
      case cJSON_False: m_out += "false"; break;
      case cJSON_True: m_out += "true"; break;
      case cJSON_Number: Number(item); break;
      case cJSON_String: String(item->valuestring ? item->valuestring : ""); break;
      case cJSON_Raw:
        if (item->valuestring) m_out += item->valuestring;
        break;
      case cJSON_Array:
        m_out += '[';
        for (const cJSON* child = item->child; child; child = child->next) {
          if (child != item->child) m_out += ',';
          // A false result passes straight up through all levels, so no closing brackets follow
          // and a cut print is not complete JSON.
          if (!Item(child)) return false;
        }
        m_out += ']';
        break;
      case cJSON_Object:
        m_out += '{';
        for (const cJSON* child = item->child; child; child = child->next) {
          if (child != item->child) m_out += ',';
          if (!Member(child)) return false;
        }
        m_out += '}';
        break;
      default: break;
    }
    return m_out.size() <= m_bound;
  }

  // The print cut at the bound, never inside a character.
  std::string Cut() && {
    if (m_out.size() > m_bound) {
      // The bytes 10xxxxxx continue a UTF-8 character, so the cut steps back to that character's
      // first byte. With a bound of 100 and a three-byte character at 99 to 101, byte 100 is a
      // continuation, the end becomes 99 and the whole character is dropped.
      size_t end = m_bound;
      while (end > 0 && (static_cast<unsigned char>(m_out[end]) & 0xC0) == 0x80) --end;
      m_out.resize(end);
    }
    // A member is not moved by a plain return, so the move is spelled out; the printer is used up
    // afterwards, which is why Cut can be called only on an rvalue.
    return std::move(m_out);
  }

 private:
  // The key itself is printed in full; only the value is masked. Masking happens here and not in
  // Item, because an element of an array has no key to judge it by.
  bool Member(const cJSON* member) {
    String(member->string ? member->string : "");
    m_out += ':';
    if (member->string && MayBeSecret(member->string)) {
      // A null secret is printed as null, so the log still tells a missing token from a present
      // one. A value of another type, even a whole object, becomes "***".
      if (!cJSON_IsNull(member) && IsSecretKey(member->string)) {
        m_out += "\"***\"";
        return m_out.size() <= m_bound;
      }
      if (cJSON_IsString(member) && member->valuestring && IsSignedLinkKey(member->string)) {
        if (const char* query = std::strchr(member->valuestring, '?')) {
          // The '?' is kept to show that a query was there: "a/b?x=1" keeps its first 4 characters
          // and is logged as "a/b?***". A link without '?' falls through to the plain print.
          String(std::string(member->valuestring, static_cast<size_t>(query + 1 - member->valuestring)) + "***");
          return m_out.size() <= m_bound;
        }
      }
    }
    return Item(member);
  }

  void String(const std::string& text) { String(text.c_str()); }
  void String(const char* text) {
    m_out += '"';
    // The bound is tested at each character, so a very long string costs no more than the room
    // left.
    for (const char* c = text; *c && m_out.size() <= m_bound; ++c) {
      switch (*c) {
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '\b': m_out += "\\b"; break;
        case '\f': m_out += "\\f"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(*c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
            m_out += escaped;
          } else {
            m_out += *c;
          }
      }
    }
    m_out += '"';
  }

  // As cJSON prints a number: 15 significant digits, or 17 where 15 do not
  // read back; whole numbers, the usual kind, skip the formatter.
  void Number(const cJSON* item) {
    const double d = item->valuedouble;
    char text[32];
    // JSON has no spelling for NaN or infinity, so they are printed as null.
    if (std::isnan(d) || std::isinf(d)) {
      m_out += "null";
    } else if (std::fabs(d) < 1e15 && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
      // Below 1e15 a whole double converts to long long exactly, so 3.0 gives "3". Negative zero
      // is kept out of this branch because the integer would lose its sign.
      const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(d)).ptr;
      m_out.append(text, end);
    } else {
      std::snprintf(text, sizeof text, "%1.15g", d);
      const double back = std::strtod(text, nullptr);
      // 0.1 reads back equal from 15 digits and stays "0.1". One third reads back about 3e-16 off,
      // more than the tolerance of about 7e-17, and is printed again with 17 digits.
      if (std::fabs(back - d) > std::max(std::fabs(back), std::fabs(d)) * DBL_EPSILON) {
        std::snprintf(text, sizeof text, "%1.17g", d);
      }
      m_out += text;
    }
  }

  const size_t m_bound;
  std::string m_out;
};

// The tree printed with its secrets masked, at most kReplyPrintBytes of it;
// a longer print ends in "... (N bytes)" with the reply's size.
std::string PrintMaskedForLog(const cJSON* root, size_t replyBytes) {
  MaskedPrinter printer(kReplyPrintBytes);
  const bool whole = printer.Item(root);
  // Item must have run before this, and its result is kept in whole because the cut text no longer
  // shows whether anything is missing.
  std::string out = std::move(printer).Cut();
  if (whole) return out;
  return out + "... (" + std::to_string(replyBytes) + " bytes)";
}

// Text that does not parse has no keys to mask by, so only its size is logged.
std::string NotJson(size_t bytes) { return "(not JSON, " + std::to_string(bytes) + " bytes)"; }

}  // namespace

std::string MaskReplyForLog(const std::string& reply) {
  webreply::ParsedReply parsed(reply);
  return parsed.root() ? PrintMaskedForLog(parsed.root(), reply.size()) : NotJson(reply.size());
}

// A given uploader takes precedence in _Uploader; with null, the control centre is asked anew at
// each request.
CWebRequest::CWebRequest(QXNET::IUploader* uploader) : m_uploader(uploader) {}
CWebRequest::~CWebRequest() = default;

void CWebRequest::_Get(const char* apiPath, const std::string& query, std::intptr_t user, bool allowDuplicates,
                       UploadReplyCallback callback) {
  GLog::InfoLogFmt("[web] [req] %s", apiPath);
  QXNET::IUploader* uploader = _Uploader();
  // Returns before the holder is made, so nothing needs freeing; the callback is dropped without
  // being called.
  if (!uploader) return;
  const std::string path = apiPath + query;
  const std::string cookie = _CookieText();
  const std::string host = std::string("https://") + COnlineWebDomainSetting::GetInstance().GetWebHost();
  // Collects the reply. Once the engine takes the request, OnUploadNotify or OnUploadDiscarded
  // deletes it, and _Get must not touch it again.
  auto* holder = new std::string();
  const int queued = uploader->Upload(host.c_str(), this, 0, path.c_str(), cookie.c_str(), nullptr, nullptr, 0,
                                      std::move(callback), holder, kPriority, kRetries, user, allowDuplicates,
                                      false);
  // A request the engine did not take (a duplicate still listed) leaves its
  // holder here: it is never answered.
  if (queued == 0) delete holder;
}

std::string CWebRequest::_CookieText() const {
  CClassRoomModel* model = Model();
  return model ? model->GetCookie() : std::string();
}

QXNET::IUploader* CWebRequest::_Uploader() const {
  if (m_uploader) return m_uploader;
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetLogicUploader() : nullptr;
}

// The user value comes back unchanged with the reply, and OnLoginUserInfoReply passes it on to the
// login logic.
void CWebRequest::QueryLoginUserInfo(std::intptr_t user, UploadReplyCallback callback) {
  _Get(kLoginUserPath, "", user, false, std::move(callback));
}

void CWebRequest::QueryLiveMode(const std::wstring& lessonId, UploadReplyCallback callback) {
  _Get(kLiveModePath, LessonQuery(lessonId), 0, false, std::move(callback));
}

void CWebRequest::QueryClassroomInfo(const std::wstring& lessonId, UploadReplyCallback callback) {
  _Get(kClassroomInfoPath, LessonQuery(lessonId), 0, false, std::move(callback));
}

void CWebRequest::QueryLessonStudent(const std::wstring& lessonId, bool again, UploadReplyCallback callback) {
  // Asking again needs duplicates allowed, or an equal request still listed would swallow it. The
  // user value 1 also keeps a retry of it from being announced as an entry query, which requires
  // 0.
  _Get(kLessonStudentPath, LessonQuery(lessonId), again ? 1 : 0, again, std::move(callback));
}

void CWebRequest::QueryRewardAnimations(UploadReplyCallback callback) {
  _Get(kRewardListPath, "", 0, false, std::move(callback));
}

void CWebRequest::QuerySYBJYClassroomInfo(const std::wstring& lessonId, UploadReplyCallback callback) {
  _Get(kWebCastPath, LessonQuery(lessonId), 0, false, std::move(callback));
}

void CWebRequest::QueryCZegoUrl(const std::wstring& lessonId, UploadReplyCallback callback) {
  _Get(kZegoUrlPath, LessonQuery(lessonId), 0, false, std::move(callback));
}

void CWebRequest::QueryStudentStars(const std::wstring& lessonId, const std::vector<std::int32_t>& uids, bool play,
                                    UploadReplyCallback callback) {
  CClassRoomModel* model = Model();
  // Student ids come from the model, so without one no request is sent and the callback is not
  // called.
  if (!model) return;
  std::string query = LessonQuery(lessonId);
  // The parameter is repeated for each uid in the given order; an empty list asks with the lesson
  // id alone.
  for (std::int32_t uid : uids) query += "&studentId=" + std::to_string(model->GetStudentIdByUid(uid));
  _Get(kStarsPath, query, play ? 1 : 0, play, std::move(callback));
}

void CWebRequest::AddStudentAttendanceTime(const std::wstring& lessonId, bool in, UploadReplyCallback callback) {
  _Get(kAttendancePath, LessonQuery(lessonId) + "&inOrOut=" + (in ? "1" : "0"), in ? 1 : 0, true,
       std::move(callback));
}

void CWebRequest::OnLoginUserInfoReply(long, const std::string&, const std::string&, const std::string& reply,
                                       void* user) {
  LoginUserInfo info;
  const bool ok = webreply::ParseLoginUser(reply, info);
  SControlCenter* center = SControlCenter::GetInstance();
  if (CLoginLogic* login = center ? center->GetLoginLogic() : nullptr) {
    login->_OnLoginUserInfo(ok, reinterpret_cast<std::intptr_t>(user), info);
  }
}

void CWebRequest::OnLiveModeReply(long, const std::string&, const std::string&, const std::string& reply, void*) {
  CClassRoomModel* model = Model();
  // The logic is told even when there is no model or the parse fails, with ok false, so a waiting
  // step learns of the failure.
  const bool ok = model && webreply::ParseLiveMode(reply, *model);
  if (CClassRoomLogic* logic = Logic()) logic->_OnLiveModeReply(ok);
}

void CWebRequest::OnClassroomInfoReply(long, const std::string&, const std::string&, const std::string& reply,
                                       void*) {
  CClassRoomModel* model = Model();
  const bool ok = model && webreply::ParseClassroomInfo(reply, *model);
  if (CClassRoomLogic* logic = Logic()) logic->_OnClassInfoQueried(ok);
}

void CWebRequest::OnLessonStudentReply(long, const std::string&, const std::string&, const std::string& reply,
                                       void*) {
  const bool ok = ParseLessonStudents(reply);
  // Classroom info, lesson students and reward animations all report through this one call, which
  // carries only success or failure.
  if (CClassRoomLogic* logic = Logic()) logic->_OnClassInfoQueried(ok);
}

bool CWebRequest::ParseLessonStudents(const std::string& reply) {
  CClassRoomModel* model = Model();
  return model && webreply::ParseLessonStudents(reply, *model);
}

void CWebRequest::OnRewardAnimationsReply(long, const std::string&, const std::string&, const std::string& reply,
                                          void*) {
  SControlCenter* center = SControlCenter::GetInstance();
  CClassRoomModel* model = Model();
  // The model is reached through the control centre, so a non-null model implies a centre and
  // center is used without a test of its own.
  if (model) webreply::ParseRewardAnimations(reply, center->GetRewardDataManager(), *model);
  // True whatever the parse gave, so a bad reward list does not count as a failed class query.
  if (CClassRoomLogic* logic = Logic()) logic->_OnClassInfoQueried(true);
}

void CWebRequest::OnWebCastClassroomReply(long, const std::string&, const std::string&, const std::string& reply,
                                          void*) {
  CClassRoomModel* model = Model();
  const bool ok = model && webreply::ParseWebCast(reply, *model);
  if (CClassRoomLogic* logic = Logic()) logic->_OnWebCastInfoReply(ok);
}

void CWebRequest::OnZegoUrlReply(long, const std::string&, const std::string&, const std::string& reply, void*) {
  CClassRoomModel* model = Model();
  const bool ok = model && webreply::ParseZegoUrl(reply, *model);
  if (CClassRoomLogic* logic = Logic()) logic->_OnThirdPartyLiveReply(ok);
}

void CWebRequest::OnStudentStarsReply(long, const std::string&, const std::string&, const std::string& reply,
                                      void* user) {
  std::vector<std::int32_t> uids;
  const bool ok = webreply::ParseStudentStars(reply, Model(), uids);
  // The user value is the play flag set by QueryStudentStars: 1 for play, 0 otherwise.
  if (CClassRoomLogic* logic = Logic()) logic->_OnStarCountReply(uids, reinterpret_cast<std::intptr_t>(user) == 1, ok);
}

void CWebRequest::OnAttendanceReply(long, const std::string&, const std::string&, const std::string&, void*) {}

// The download holder is the user value: a heap narrow text.
int CWebRequest::OnDownloadNotify(int status, const wchar_t* url, const wchar_t*, char* data, std::uint64_t length,
                                  int, DownloadReplyCallback callback, std::intptr_t user) {
  auto* text = reinterpret_cast<std::string*>(user);
  if (text == nullptr) {
    if (status == 3) CWebResponseDispatcher::DispatchDownloadReply(callback, status, url, std::string());
    return 0;
  }
  if (status == 1) {
    // A start can come again on a retry, and what the broken attempt delivered must go. After
    // "ab", a new start and then "abc", the text is "abc" and not "ababc".
    text->clear();
  } else if (status == 2) {
    if (data != nullptr) text->append(data, static_cast<size_t>(length));
  } else if (status == 3 || status == 4 || status == 5) {
    CWebResponseDispatcher::DispatchDownloadReply(callback, status, url, *text);
    delete text;
  }
  return 0;
}

int CWebRequest::OnDownloadDiscarded(const wchar_t*, const wchar_t*, DownloadReplyCallback, std::intptr_t user) {
  // A discarded transfer gets no callback; only its text is freed.
  delete reinterpret_cast<std::string*>(user);
  return 0;
}

int CWebRequest::OnUploadNotify(int status, const char* host, const char* path, char* data, std::uint64_t length,
                                int, UploadReplyCallback callback, void* holder, std::intptr_t user) {
  auto* text = static_cast<std::string*>(holder);
  // The order of the tests matters: _NoteStart has to run at each start that has a holder, so that
  // the first one is recorded. It is true only from the second start on, which is when an entry
  // query is announced.
  if (status == 1 && text && _NoteStart(holder) && user == 0 && IsEntryQuery(path)) {
    // The entry waits for this answer: the user learns that it is asked again.
    if (CClassRoomLogic* logic = Logic()) logic->_OnEntryQueryRetrying();
  }
  if (text == nullptr) {
    // Without a holder there is no text to hand over, so only status 3 is passed on, with a null
    // reply that the dispatcher turns into an empty one.
    if (status == 3 && callback) {
      CWebResponseDispatcher::DispatchUploadReply(callback, status, host, path, nullptr,
                                                  reinterpret_cast<void*>(user));
    }
    return 0;
  }
  if (status == 1) {
    text->clear();
  } else if (status == 2) {
    if (data != nullptr) text->append(data, static_cast<size_t>(length));
  } else if (status == 3 || status == 4 || status == 5) {
    // Must come before the holder is freed: the heap may give the same address to the next
    // request, whose first start would then look like a retry.
    _ForgetStart(holder);
    // The holder goes first, so a callback that throws cannot leak it.
    std::unique_ptr<std::string> owned(text);
    CWebResponseDispatcher::DispatchUploadReply(callback, status, host, path, owned.get(),
                                                reinterpret_cast<void*>(user));
  }
  return 0;
}

int CWebRequest::OnUploadDiscarded(const char*, const char*, UploadReplyCallback, void* holder) {
  // Forgotten before the delete for the same reason as at the final status; the callback is not
  // run.
  _ForgetStart(holder);
  delete static_cast<std::string*>(holder);
  return 0;
}

bool CWebRequest::_NoteStart(void* holder) {
  std::lock_guard<std::mutex> lock(m_startedLock);
  // insert reports false in second when the holder is already listed, so the first start returns
  // false and a later one returns true.
  return !m_started.insert(holder).second;
}

void CWebRequest::_ForgetStart(void* holder) {
  if (!holder) return;
  std::lock_guard<std::mutex> lock(m_startedLock);
  m_started.erase(holder);
}

CWebResponseDispatcher::CWebResponseDispatcher() = default;
CWebResponseDispatcher::~CWebResponseDispatcher() = default;

void CWebResponseDispatcher::DispatchUploadReply(const UploadReplyCallback& callback, long status, const char* host,
                                                 const char* path, const std::string* reply, void* user) {
  if (!callback) return;
  if (path) GLog::InfoLogFmt("[web] [resp] %s", path);
  // Static, so the reference handed to the callback does not point at a temporary that ends with
  // the call.
  static const std::string kNoReply;
  if (!reply) {
    callback(status, host ? host : "", path ? path : "", kNoReply, user);
    return;
  }
  // Parsed once: the log prints a masked view of the tree, and the parser
  // reads the same tree, unmasked.
  webreply::ParsedReply parsed(*reply);
  const std::string logged = parsed.root() ? PrintMaskedForLog(parsed.root(), reply->size()) : NotJson(reply->size());
  GLog::InfoLogFmt("[web] [resp] %s", logged.c_str());
  // The callback gets the unmasked text while parsed is still in scope; masking affected only the
  // logged string.
  callback(status, host ? host : "", path ? path : "", *reply, user);
}

void CWebResponseDispatcher::DispatchDownloadReply(const DownloadReplyCallback& callback, long status,
                                                   const std::wstring& url, const std::string& reply) {
  if (callback) callback(status, url, reply);
}
