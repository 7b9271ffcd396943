// The local service's websocket endpoint as a test peer: starts the service,
// reads its record of upgrades, frames and closes, and drives it (refuse,
// send, drop) through its control routes. Waits are bounded in real time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/LocalService.h"
#include "shared/WaitLimit.h"

namespace sigtest {

struct WsEvent {
  std::string kind;  // upgrade, refused, open, in, out, close, closed
  int conn = 0;
  std::string path;
  std::string scheme;
  std::string reason;
  std::string text;
  long long size = 0;
  int code = 0;
  bool closeFrame = false;
  std::string userId;
  int role = 0;
  long long t = 0;
};

class WsPeer {
 public:
  explicit WsPeer(const std::string& lessonFile = "");
  bool ok() const { return service_->ok() && service_->wsPort() > 0; }
  service::LocalService& service() { return *service_; }

  std::vector<WsEvent> Events();
  std::vector<WsEvent> Events(const std::string& kind);
  // Waits until pred holds for the record (bounded); false when it never did.
  bool WaitFor(const std::function<bool(const std::vector<WsEvent>&)>& pred, unsigned limitMs = korvel_test::HangLimitMs());
  // Waits until at least n events of a kind are recorded.
  bool WaitForCount(const std::string& kind, size_t n, unsigned limitMs = korvel_test::HangLimitMs());

  void Clear();
  void Refuse(int count);
  // Accept the next count upgrades and end each at once (-1: all).
  void CloseAfterOpen(int count);
  // Stop answering (and reading) every connection without closing it.
  void Silence(bool silent);
  int Send(const std::string& text, const std::string& to = "all");
  int SendBytes(long long size, const std::string& to = "all");
  int SendBinary(const std::string& bytes, const std::string& to = "all");
  int Drop(const std::string& to = "all");

 private:
  std::string Get(const std::string& path, const std::string& body = "", bool post = false);
  std::unique_ptr<service::LocalService> service_;
};

// Waits (real time, bounded) for a condition that other threads make true.
bool WaitUntil(const std::function<bool()>& pred, unsigned limitMs = korvel_test::HangLimitMs());

}  // namespace sigtest
