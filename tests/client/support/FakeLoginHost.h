// The run data, event relay and web API a login logic sees in tests: what it
// was told, recorded under a lock (replies come on a request worker).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "client/LoginLogic.h"
#include "client/WebRequest.h"
#include "shared/WaitLimit.h"

namespace settings_test {

// Stands in for the host of a login logic. Tests fill the public fields before the first query,
// wait for an event, and then read what was recorded. The fields themselves are not guarded; only
// the methods take the lock, so direct access is meant for times when no request is running.
class FakeLoginHost : public KorvelClient::ILoginLogicHost {
 public:
  std::wstring GetFileVersion() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return facts.fileVersion;
  }
  std::wstring GetMacAddress() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return facts.macAddress;
  }
  void SetMachineFacts(const KorvelClient::MachineFacts& value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    facts = value;
    // Keeps the calling thread's id, so a test can tell whether the facts came from its own
    // thread.
    factsThreads.push_back(std::this_thread::get_id());
  }
  void SetEyeCare(int state, bool used) override {
    std::lock_guard<std::mutex> lock(mutex_);
    eyeCareState = state;
    eyeCareUsed = used;
  }
  void SetUpdateInfo(const KorvelClient::VersionUpdateInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    offer = info;
    // Counts calls, which tells an offer stored again with equal values from one never stored.
    ++offersStored;
  }
  KorvelClient::VersionUpdateInfo GetUpdateInfo() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return offer;
  }
  void Notify(int event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(event);
    changed_.notify_all();
  }
  // Read without the lock, so web has to be set before the logic asks.
  KorvelClient::CWebRequest* GetWebRequest() override { return web; }

  // Counts all events since construction, not new ones; events that came before the call satisfy
  // it at once. False means the hang limit passed.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()),
                             [&] { return events.size() >= count; });
  }
  std::vector<int> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events;
  }

  KorvelClient::CWebRequest* web = nullptr;
  KorvelClient::MachineFacts facts;
  std::vector<std::thread::id> factsThreads;
  // Stays -1 until a SetEyeCare call replaces it.
  int eyeCareState = -1;
  bool eyeCareUsed = false;
  KorvelClient::VersionUpdateInfo offer;
  int offersStored = 0;
  std::vector<int> events;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace settings_test
