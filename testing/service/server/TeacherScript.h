// The scripted teacher: logs in as the lesson's teacher (a member like any
// client) to the websocket endpoint, or with "signalling": "rtm" to the media
// hub's messaging side as the teacher's account in the lesson's channel, and
// plays the lesson's teacher script, one JSON step a line (the forms are in
// README.md). Everything it sends, receives and decides goes to the record as
// "teacher*" events.
//
// Threads: Start runs the script on one thread and the websocket connection
// on another (over the hub, the hub delivers on whichever thread sends);
// m_mutex guards the frame lists, the close and join counts and the
// connection flags. The hub's lock is taken before m_mutex, never after: the
// script thread sends to the hub with m_mutex released. Stop may come from
// any thread and ends both within one wait.
#pragma once

#include <libwebsockets.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct cJSON;

namespace mediahub {
class Hub;
class IHubLink;
class RtcSide;
struct Message;
}

namespace service {

class Lesson;
class Record;
class WsSignalling;
struct WsLessonSettings;

class TeacherScript {
 public:
  TeacherScript();
  ~TeacherScript();
  TeacherScript(const TeacherScript&) = delete;
  TeacherScript& operator=(const TeacherScript&) = delete;

  // Reads the lesson's "teacher" section and its script file. False with a
  // reason when the script is unreadable; true with nothing to play when the
  // lesson names no script.
  bool Load(const Lesson& lesson, const WsLessonSettings& settings, int wsPort, Record* record, std::string& error);
  // The endpoint and the hub the rtc, hub and dropConnection steps act on
  // (either may be null: those steps then fail), and the hub an "rtm" teacher
  // logs in to; before Start.
  void Attach(WsSignalling* signalling, mediahub::RtcSide* rtc, mediahub::Hub* hub = nullptr);
  void Start();
  void Stop();

  // Any thread: what waitFor close and waitFor join wait for.
  void OnStudentClose();
  void OnRtcJoin();
  // What the hub recorded (with its lock held): RTC joins, and over "rtm" a
  // student's logout, which counts as its close.
  void OnHubEvent(const mediahub::Message& event);
  bool OverRtm() const { return m_overRtm; }

  // The envelope the teacher sends around a step's "send" object (keys of the
  // object override the envelope's in place); asUid, when not 0, sends as that
  // student. The caller owns the result.
  cJSON* BuildCommand(const cJSON* send, long long asUid, const std::string& msgId) const;

  int Callback(lws* wsi, lws_callback_reasons reason, void* in, size_t len);

 private:
  void _RunScript();
  void _RunConnection();
  class HubMember;
  // Logs member in as account and joins the lesson's channel (script thread).
  bool _LogInToHub(HubMember& member, const std::string& account, const std::string& token);
  // The student account a step sends as, logged in on first use; null with why.
  HubMember* _MemberAs(const std::string& account, std::string& why);
  void _OnHubMessage(HubMember& member, const mediahub::Message& message);
  void _Received(const std::string& text);
  // An empty text when the step ran, else why the script ends.
  std::string _Step(const cJSON* step);
  std::string _WaitFor(const std::string& cmdType, long long withinMs);
  std::string _WaitCount(const size_t& count, size_t& used, const std::string& what, long long withinMs);
  std::string _Rtc(const cJSON* rtc);
  // A member of the lesson's channel leaves it, or joins it.
  std::string _RtcLeave(const cJSON* leave);
  std::string _RtcJoin(const cJSON* join);
  // Every wait step begins here: commands heard before the previous wait
  // began are out of reach from now on. m_mutex held.
  void _BeginWait();
  std::string _Hub(const cJSON* hub);
  // asAccount: over the hub, the student account it goes out from; asUid:
  // on the websocket, the member whose own connection it goes out on.
  std::string _Send(const std::string& text, const std::string& asAccount = "", long long asUid = 0);
  // One connection of the websocket endpoint: the teacher's own (m_wsi and
  // the members beside it), or a student's an "as" step logs in.
  struct WsLink {
    std::string path;
    lws* wsi = nullptr;
    std::deque<std::string> out;
    bool requested = false;  // handed to the service thread to connect
    bool open = false;
    bool closed = false;
  };
  // The upgrade path of a login of the lesson.
  std::string _LoginPath(long long userId, int role) const;
  // The student connection of uid, logged in on first use; null with why.
  WsLink* _LinkAs(long long uid, std::string& why);
  // Service thread: connects the student links asked for.
  void _ConnectRequested();
  void _Note(const char* event, cJSON* fields);

  std::vector<std::string> m_steps;
  std::string m_lessonId;
  long long m_uid = 0;
  long long m_userId = 0;
  int m_port = 0;
  std::uint64_t m_proofMultiplier = 0;
  std::uint64_t m_proofAddend = 0;
  Record* m_record = nullptr;
  WsSignalling* m_signalling = nullptr;
  mediahub::RtcSide* m_rtc = nullptr;
  mediahub::Hub* m_hub = nullptr;

  // Over the hub's messaging side (m_overRtm): the lesson's "rtm" App ID,
  // channel and accounts (account -> token), the teacher's account, its own
  // member and the students' it sends as. Members are made and sent to on
  // the script thread only and live until Stop.
  bool m_overRtm = false;
  std::string m_rtmAppId;
  std::string m_rtmChannel;
  std::string m_rtmAccount;
  std::map<std::string, std::string> m_rtmAccounts;
  std::unique_ptr<HubMember> m_self;
  std::map<std::string, std::unique_ptr<HubMember>> m_asMembers;
  std::int64_t m_nextSendId = 1;

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::string> m_out;
  // The commands heard since the previous wait began (cmdType, and whether a
  // wait took it), bounded; the first m_beforeThisWait were heard before the
  // current (or last) wait began.
  struct Heard {
    std::string type;
    bool taken = false;
  };
  std::deque<Heard> m_in;
  size_t m_beforeThisWait = 0;
  bool m_waitedYet = false;
  bool m_inFullNoted = false;
  std::string m_rtcAppId;  // the lesson's RTC channel, for rtcJoin
  std::string m_rtcChannel;
  size_t m_closes = 0;  // the student's close frames so far
  size_t m_closesUsed = 0;
  size_t m_joins = 0;  // RTC joins on the hub so far
  size_t m_joinsUsed = 0;
  std::string m_partial;
  std::map<long long, long long> m_memberUserIds;  // uid -> user id, from the lesson
  std::map<long long, std::unique_ptr<WsLink>> m_asLinks;  // by uid; kept until Stop
  // Texts sent on a student's link: the endpoint relays them back to the
  // teacher, who does not count what it said itself as heard.
  std::multiset<std::string> m_asSent;
  bool m_open = false;
  bool m_closed = false;
  std::atomic<bool> m_stop{false};
  lws_context* m_context = nullptr;
  lws* m_wsi = nullptr;
  std::thread m_scriptThread;
  std::thread m_connThread;
};

}  // namespace service
