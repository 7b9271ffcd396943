// Event records of signalling. Each record is a heap object of its own type,
// made zeroed by its producer on an SDK or socket thread and handed over once
// through IRtmMsgCallBack::Post; from then on it belongs to the receiver.
// Whoever cannot deliver a record frees it through the typed free function of
// its number, never through another type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Window messages of the callback window (wParam the record, lParam the
// signal type).
enum RtmMessage : int {
  kMsgSignalError = 1025,
  kMsgRtmLoginSuccess = 1026,
  kMsgRtmLoginFailed = 1027,
  kMsgSignalLogout = 1028,
  kMsgRtmChannelJoined = 1029,
  kMsgRtmChannelJoinFailed = 1030,
  kMsgRtmConnectionLost = 1031,
  kMsgRtmConnectionConnected = 1032,
  kMsgSignalMessageSendError = 1033,
  kMsgSignalMessageSendSuccess = 1034,
  kMsgRtmMessageInstantReceive = 1035,
  kMsgRtmMessageChannelReceive = 1036,
};
inline constexpr int kFirstRtmMessage = kMsgSignalError;
inline constexpr int kLastRtmMessage = kMsgRtmMessageChannelReceive;

struct SignalError {
  std::string text;
  std::int32_t code = 0;
  std::string detail;
};
struct RtmLoginSuccess {
  std::int32_t signalType = 0;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};
struct RtmLoginFailed {
  std::int32_t signalType = 0;
  std::int32_t scode = 0;
  std::int32_t ecode = 0;
  std::wstring text;
};
struct SignalLogout {
  std::int32_t signalType = 0;
  std::int32_t scode = 0;
  std::int32_t ecode = 0;
};
struct RtmChannelJoined {
  std::int32_t signalType = 0;
  std::string channelId;
};
struct RtmChannelJoinFailed {
  std::string channelId;
  std::int32_t signalType = 0;
  std::int32_t scode = 0;
  std::int32_t ecode = 0;
};
struct RtmConnectionLost {
  std::int32_t signalType = 0;
  std::int32_t scode = 0;
  bool isRetrying = false;
  std::int32_t ecode = 0;
};
struct RtmConnectionConnected {
  std::int32_t signalType = 0;
};
struct SignalMessageSendError {
  std::string text;
};
struct SignalMessageSendSuccess {
  std::string text;
};
struct RtmMessageInstantReceive {
  std::string sender;
  std::int32_t value = 0;
  std::string msg;
};
struct RtmMessageChannelReceive {
  std::string channelId;
  std::string account;
  std::int32_t rtmuid = 0;
  std::string msg;
};

// Takes a handed-over record of type T into a shared pointer.
template <typename T>
std::shared_ptr<T> TakeRecord(void* record) {
  return std::shared_ptr<T>(static_cast<T*>(record));
}

// Frees a record of window message `message`; a number outside 1025..1036
// frees nothing (there is no record type to free it as).
void FreeSignalRecord(int message, void* record);

// The RTM adapter's SDK-side records, between its event sink and its
// translator. Their ids are Post arguments only, never window messages.
namespace SingleDesc {

enum SdkEvent : int {
  kConnectionStateChanged = 1027,
  kLoginSuccess = 1028,
  kLogout = 1029,
  kLoginFailed = 1030,
  kChannelJoin = 1031,
  kChannelJoinFailed = 1032,
  kChannelLeave = 1033,
  kMessageSendResult = 1050,
  kMessagePeerReceive = 1052,
  kMessageChannelReceive = 1053,
};

struct AGTagConnectionStateChanged {
  std::int32_t state = 0;
  std::int32_t reason = 0;
};
struct AGTagLoginSuccess {
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};
struct AGTagLogout {
  std::int32_t errorCode = 0;
};
struct AGTagLoginFailed {
  std::int32_t errorCode = 0;
};
struct AGTagChannelJoin {
  std::string channelId;
};
struct AGTagChannelJoinFailed {
  std::string channelId;
  std::int32_t errorCode = 0;
};
struct AGTagChannelLeave {
  std::string channelId;
  std::int32_t errorCode = 0;
};
struct AGTagMessageSendResult {
  std::string messageId;
};
struct AGTagMessagePeerReceive {
  std::string peerId;
  std::int32_t value = 0;
  std::string text;
};
struct AGTagMessageChannelReceive {
  std::string channelId;
  std::string userId;
  std::int32_t uid = 0;
  std::string text;
};

// Frees an SDK-side record of event `id`; an unknown id frees nothing.
void FreeRecord(int id, void* record);

}  // namespace SingleDesc
