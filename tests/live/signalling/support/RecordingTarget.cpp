/*
 * Turns each posted record into plain values that outlive it. Post describes the record, frees it
 * and then appends an Entry under the mutex, so tests read text and numbers and hold no pointer
 * into a record. The readers all go through Entries and so share that one lock.
 */
#include "support/RecordingTarget.h"

namespace sigtest {

// The message number alone picks the struct the pointer is cast to, so a record must be passed
// with its own message. A number without a case gives just that number as text and leaves the
// record unread.
std::string DescribeRecord(int message, const void* record) {
  std::string d = std::to_string(message);
  auto n = [&](const char* key, long long v) { d += std::string(" ") + key + "=" + std::to_string(v); };
  auto t = [&](const char* key, const std::string& v) { d += std::string(" ") + key + "=" + v; };
  switch (message) {
    case kMsgRtmLoginSuccess: {
      auto* r = static_cast<const RtmLoginSuccess*>(record);
      n("type", r->signalType);
      n("v1", r->value1);
      n("v2", r->value2);
      break;
    }
    case kMsgRtmLoginFailed: {
      auto* r = static_cast<const RtmLoginFailed*>(record);
      n("type", r->signalType);
      n("scode", r->scode);
      n("ecode", r->ecode);
      break;
    }
    case kMsgRtmChannelJoined: {
      auto* r = static_cast<const RtmChannelJoined*>(record);
      n("type", r->signalType);
      t("channel", r->channelId);
      break;
    }
    case kMsgRtmChannelJoinFailed: {
      auto* r = static_cast<const RtmChannelJoinFailed*>(record);
      t("channel", r->channelId);
      n("type", r->signalType);
      n("scode", r->scode);
      n("ecode", r->ecode);
      break;
    }
    case kMsgRtmConnectionLost: {
      auto* r = static_cast<const RtmConnectionLost*>(record);
      n("type", r->signalType);
      n("scode", r->scode);
      n("retrying", r->isRetrying ? 1 : 0);
      n("ecode", r->ecode);
      break;
    }
    case kMsgRtmConnectionConnected:
      n("type", static_cast<const RtmConnectionConnected*>(record)->signalType);
      break;
    case kMsgRtmMessageChannelReceive: {
      auto* r = static_cast<const RtmMessageChannelReceive*>(record);
      t("channel", r->channelId);
      t("account", r->account);
      n("rtmuid", r->rtmuid);
      t("msg", r->msg);
      break;
    }
    default:
      break;
  }
  return d;
}

void RecordingTarget::Post(int message, void* record, int signalType) {
  // Everything wanted from the record is copied before FreeSignalRecord below; after that call the
  // pointer is dead.
  Entry e{message, signalType, 0, 0, "", DescribeRecord(message, record)};
  if (message == kMsgRtmLoginFailed) {
    e.scode = static_cast<RtmLoginFailed*>(record)->scode;
    e.ecode = static_cast<RtmLoginFailed*>(record)->ecode;
  } else if (message == kMsgRtmMessageChannelReceive) {
    e.text = static_cast<RtmMessageChannelReceive*>(record)->msg;
  }
  FreeSignalRecord(message, record);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(e));
}

// Returning a copy lets a test loop over it while other threads go on posting.
std::vector<RecordingTarget::Entry> RecordingTarget::Entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<std::string> RecordingTarget::Descriptions() {
  std::vector<std::string> out;
  for (auto& e : Entries()) out.push_back(e.description);
  return out;
}

size_t RecordingTarget::Count(int message) {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (auto& e : Entries()) n += e.message == message;
  return n;
}

}  // namespace sigtest
