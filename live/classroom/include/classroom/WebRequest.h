// The class service's web API: nine GET requests under "/wx-live/" on the web
// host over https, their reply parsers and the dispatcher that hands replies
// on. Requests are asked on the UI thread; the request engine's worker calls
// the notifications, the dispatcher and the parsers, one reply at a time.
// Each request's reply text lives in its own heap holder, freed exactly once:
// by the engine's refusal (then here), the final notification or the discard.
// Its one state, the holders whose request has started, is guarded by its
// own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/RequestBase.h"

namespace QXNET {
class IUploader;
}

class CWebRequest : public RequestBase {
 public:
  // Requests go to the given engine; none: the control centre's.
  explicit CWebRequest(QXNET::IUploader* uploader = nullptr);
  ~CWebRequest() override;
  CWebRequest(const CWebRequest&) = delete;
  CWebRequest& operator=(const CWebRequest&) = delete;

  // user 1: the reply serves a log upload.
  void QueryLoginUserInfo(std::intptr_t user, UploadReplyCallback callback);
  void QueryLiveMode(const std::wstring& lessonId, UploadReplyCallback callback);
  void QueryClassroomInfo(const std::wstring& lessonId, UploadReplyCallback callback);
  // again: the re-query for an RTC user the first reply did not list (user 1,
  // duplicates allowed).
  void QueryLessonStudent(const std::wstring& lessonId, bool again, UploadReplyCallback callback);
  void QueryRewardAnimations(UploadReplyCallback callback);
  void QuerySYBJYClassroomInfo(const std::wstring& lessonId, UploadReplyCallback callback);
  void QueryCZegoUrl(const std::wstring& lessonId, UploadReplyCallback callback);
  // Each RTC uid goes out as its student id (0 for one the model does not
  // know); nothing is sent without a classroom model.
  void QueryStudentStars(const std::wstring& lessonId, const std::vector<std::int32_t>& uids, bool play,
                         UploadReplyCallback callback);
  void AddStudentAttendanceTime(const std::wstring& lessonId, bool in, UploadReplyCallback callback);

  // The reply parsers, as reply callbacks. They read the reply text only and
  // report to the classroom logic or the login logic of the control centre.
  static void OnLoginUserInfoReply(long status, const std::string& host, const std::string& path,
                                   const std::string& reply, void* user);
  static void OnLiveModeReply(long status, const std::string& host, const std::string& path,
                              const std::string& reply, void* user);
  static void OnClassroomInfoReply(long status, const std::string& host, const std::string& path,
                                   const std::string& reply, void* user);
  static void OnLessonStudentReply(long status, const std::string& host, const std::string& path,
                                   const std::string& reply, void* user);
  static void OnRewardAnimationsReply(long status, const std::string& host, const std::string& path,
                                      const std::string& reply, void* user);
  static void OnWebCastClassroomReply(long status, const std::string& host, const std::string& path,
                                      const std::string& reply, void* user);
  static void OnZegoUrlReply(long status, const std::string& host, const std::string& path,
                             const std::string& reply, void* user);
  static void OnStudentStarsReply(long status, const std::string& host, const std::string& path,
                                  const std::string& reply, void* user);
  static void OnAttendanceReply(long status, const std::string& host, const std::string& path,
                                const std::string& reply, void* user);
  // The lesson-student parse for the control centre's model, reporting nothing.
  static bool ParseLessonStudents(const std::string& reply);

  int OnDownloadNotify(int status, const wchar_t* url, const wchar_t* localPath, char* data, std::uint64_t length,
                       int progress, DownloadReplyCallback callback, std::intptr_t user) override;
  int OnDownloadDiscarded(const wchar_t* url, const wchar_t* localPath, DownloadReplyCallback callback,
                          std::intptr_t user) override;
  int OnUploadNotify(int status, const char* host, const char* path, char* data, std::uint64_t length, int progress,
                     UploadReplyCallback callback, void* holder, std::intptr_t user) override;
  int OnUploadDiscarded(const char* host, const char* path, UploadReplyCallback callback, void* holder) override;

 protected:
  void _Get(const char* apiPath, const std::string& query, std::intptr_t user, bool allowDuplicates,
            UploadReplyCallback callback);
  // The Cookie header of the GET requests: the classroom model's login cookie.
  virtual std::string _CookieText() const;
  // The engine the requests go to: the one given, else the control centre's.
  virtual QXNET::IUploader* _Uploader() const;
  QXNET::IUploader* _GivenUploader() const { return m_uploader; }

 private:

  // True when the request of holder starts again (a repeat after a failed
  // attempt); a final notification or the discard forgets the holder.
  bool _NoteStart(void* holder);
  void _ForgetStart(void* holder);

  QXNET::IUploader* const m_uploader;
  std::mutex m_startedLock;
  std::set<void*> m_started;
};

// The lesson id as the request paths carry it: the text read as a 32-bit long
// (blanks, sign, digits; saturating), so "abc" goes out as 0.
std::int32_t LessonIdNumber(const std::wstring& lessonId);

// The most of a reply's log line, the logging library's own bound for a
// text; the print of the reply stops short of it, leaving room for the line's
// head and the reply's size.
inline constexpr size_t kReplyLogBytes = 2048;
inline constexpr size_t kReplyPrintBytes = kReplyLogBytes - 64;

// A reply as the log shows it: the values of "appId", "camToken",
// "highCamToken", "signToken" and "mobile" at any depth are asterisks, and
// so is the query of "classWebCastUrl" and "zegoUrl"; a reply that is not
// JSON shows only its size. A print longer than kReplyPrintBytes is cut there
// (at a whole value) and ends in "... (N bytes)", the reply's size.
std::string MaskReplyForLog(const std::string& reply);

// No state; any thread.
class CWebResponseDispatcher {
 public:
  CWebResponseDispatcher();
  ~CWebResponseDispatcher();

  // reply may be null (a request without a holder); the callback then gets
  // an empty text.
  static void DispatchUploadReply(const UploadReplyCallback& callback, long status, const char* host,
                                  const char* path, const std::string* reply, void* user);
  static void DispatchDownloadReply(const DownloadReplyCallback& callback, long status, const std::wstring& url,
                                    const std::string& reply);
};
