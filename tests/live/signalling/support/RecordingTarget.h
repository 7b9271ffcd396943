// A record target that keeps a text for every record posted to it (then frees
// the record as its own type); any thread posts, the test reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "signalling/IRtmHandler.h"
#include "signalling/RtmRecords.h"
#include "support/WsPeer.h"
#include "shared/WaitLimit.h"

namespace sigtest {

// "1031 type=0 scode=6 retrying=0 ecode=8" and the like.
std::string DescribeRecord(int message, const void* record);

class RecordingTarget : public IRtmMsgCallBack {
 public:
  struct Entry {
    int message;
    int signalType;
    int scode;
    int ecode;
    std::string text;  // the message text of 1036
    std::string description;
  };
  void Post(int message, void* record, int signalType) override;
  std::vector<Entry> Entries();
  std::vector<std::string> Descriptions();
  size_t Count(int message);
  // Waits (bounded) until at least n records of that message arrived.
  bool WaitCount(int message, size_t n, unsigned limitMs = korvel_test::HangLimitMs()) {
    return WaitUntil([&] { return Count(message) >= n; }, limitMs);
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace sigtest
