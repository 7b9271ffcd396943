// A small HTTP/1.1 server on 127.0.0.1 with a port the system picks, for the
// engine's tests. One connection at a time; every reply closes it.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TinyHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
  };
  TinyHttpServer();
  ~TinyHttpServer();
  void Route(const std::string& path, const Reply& reply);
  std::string Url(const std::string& path) const;
  int Port() const { return port_; }
  // Request header blocks received, in order.
  std::vector<std::string> Requests();

 private:
  void Serve();
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards routes_ and requests_
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port with nothing listening on it.
int ClosedLoopbackPort();
