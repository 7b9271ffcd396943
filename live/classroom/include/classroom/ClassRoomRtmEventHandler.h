// The classroom's sink of signalling events: joins and losses go to the
// classroom logic, command texts to the message handler, relogins and
// failures become prompts. No state; everything is found through the control
// centre. UI thread, except OnSignalFailed, which runs where the signalling
// handlers were made.
#pragma once

#include "signalling/IRtmHandler.h"

class ClassRoomRtmEventHandler : public IRtmEventHandler {
 public:
  void OnSignalChannelJoined() override;
  void OnSignalChannelJoinFailed(int code, SignalStateMap states) override;
  void OnSignalConnectionLost(int reason, bool isRetrying) override;
  void OnSignalConnectionConnected() override;
  void OnSignalRelogin() override;
  void OnMessageChannelReceive(std::string text) override;
  void OnMessageChannelReceiveFrom(int signalType, std::string account, std::string text) override;
  void OnSignalFailed(int code) override;
};
