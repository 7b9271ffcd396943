// The web server of the local service: one libwebsockets context with a plain
// HTTP and an HTTPS listener on loopback ports the system chooses. Everything
// runs on the thread that calls Run; only Stop may come from another thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Routes.h"

struct lws_context;
struct lws;

namespace service {

class WsSignalling;

// One header of a request as the parser keeps it (a lws_token_indexes value).
std::string CopyToken(lws* wsi, int tokenIndex);

class HttpServer {
 public:
  HttpServer(Router& router, RequestStats& stats);
  ~HttpServer();

  // Websocket signalling listeners (ws, and wss with the certificate) beside
  // the HTTP ones; set before Start.
  void SetWsSignalling(WsSignalling* ws) { ws_ = ws; }
  int WsPort() const { return wsPort_; }
  int WssPort() const { return wssPort_; }
  // certFile/keyFile: the server certificate (empty: no HTTPS listener).
  bool Start(const std::string& certFile, const std::string& keyFile);
  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  // Serves until Stop is called or stopFlag (when given) is set.
  void Run(const std::atomic<bool>* stopFlag = nullptr);
  void Stop();
  // Ends the context; Stop is a no-op from then on.
  void Shutdown();

  Router& router() { return router_; }
  RequestStats& stats() { return stats_; }

 private:
  bool StartWsListeners(const std::string& certFile, const std::string& keyFile);

  Router& router_;
  RequestStats& stats_;
  std::mutex contextMutex_;  // guards context_ against Stop from other threads
  lws_context* context_ = nullptr;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  WsSignalling* ws_ = nullptr;
  int wsPort_ = 0;
  int wssPort_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace service
