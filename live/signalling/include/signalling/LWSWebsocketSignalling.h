// The signalling adapter of signal type 1: a websocket connection to an
// address that carries the user, role, lesson and a time proof. An open
// connection counts as a joined channel and every text frame as a channel
// message. The adapter retries on its own (4 attempts, 5000 ms apart, 30000 ms
// in all, on the one clock) before it reports a login failure. A connection
// that closes after an open of under 5 s starts its new cycle after a wait
// (5 s, growing to 30 s on repeats). Logout is final: nothing of the cycle
// before it starts another.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "signalling/IRtmHandler.h"
#include "signalling/LWSWebsocketClient.h"
#include "win32/sync.h"

class CLWSWebsocketSignalling;

// The factory of signal type 1; owns the shared websocket context for its
// lifetime. UI thread.
class CLWSWebsocketRtmHanderFactory : public IRtmHandlerFactory {
 public:
  CLWSWebsocketRtmHanderFactory();
  ~CLWSWebsocketRtmHanderFactory() override;
  int GetType() override;
  int Create(int uid, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) override;
  std::string GetName() override;

 private:
  std::string m_name;
  std::shared_ptr<CLWSWebsocketSignalling> m_handler;
};

// Threads: the UI thread logs in and out; the websocket service thread reports
// open, close, error and messages; the adapter's login and time-limit threads
// and short detached threads (which hold a reference to the adapter) run the
// retry cycle; sender and heartbeat threads send. m_cs (re-entrant) serialises
// StartLoginOrRetry and _StopRetry, and guards the two thread objects;
// m_callbackMutex guards m_callback. Made only through Make.
class CLWSWebsocketSignalling : public IRtmHandler, public std::enable_shared_from_this<CLWSWebsocketSignalling> {
 public:
  static std::shared_ptr<CLWSWebsocketSignalling> Make();
  ~CLWSWebsocketSignalling() override;

  bool Init() override;
  bool Login() override;
  void Relogin() override;
  bool Logout() override;
  bool JoinChannel() override;
  bool LeaveChannel() override;
  bool SendChannelMessage(const std::string& text, bool option) override;
  void SetLoginInfo(const std::string& account, const std::string& token) override;
  void SetChannelId(const std::string& channelId) override;
  void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> callback) override;

  void SetLoginData(const std::string& url, int role, int userId, const std::string& courseIdUtf8);
  void StartLoginOrRetry(bool retry, int code);

  // The address of one attempt at calendar second t; the lesson id is one
  // percent-encoded path segment.
  static std::string BuildUri(const std::string& base, int userId, int role, const std::string& lessonUtf8,
                              std::int64_t t, std::uint64_t multiplier, std::uint64_t addend);

  int GetAttemptCount() const { return m_retryCnt.load(); }
  // Called (any thread) before and after each detached relaunch of the cycle.
  static void SetRelaunchHookForTest(std::function<void(bool before)> hook);

  static constexpr int kShortOpenMs = 5000;
  static constexpr int kMaxFirstWaitMs = 30000;
  LWSWebsocketClient& Client() { return *m_client; }

 private:
  CLWSWebsocketSignalling();

  void _OnWsOpen();
  void _OnWsClose();
  void _OnWsError(LWSWebsocketClient::ErrorType kind);
  void _OnWsMessage(std::string text);
  void _ReportLoginFailed(int scode, int ecode);
  void _StopRetry();
  void _StartLoginOrRetry(bool retry, int code, std::uint64_t generation);
  void _BuildUriAndConnect();
  void _LoginThread(int waitMs);
  void _RetryTimerThread(int limitMs, std::uint64_t generation);
  void _Post(int message, void* record);
  bool _OnOwnThread() const;

  std::mutex m_callbackMutex;
  std::weak_ptr<IRtmMsgCallBack> m_callback;
  std::shared_ptr<LWSWebsocketClient> m_client;
  std::string m_courseId;  // UTF-8
  std::string m_url;
  int m_userId = 0;
  int m_role = 0;
  const int m_maxRetryCnt = 4;
  const int m_retryTimeoutMs = 30000;
  std::atomic<int> m_retryCnt{0};
  const int m_retryWaitMs = 5000;
  std::thread m_retryTimerThread;
  HANDLE m_retryTimerStop = nullptr;
  std::thread m_loginThread;
  HANDLE m_loginStop = nullptr;
  std::atomic<bool> m_started{false};
  CRITICAL_SECTION m_cs;
  // Bumped by Logout; a cycle runs only in the generation it started in.
  std::atomic<std::uint64_t> m_generation{0};
  std::atomic<std::uint64_t> m_cycleGeneration{0};
  // Pacing (under m_cs): when the last open began, how many opens in a row
  // were short, the first wait of the next cycle and of the current one.
  std::atomic<std::uint64_t> m_openedAtMs{0};
  int m_shortOpens = 0;
  int m_nextFirstWaitMs = 0;
  int m_cycleFirstWaitMs = 0;
};
