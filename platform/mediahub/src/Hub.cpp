/*
 * Gives each connection a number and passes what it sends to the side whose prefix starts the
 * message's type. A link made by Connect feeds Receive and, when destroyed, Disconnect; sides
 * answer through SendTo. One mutex covers the sides, the peers and the record hook.
 */
#include "mediahub/Hub.h"

namespace mediahub {

class Hub::InProcessLink : public IHubLink {
 public:
  InProcessLink(Hub& hub, ConnId id) : hub_(hub), id_(id) {}
  ~InProcessLink() override { hub_.Disconnect(id_); }
  void Send(const Message& message) override { hub_.Receive(id_, message); }

 private:
  Hub& hub_;
  const ConnId id_;
};

Hub::Hub() = default;
Hub::~Hub() = default;

bool Hub::AddSide(const std::string& prefix, std::unique_ptr<IHubSide> side) {
  auto lock = Lock();
  if (prefix.empty() || !side) return false;
  for (const auto& entry : sides_) {
    if (entry.first == prefix) return false;
  }
  sides_.emplace_back(prefix, std::move(side));
  return true;
}

IHubSide* Hub::Side(const std::string& prefix) const {
  auto lock = Lock();
  for (const auto& entry : sides_) {
    if (entry.first == prefix) return entry.second.get();
  }
  return nullptr;
}

std::unique_ptr<IHubLink> Hub::Connect(IHubPeer* peer) {
  auto lock = Lock();
  const ConnId id = nextConn_++;
  peers_[id] = peer;
  return std::make_unique<InProcessLink>(*this, id);
}

// Takes no lock: sides call this from handlers that already hold the mutex, and it is not
// recursive.
void Hub::SendTo(ConnId conn, const Message& message) {
  auto it = peers_.find(conn);
  if (it != peers_.end()) it->second->Deliver(message);
}

void Hub::Record(const Message& what) {
  if (recordHook_) recordHook_(what);
}

void Hub::SetRecordHook(std::function<void(const Message&)> hook) {
  auto lock = Lock();
  recordHook_ = std::move(hook);
}

void Hub::Receive(ConnId from, const Message& message) {
  auto lock = Lock();
  if (peers_.count(from) == 0) return;
  // The first side that matches ends the search; a type no prefix fits is dropped.
  for (const auto& [prefix, side] : sides_) {
    if (message.type.compare(0, prefix.size(), prefix) == 0) {
      side->OnMessage(from, message);
      return;
    }
  }
}

void Hub::Disconnect(ConnId conn) {
  auto lock = Lock();
  // The peer goes first, so a SendTo to this connection from a side's OnDisconnect reaches nobody.
  if (peers_.erase(conn) == 0) return;
  for (const auto& entry : sides_) entry.second->OnDisconnect(conn);
}

}  // namespace mediahub
