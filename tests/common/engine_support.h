// Sinks that record what the engines report, and a transfer seam whose calls
// block until the test lets them go, for exact control of order and overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/DownLoader.h"
#include "common/UpLoader.h"
#include "shared/WaitLimit.h"

namespace engine_test {

// Waits (real time, bounded) until pred holds; the result says whether it did.
template <class Pred>
bool WaitUntil(std::mutex& m, std::condition_variable& cv, Pred pred, int limitMs = korvel_test::HangLimitMs()) {
  std::unique_lock<std::mutex> lock(m);
  return cv.wait_for(lock, std::chrono::milliseconds(limitMs), pred);
}

struct Note {
  int status;
  std::string key;  // path (requests) or URL (downloads)
  std::string data;
  bool zeroAfterData;
  std::intptr_t user;
  void* holder;
  int progress;
};

class UploadSink : public QXNET::IUploadNotify {
 public:
  int OnUploadNotify(int status, const char*, const char* path, char* data, std::uint64_t length, int progress,
                     UploadReplyCallback, void* holder, std::intptr_t user) override {
    Note n{status, path, data ? std::string(data, length) : "", data ? data[length] == 0 : false, user, holder,
           progress};
    // The hook runs before the note counts, so a test that waits for the
    // note also waits for its hook.
    std::function<void(const Note&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(n);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back(n);
    }
    cv_.notify_all();
    return 0;
  }
  int OnUploadDiscarded(const char*, const char* path, UploadReplyCallback, void*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_.push_back(path);
    cv_.notify_all();
    return 0;
  }
  // Statuses reported for one path, in order.
  std::vector<int> Statuses(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const Note& n : notes_) {
      if (n.key == path) out.push_back(n.status);
    }
    return out;
  }
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  std::vector<std::string> Discarded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return discarded_;
  }
  // Waits until count final statuses (3, 4) have arrived.
  bool WaitFinals(size_t count) {
    return WaitUntil(mutex_, cv_, [&] {
      size_t n = 0;
      for (const Note& note : notes_) n += (note.status == 3 || note.status == 4);
      return n >= count;
    });
  }
  void SetHook(std::function<void(const Note&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Note> notes_;
  std::vector<std::string> discarded_;
  std::function<void(const Note&)> hook_;
};

class DownloadSink : public QXNET::IDownloadNotify {
 public:
  int OnDownloadNotify(int status, const wchar_t* url, const wchar_t*, char*, std::uint64_t, int progress,
                       DownloadReplyCallback, std::intptr_t user) override {
    Note n{status, Narrow(url), "", false, user, nullptr, progress};
    // The hook runs before the note counts, so a test that waits for the
    // note also waits for its hook.
    std::function<void(const Note&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(n);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back(n);
    }
    cv_.notify_all();
    return 0;
  }
  int OnDownloadDiscarded(const wchar_t* url, const wchar_t*, DownloadReplyCallback, std::intptr_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_.push_back(Narrow(url));
    cv_.notify_all();
    return 0;
  }
  std::vector<int> Statuses(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const Note& n : notes_) {
      if (n.key == url) out.push_back(n.status);
    }
    return out;
  }
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  std::vector<std::string> Discarded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return discarded_;
  }
  bool WaitFinals(size_t count) {
    return WaitUntil(mutex_, cv_, [&] {
      size_t n = 0;
      for (const Note& note : notes_) n += (note.status == 3 || note.status == 4 || note.status == 9);
      return n >= count;
    });
  }
  void SetHook(std::function<void(const Note&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }
  static std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; ++w) s += char(*w);
    return s;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Note> notes_;
  std::vector<std::string> discarded_;
  std::function<void(const Note&)> hook_;
};

// A transfer seam: every call records its key and thread, waits until the
// test releases that key, then gives the result set for it.
class Gate {
 public:
  struct Outcome {
    bool ok = true;
    std::string reply = "{}";
    int code = 0;     // downloads: 0 or an error code
    long status = 200;
  };

  // Calls whose key is not held pass at once.
  void Hold(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.insert(key);
  }
  void Release(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(key);
    cv_.notify_all();
  }
  void SetOutcome(const std::string& key, Outcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_[key] = std::move(outcome);
  }
  // A list of outcomes used one per call, the last one repeating.
  void SetOutcomes(const std::string& key, std::vector<Outcome> outcomes) {
    std::lock_guard<std::mutex> lock(mutex_);
    sequences_[key] = std::move(outcomes);
  }

  Outcome Call(const std::string& key) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.push_back(key);
    threads_[key].insert(std::this_thread::get_id());
    ++running_[key];
    cv_.notify_all();
    cv_.wait(lock, [&] { return held_.count(key) == 0; });
    --running_[key];
    ++ended_[key];
    Outcome out = outcomes_.count(key) ? outcomes_[key] : Outcome{};
    if (auto it = sequences_.find(key); it != sequences_.end() && !it->second.empty()) {
      out = it->second.front();
      if (it->second.size() > 1) it->second.erase(it->second.begin());
    }
    cv_.notify_all();
    return out;
  }

  bool WaitStarted(const std::string& key, int times = 1) {
    return WaitUntil(mutex_, cv_, [&] { return Count(started_, key) >= times; });
  }
  bool WaitEnded(const std::string& key, int times = 1) {
    return WaitUntil(mutex_, cv_, [&] { return ended_[key] >= times; });
  }
  int Started(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Count(started_, key);
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  std::set<std::thread::id> Threads(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_[key];
  }
  // Releases everything from now on.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
    cv_.notify_all();
  }

  QXNET::RequestTransfer Requests() {
    return [this](bool, const std::string& url, const std::string&, const std::string&, const std::string&,
                  std::string& reply, const std::atomic<bool>*) {
      Outcome o = Call(PathOf(url));
      if (o.ok) reply = o.reply;
      return o.ok;
    };
  }
  QXNET::DownloadTransfer Downloads() {
    return [this](const std::string& url, const std::string&, const std::wstring&, const std::string&,
                  long& status, const std::atomic<bool>*) {
      Outcome o = Call(url);
      if (o.code == 0) status = o.status;
      return o.code;
    };
  }

 private:
  static int Count(const std::vector<std::string>& v, const std::string& key) {
    int n = 0;
    for (const auto& s : v) n += (s == key);
    return n;
  }
  // The request engine builds "https://host/path": the key is the path.
  static std::string PathOf(const std::string& url) {
    size_t scheme = url.find("://");
    size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "" : url.substr(slash);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> held_;
  std::map<std::string, Outcome> outcomes_;
  std::map<std::string, std::vector<Outcome>> sequences_;
  std::vector<std::string> started_;
  std::map<std::string, std::set<std::thread::id>> threads_;
  std::map<std::string, int> running_;
  std::map<std::string, int> ended_;
};

}  // namespace engine_test
