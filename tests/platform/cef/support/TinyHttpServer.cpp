/*
 * Answers the tests' HTTP requests from a table of routes on one background thread. The
 * constructor binds, listens and starts the thread; Serve then takes one connection at a time,
 * records the request and sends the matching reply or a 404. Route and Requests may be called
 * while it runs, since a mutex guards both containers.
 */
#include "support/TinyHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Port 0 makes the system choose, and getsockname tells the result. The caller owns the returned
// descriptor.
int BindLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}
}  // namespace

int ClosedLoopbackPort() {
  int port = 0;
  int fd = BindLoopback(port);
  close(fd);
  return port;
}

TinyHttpServer::TinyHttpServer() {
  listen_ = BindLoopback(port_);
  listen(listen_, 16);
  // The port is known and the socket listening before the thread starts, so clients can connect as
  // soon as the constructor returns.
  thread_ = std::thread([this] { Serve(); });
}

TinyHttpServer::~TinyHttpServer() {
  stop_ = true;
  // Join before closing, so that the thread never polls a closed descriptor.
  thread_.join();
  close(listen_);
}

void TinyHttpServer::Route(const std::string& path, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = reply;
}

std::string TinyHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TinyHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TinyHttpServer::Serve() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    // The 50 ms limit lets an idle loop notice stop_.
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept(listen_, nullptr, nullptr);
    if (c < 0) continue;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    std::string path;
    size_t sp = req.find(' ');
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives the 6 characters "/a?b=1".
    // Routes must therefore include the query.
    if (sp != std::string::npos) path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
    Reply reply{404, "<title>Not Found</title>", {}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req);
      auto it = routes_.find(path);
      // The reply is copied, so the lock is not held during the send.
      if (it != routes_.end()) reply = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " +
                      std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
    bool typed = false;
    for (const auto& h : reply.headers) {
      out += h + "\r\n";
      typed = typed || h.rfind("Content-Type:", 0) == 0;
    }
    if (!typed) out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "\r\n" + reply.body;
    // MSG_NOSIGNAL keeps a client that has gone away from killing the test with SIGPIPE.
    send(c, out.data(), out.size(), MSG_NOSIGNAL);
    // Ends the reply, then reads until the client closes; closing with unread input could reset
    // the connection and lose the reply.
    shutdown(c, SHUT_WR);
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  }
}
