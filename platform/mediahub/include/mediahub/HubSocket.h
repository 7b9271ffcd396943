// The hub behind a Unix socket, for stand-ins in other processes (the live
// program run end to end against the local service). One message per line.
// The socket's folder should be one only its user can enter (the per-user
// runtime folder); the server refuses to bind over anything but a socket.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "mediahub/Hub.h"

namespace mediahub {

// Serves one hub on one socket path. Its thread reads every client and
// flushes what the hub delivers to them; Start and Stop on the owner's thread.
class HubServer {
 public:
  explicit HubServer(Hub& hub);
  ~HubServer();
  HubServer(const HubServer&) = delete;
  HubServer& operator=(const HubServer&) = delete;

  bool Start(const std::string& socketPath, std::string& error);
  // Ends every client's connection and removes the socket file.
  void Stop();
  const std::string& Path() const { return path_; }

  // A client whose undelivered output passes this is dropped.
  static constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;

 private:
  void Run();

  Hub& hub_;
  std::string path_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Cuts what a member reads from the hub into messages. A line that is no
// message, or is longer than kMaxMessageBytes, is skipped with a log line and
// reading goes on; nothing held grows past the bound.
class HubLineReader {
 public:
  void Take(const char* data, std::size_t size, const std::function<void(const Message&)>& onMessage);

 private:
  std::string buffer_;
  bool skipping_ = false;  // the rest of an over-long line is still to come
};

// Connects to a hub server. The peer gets what the hub sends on the link's
// reader thread and must outlive the link; when the hub goes away it gets
// OnLinkLost. Null (and error set) when the
// socket cannot be reached.
std::unique_ptr<IHubLink> ConnectToHub(const std::string& socketPath, IHubPeer* peer, std::string& error);

}  // namespace mediahub
