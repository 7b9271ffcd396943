// A small websocket client over libwebsockets: one ws or wss connection, four
// callbacks and a queue of outgoing text frames. All connections of the
// process share one context served by one service thread, and only that thread
// calls into libwebsockets: Connect, Send and Close queue a request and wake it
// (lws_cancel_service). Callbacks run on the service thread, except the error
// of a URI that cannot be used, which runs on the caller of Connect. Only text
// frames of well-formed UTF-8 are messages; others are dropped with a log
// line. An open connection that hears nothing is pinged, and counts as lost
// (the close callback) when the silence goes on.
#pragma once

#include <libwebsockets.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class LWSWebsocketClient {
 public:
  enum ErrorType : int {
    kConnectFailed = 1,  // refused request, connection error, certificate or host mismatch
    kBadUri = 2,         // empty or unparsable URI (or a path too long to send)
    kBadScheme = 3,      // neither "ws" nor "wss"
  };
  enum State : int { kConnecting = 0, kOpen = 1, kClosed = 2 };

  using OpenCallback = std::function<void()>;
  using CloseCallback = std::function<void()>;
  using ErrorCallback = std::function<void(ErrorType)>;
  using MessageCallback = std::function<void(std::string)>;

  // A text frame longer than this is dropped (and logged), not delivered.
  static constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

  LWSWebsocketClient();
  virtual ~LWSWebsocketClient();
  LWSWebsocketClient(const LWSWebsocketClient&) = delete;
  LWSWebsocketClient& operator=(const LWSWebsocketClient&) = delete;

  // Any thread.
  void SetUri(const std::string& uri);
  void SetCallbacks(OpenCallback open, CloseCallback close, ErrorCallback error, MessageCallback message);
  void Connect();
  // False when the text is empty or the connection is not open.
  bool Send(const std::string& text);
  // Safe in any state; no callback of the closed connection follows.
  void Close();
  int GetState() const;

  struct Core;

 private:
  std::shared_ptr<Core> m_core;
};

// Puts one connection's received pieces together into messages: a text frame
// (its pieces up to the last) up to its first zero byte becomes a message when
// it is well-formed UTF-8 and at most kMaxMessageBytes; binary frames, longer
// texts and texts that are not UTF-8 are dropped with a log line (binary ones
// once per connection; other texts escaped, never raw). Service thread.
class WsFrameAssembler {
 public:
  enum Outcome { kNone, kMessage, kDropped };
  // One piece as it arrived; last: the frame's final piece. On kMessage the
  // text is in *message.
  Outcome Add(const char* data, std::size_t size, bool binary, bool last, std::string* message);
  std::size_t Pending() const { return partial_.size(); }

 private:
  std::string partial_;  // a text frame being put together
  bool oversize_ = false;  // the frame being received is dropped
  int binaryDropped_ = 0;
};

// The shared context. Start keeps the files (empty names are left out; a CA
// file given is the whole trust, the system's store is not loaded) and answers
// true; the context itself is made on the service thread by the first connect,
// and when it cannot be made every connect fails with kConnectFailed. Stop
// ends the service thread and the context: closes asked for before it still
// send their close frame 1000, connections still open are closed with 1000,
// and no callback reaches a client any more.
bool LwsServiceStart(const std::string& certFile, const std::string& keyFile, const std::string& caFile);
void LwsServiceStop();
// Liveness of the contexts made after it: a ping after pingAfterS seconds
// without a frame from the server, the connection lost after hangupAfterS.
// By default 30 and 40.
void LwsSetLiveness(int pingAfterS, int hangupAfterS);
int LwsProtocolCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len);
