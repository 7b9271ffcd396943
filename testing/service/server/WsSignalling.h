// The websocket signalling endpoint of the local service: ws and wss
// listeners beside the HTTP ones, and a listener that accepts and never
// answers. An upgrade path ends in userId/role/lessonId/t/proof; the endpoint
// checks the lesson, the time window and the proof, then relays every text
// frame to the lesson's other members, unless its envelope names a UID that
// is not the connection's member's (that frame is dropped and recorded). It records every upgrade (proof
// masked), frame and close code, and can refuse upgrades or drop connections.
// Control routes (HTTP, on the service thread):
//   /ws/record               every event so far, as JSON
//   /ws/clear                forgets the record
//   /ws/mode?refuse=N        refuse the next N upgrades (-1: all, 0: none)
//   /ws/mode?closeAfterOpen=N  accept the next N upgrades, then end each at once
//                            without a close frame (-1: all, 0: none)
//   /ws/mode?silent=1|0      stop (or go back to) reading and writing every
//                            connection, without closing any: pings unanswered
//   /ws/send?to=ID|all       POST: the body as one text frame (size=N: N bytes;
//                            binary=1: as a binary frame; count=N: N times)
//   /ws/drop?to=ID|all       ends connections without a close frame
#pragma once

#include <libwebsockets.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Routes.h"

namespace service {

class Record;

// What the endpoint takes from the lesson file ("lessonId", the "websocket"
// and "rtm" objects, the teacher's uid and signalling account). The proof
// constants come from the environment (KORVEL_WS_PROOF_MULTIPLIER,
// KORVEL_WS_PROOF_ADDEND) or the client's built-in defaults.
struct WsLessonSettings {
  std::string lessonId;  // empty: any lesson
  int proofWindowS = 120;
  std::uint64_t proofMultiplier = 2862933555777941757ull;
  std::uint64_t proofAddend = 3037000493ull;
  std::string rtmAppId;
  std::string rtmChannel;
  std::map<std::string, std::string> rtmAccounts;  // account -> token
  long long teacherUid = 0;
  std::string teacherSignAccount;
  // The lesson's members, user id (decimal, as in the upgrade path) -> uid:
  // the class information's own user, the teacher and websocket.members.
  std::map<std::string, long long> memberUids;
};

// Whether a frame's envelope speaks as uid (known false: the endpoint knows
// no uid for the connection): every top-level key that is "UID" in any
// letter case holds uid exactly, as a JSON integer or a text of decimal
// digits only. A frame that is no JSON object, or names no UID, passes.
bool EnvelopeUidIs(const std::string& frame, bool known, long long uid);

// Fills settings from a lesson file's text; false with a reason on bad JSON.
bool ReadWsLessonSettings(const std::string& lessonJson, WsLessonSettings& settings, std::string& error);
// The proof constants of the environment, over the defaults.
void ApplyProofEnvironment(WsLessonSettings& settings);
// The lower-case MD5 of the signed decimal of t * multiplier + addend (64-bit
// wrap-around).
std::string ExpectedProof(std::int64_t t, std::uint64_t multiplier, std::uint64_t addend);

// Service thread, except the hang listener's own thread (which touches only
// its sockets).
class WsSignalling {
 public:
  WsSignalling();
  ~WsSignalling();

  // The lesson's settings, and the record that gets every event too (may be
  // null). Before the service thread runs.
  void SetLesson(const WsLessonSettings& settings, Record* record);

  // The protocol list of the ws and wss listeners.
  const lws_protocols* Protocols() const { return protocols_; }
  void AddRoutes(Router& router);
  // Starts the listener that never answers; its port, or 0.
  int StartHangListener();

  int Callback(lws* wsi, lws_callback_reasons reason, void* in, size_t len);

  // For the scripted teacher. The hook runs on the service thread at a
  // student's close frame; set it before the service thread runs.
  void SetStudentCloseHook(std::function<void()> hook) { studentCloseHook_ = std::move(hook); }
  // Any thread: every student's connection ends without a close frame on the
  // service thread's next turn.
  void DropStudents();

 private:
  struct Conn {
    int id = 0;
    lws* wsi = nullptr;
    std::string lessonId;
    std::string userId;
    int role = 0;
    bool member = false;  // the lesson names the user id: uid is its member's
    long long uid = 0;
    std::deque<std::string> out;
    std::string partial;
    bool drop = false;
    bool sawClose = false;
  };
  struct Session {
    int id;
  };

  std::string CheckPath(const std::string& path, std::string& userId, int& role, std::string& lessonId) const;
  void Note(const std::string& kind, int conn, const std::string& extraJson);
  void Queue(Conn& conn, std::string text);
  Reply Send(const Request& request);
  Reply Drop(const Request& request);

  static int ProtocolCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

  WsLessonSettings settings_;
  Record* record_ = nullptr;
  lws_protocols protocols_[2];
  std::map<int, Conn> conns_;
  int nextId_ = 1;
  int refuse_ = 0;
  int closeAfterOpen_ = 0;
  bool silent_ = false;
  std::map<int, std::deque<std::string>> binaryOut_;  // by connection, sent before its texts
  std::vector<std::string> events_;  // JSON objects
  std::int64_t startMs_ = 0;
  std::function<void()> studentCloseHook_;
  std::atomic<lws_context*> context_{nullptr};  // set on the service thread, read by DropStudents
  std::atomic<bool> dropStudents_{false};
  // The hang listener.
  int hangFd_ = -1;
  std::atomic<bool> hangStop_{false};
  std::thread hangThread_;
};

}  // namespace service
