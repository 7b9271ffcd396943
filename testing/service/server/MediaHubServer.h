// The media hub of the local service: the in-process hub with its media side,
// behind a Unix socket in a folder only this user can enter, so the live
// program's media stand-in joins the lesson's channel here. The channel
// (App ID, tokens, members already present) comes from the lesson's "rtc"
// and "teacher" sections; everything the hub sees goes to the record as
// "hub" events. Start and Stop on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mediahub/Hub.h"
#include "mediahub/HubSocket.h"
#include "mediahub/RtcHub.h"

struct cJSON;

namespace service {

class Record;

// Fills config from the lesson's "rtc" object and the teacher's camera uid of
// its "teacher" object (a member with camera and microphone on unless "rtc"
// lists it). False with a message when a section has the wrong form; a
// missing "rtc" gives no channel (empty App ID).
bool ReadRtcChannelConfig(const cJSON* rtc, const cJSON* teacher, mediahub::RtcChannelConfig& config,
                          std::string& error);

class MediaHubServer {
 public:
  explicit MediaHubServer(Record& record);
  ~MediaHubServer();

  // socketPath empty: "hub.sock" in a new private folder.
  bool Start(const mediahub::RtcChannelConfig& config, const std::string& socketPath, std::string& error);
  void Stop();
  const std::string& SocketPath() const { return socketPath_; }
  mediahub::RtcSide* Rtc() { return rtc_; }
  mediahub::Hub& Hub() { return hub_; }
  // Runs under the hub's lock for everything the hub records (a member's
  // join, a logout, ...); set before Start.
  void SetEventHook(std::function<void(const mediahub::Message&)> hook) { eventHook_ = std::move(hook); }

 private:
  Record& record_;
  mediahub::Hub hub_;
  mediahub::RtcSide* rtc_ = nullptr;
  std::unique_ptr<mediahub::HubServer> server_;
  std::string socketPath_;
  std::string ownFolder_;  // removed at Stop
  std::function<void(const mediahub::Message&)> eventHook_;
};

}  // namespace service
