// Fake signalling adapters and factories, and a recording classroom sink, for
// the manager's tests. Adapters record their calls from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signalling/IRtmHandler.h"

namespace sigtest {

class FakeHandler : public IRtmHandler {
 public:
  // The call is recorded even when initResult makes it fail, since Add itself returns true.
  bool Init() override { return Add("Init") && initResult; }
  bool Login() override { return Add("Login"); }
  void Relogin() override { Add("Relogin"); }
  bool Logout() override { return Add("Logout"); }
  bool JoinChannel() override { return Add("JoinChannel"); }
  bool LeaveChannel() override { return Add("LeaveChannel"); }
  // The option becomes a suffix: "hi" with false is recorded as "Send:hi:0".
  bool SendChannelMessage(const std::string& text, bool option) override {
    Add(std::string("Send:") + text + (option ? ":1" : ":0"));
    return true;
  }
  void SetLoginInfo(const std::string&, const std::string&) override {}
  void SetChannelId(const std::string&) override {}
  // Takes the lock itself instead of calling Add, which would lock the same non-recursive mutex
  // again. The weak pointer doesn't keep the receiver alive.
  void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(cb);
    calls_.push_back("SetMsgCallBack");
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Counts exact matches on a copy from Calls(), so the lock is not held during the comparison.
  int Count(const std::string& call) {
    int n = 0;
    for (auto& c : Calls()) n += c == call;
    return n;
  }
  // rfind from position 0 can match only at the start, so "Send:" counts "Send:hi:0" but not a
  // text that has it further in.
  int CountPrefix(const std::string& prefix) {
    int n = 0;
    for (auto& c : Calls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // State at Init: proves the manager set 0 just before it.
  int stateAtInit = -1;
  bool initResult = true;

 private:
  bool Add(const std::string& call) {
    // Taken before the call is listed, so a test that finds "Init" in Calls() also finds the
    // state.
    if (call == "Init") stateAtInit = GetState();
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    return true;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::weak_ptr<IRtmMsgCallBack> callback_;
};

class FakeFactory : public IRtmHandlerFactory {
 public:
  FakeFactory(int type, int result = 0) : type_(type), result_(result) {}
  bool initResult = true;  // what the adapters' Init answers
  int GetType() override { return type_; }
  std::string GetName() override { return "fake" + std::to_string(type_); }
  // Failed attempts count in created too. A nonzero result leaves both out and last untouched, so
  // last may still be the handler of an earlier success.
  int Create(int, SignalLoginParams, std::shared_ptr<IRtmHandler>* out) override {
    created++;
    if (result_ != 0) return result_;
    last = std::make_shared<FakeHandler>();
    // Copied at creation: changing the factory's initResult later affects only handlers made after
    // that.
    last->initResult = initResult;
    *out = last;
    return 0;
  }
  // Shares ownership with the caller of Create, so a test can still read the recorded calls after
  // the manager has dropped its handler.
  std::shared_ptr<FakeHandler> last;
  int created = 0;

 private:
  int type_;
  int result_;
};

// Records every sink call as a text, on the UI thread.
class RecordingSink : public IRtmEventHandler {
 public:
  void OnSignalChannelJoined() override { calls.push_back("Joined"); }
  void OnSignalChannelJoinFailed(int code, SignalStateMap states) override {
    calls.push_back("JoinFailed:" + std::to_string(code));
    // Holds only the latest failure's states, while calls keeps an entry for each one.
    lastStates = std::move(states);
  }
  void OnSignalConnectionLost(int scode, bool isRetrying) override {
    // A loss with code 5 reads "Lost:5:retrying" during retries and "Lost:5" otherwise; Count
    // needs the full text.
    calls.push_back("Lost:" + std::to_string(scode) + (isRetrying ? ":retrying" : ""));
  }
  void OnSignalConnectionConnected() override { calls.push_back("Connected"); }
  void OnSignalRelogin() override { calls.push_back("Relogin"); }
  void OnMessageChannelReceive(std::string text) override { calls.push_back("Msg:" + text); }
  void OnSignalFailed(int code) override { calls.push_back("Failed:" + std::to_string(code)); }
  int Count(const std::string& call) const {
    int n = 0;
    for (auto& c : calls) n += c == call;
    return n;
  }
  std::vector<std::string> calls;
  SignalStateMap lastStates;
};

}  // namespace sigtest
