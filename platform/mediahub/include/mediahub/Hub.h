// The local media hub: the in-process bus that SDK stand-ins attach to, so a
// simulated teacher and other students share a lesson's channels with the
// program under test. The local service puts the same hub behind a socket
// (HubSocket.h); a stand-in in another process reaches it through that.
//
// How a side attaches. The hub itself knows connections and the record hook;
// what a channel means belongs to a side. A side (the media side in
// RtcHub.h; a messaging side the same way) derives from IHubSide, is added
// with Hub::AddSide under a type prefix ("rtc.", "rtm."), and from then on
// gets every message whose type starts with that prefix, plus the end of
// every connection. It keeps its channels in a ChannelTable (by App ID and
// channel name, members by id) and answers with Hub::SendTo. A stand-in
// attaches with Hub::Connect (in process) or ConnectToHub (socket), gives an
// IHubPeer for what comes back, and sends its side's messages on the link.
//
// Locking: one mutex per hub guards every side and the connection table.
// Sides' handlers run with it held; a side's own public operations take it
// through Hub::Lock. IHubPeer::Deliver runs with it held too, so a peer only
// queues what it gets and never calls back into the hub from Deliver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediahub/Message.h"

namespace mediahub {

using ConnId = std::uint64_t;

// What the hub sends to one member. Called with the hub's lock held.
class IHubPeer {
 public:
  virtual ~IHubPeer() = default;
  virtual void Deliver(const Message& message) = 0;
  // A socket link's hub went away (not called when the link is destroyed).
  // Called once, on the link's reader thread, with no lock held; the link
  // gets nothing more and may then be destroyed by its owner.
  virtual void OnLinkLost() {}
};

// A member's way to the hub; Send may be called from any thread. Destroying
// the link ends the connection: its sides see OnDisconnect, and its peer gets
// nothing more once the destructor has returned.
class IHubLink {
 public:
  virtual ~IHubLink() = default;
  virtual void Send(const Message& message) = 0;
};

// One side of the hub. Every call comes with the hub's lock held.
class IHubSide {
 public:
  virtual ~IHubSide() = default;
  virtual void OnMessage(ConnId from, const Message& message) = 0;
  virtual void OnDisconnect(ConnId conn) = 0;
};

// Channels by App ID and name; members by id. Guarded by the hub's lock.
struct ChannelKey {
  std::string appId;
  std::string name;
  auto operator<=>(const ChannelKey&) const = default;
};

template <typename Id, typename Member>
class ChannelTable {
 public:
  using Members = std::map<Id, Member>;

  Members& Open(const ChannelKey& key) { return channels_[key]; }
  Members* Find(const ChannelKey& key) {
    auto it = channels_.find(key);
    return it == channels_.end() ? nullptr : &it->second;
  }
  Member* FindMember(const ChannelKey& key, const Id& id) {
    Members* members = Find(key);
    if (!members) return nullptr;
    auto it = members->find(id);
    return it == members->end() ? nullptr : &it->second;
  }
  // Removes the member; the channel goes with its last member.
  void Remove(const ChannelKey& key, const Id& id) {
    auto it = channels_.find(key);
    if (it == channels_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) channels_.erase(it);
  }
  std::map<ChannelKey, Members>& All() { return channels_; }

 private:
  std::map<ChannelKey, Members> channels_;
};

class Hub {
 public:
  Hub();
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Before the first Connect. The hub owns the side; a second side with the
  // same prefix replaces nothing and is refused (false).
  bool AddSide(const std::string& prefix, std::unique_ptr<IHubSide> side);
  // The side added under prefix, or null. It lives as long as the hub.
  IHubSide* Side(const std::string& prefix) const;

  // The peer must outlive the returned link.
  std::unique_ptr<IHubLink> Connect(IHubPeer* peer);

  // The lock that guards the hub and its sides.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }

  // With the lock held: delivers to one connection (nothing when it is gone).
  void SendTo(ConnId conn, const Message& message);
  // With the lock held: hands a record of what the hub saw to the hook.
  void Record(const Message& what);
  // Any thread; called with the lock held for every record.
  void SetRecordHook(std::function<void(const Message&)> hook);

 private:
  class InProcessLink;
  void Receive(ConnId from, const Message& message);
  void Disconnect(ConnId conn);

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::unique_ptr<IHubSide>>> sides_;
  std::map<ConnId, IHubPeer*> peers_;
  ConnId nextConn_ = 1;
  std::function<void(const Message&)> recordHook_;
};

}  // namespace mediahub
