/*
 * Deletes records that travel as void pointers together with a numeric id. Two separate id sets
 * are served, one for the window messages of the signalling manager and one in SingleDesc, and an
 * id from one must not be used with the other.
 */
#include "signalling/RtmRecords.h"

// Deleting through void* would run no destructor, so the cast has to restore the exact type that
// was allocated. A new message needs a case here as well as in
// CRtmHandlerMgr::HandleCallbackMessage. Null is accepted, and an unlisted message deletes
// nothing.
void FreeSignalRecord(int message, void* record) {
  if (!record) return;
  switch (message) {
    case kMsgSignalError: delete static_cast<SignalError*>(record); break;
    case kMsgRtmLoginSuccess: delete static_cast<RtmLoginSuccess*>(record); break;
    case kMsgRtmLoginFailed: delete static_cast<RtmLoginFailed*>(record); break;
    case kMsgSignalLogout: delete static_cast<SignalLogout*>(record); break;
    case kMsgRtmChannelJoined: delete static_cast<RtmChannelJoined*>(record); break;
    case kMsgRtmChannelJoinFailed: delete static_cast<RtmChannelJoinFailed*>(record); break;
    case kMsgRtmConnectionLost: delete static_cast<RtmConnectionLost*>(record); break;
    case kMsgRtmConnectionConnected: delete static_cast<RtmConnectionConnected*>(record); break;
    case kMsgSignalMessageSendError: delete static_cast<SignalMessageSendError*>(record); break;
    case kMsgSignalMessageSendSuccess: delete static_cast<SignalMessageSendSuccess*>(record); break;
    case kMsgRtmMessageInstantReceive: delete static_cast<RtmMessageInstantReceive*>(record); break;
    case kMsgRtmMessageChannelReceive: delete static_cast<RtmMessageChannelReceive*>(record); break;
    default: break;
  }
}

namespace SingleDesc {

// Works by the same rule for the AGTag records: the id must be the one the record was created for,
// since a wrong one would delete it as another type.
void FreeRecord(int id, void* record) {
  if (!record) return;
  switch (id) {
    case kConnectionStateChanged: delete static_cast<AGTagConnectionStateChanged*>(record); break;
    case kLoginSuccess: delete static_cast<AGTagLoginSuccess*>(record); break;
    case kLogout: delete static_cast<AGTagLogout*>(record); break;
    case kLoginFailed: delete static_cast<AGTagLoginFailed*>(record); break;
    case kChannelJoin: delete static_cast<AGTagChannelJoin*>(record); break;
    case kChannelJoinFailed: delete static_cast<AGTagChannelJoinFailed*>(record); break;
    case kChannelLeave: delete static_cast<AGTagChannelLeave*>(record); break;
    case kMessageSendResult: delete static_cast<AGTagMessageSendResult*>(record); break;
    case kMessagePeerReceive: delete static_cast<AGTagMessagePeerReceive*>(record); break;
    case kMessageChannelReceive: delete static_cast<AGTagMessageChannelReceive*>(record); break;
    default: break;
  }
}

}  // namespace SingleDesc
