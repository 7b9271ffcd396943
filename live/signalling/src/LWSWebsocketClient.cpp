#include "signalling/LWSWebsocketClient.h"

#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "GLog.h"

struct Conn;

// One client's state, shared with the service thread's connection record so
// that a late event never reaches a destroyed client. Guarded by `mutex` (one
// per client for its whole life); `conn` is the service thread's alone.
struct LWSWebsocketClient::Core {
  std::mutex mutex;
  OpenCallback open;
  CloseCallback close;
  ErrorCallback error;
  MessageCallback message;
  std::atomic<int> state{kClosed};
  std::string uri;
  std::deque<std::string> queue;
  // Bumped by every Connect and Close: events of an older connection are
  // ignored.
  std::uint64_t generation = 0;
  Conn* conn = nullptr;  // service thread only
};

namespace {

using Core = LWSWebsocketClient::Core;

}  // namespace

// One libwebsockets connection, the opaque user data of its wsi. Owned by the
// shared context; service thread only.
struct Conn {
  std::shared_ptr<Core> core;
  std::uint64_t generation = 0;
  lws* wsi = nullptr;
  bool established = false;
  bool closing = false;    // close frame 1000 at the next writable callback
  bool finished = false;   // open/close/error already told
  bool destroyed = false;  // the wsi is gone
  std::string partial;     // a text frame being reassembled
  bool oversize = false;   // the frame being received is dropped
};

namespace {

struct ConnectParams {
  std::string address;
  int port = 0;
  std::string path;
  bool tls = false;
};

struct Request {
  enum Kind { kConnect, kClose, kWritable } kind;
  std::shared_ptr<Core> core;
  std::uint64_t generation;
  ConnectParams params;
};

// The process-wide context. `mutex` guards every member; the service thread
// is the only one that calls libwebsockets (besides lws_cancel_service).
struct Shared {
  std::mutex mutex;
  lws_context* context = nullptr;
  std::vector<lws_protocols> protocols;
  std::string certFile, keyFile, caFile;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> stopping{false};  // no callback reaches a client any more
  std::deque<Request> requests;
  // Service thread only: every connection record, and the ones to free.
  std::vector<Conn*> conns;
};

Shared& TheShared() {
  static Shared* shared = new Shared();
  return *shared;
}

// Forgets every connection whose wsi is gone (service thread, outside any
// libwebsockets callback, or after the context is destroyed).
void SweepConns(bool all) {
  Shared& s = TheShared();
  std::vector<Conn*> keep;
  for (Conn* c : s.conns) {
    if (all || c->destroyed) {
      if (c->core && c->core->conn == c) c->core->conn = nullptr;
      delete c;
    } else {
      keep.push_back(c);
    }
  }
  s.conns.swap(keep);
}

// Marks the client closed for this connection and detaches it; answers the
// callbacks to call (empty when the connection is not the client's current
// one any more).
bool DetachCurrent(Conn* conn) {
  Core& core = *conn->core;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (conn->finished || core.generation != conn->generation) return false;
  conn->finished = true;
  core.state.store(LWSWebsocketClient::kClosed);
  core.generation++;
  core.queue.clear();
  if (core.conn == conn) core.conn = nullptr;
  return true;
}

void ReportError(Conn* conn, LWSWebsocketClient::ErrorType kind) {
  if (TheShared().stopping.load() || !DetachCurrent(conn)) return;
  LWSWebsocketClient::ErrorCallback cb;
  {
    std::lock_guard<std::mutex> lock(conn->core->mutex);
    cb = conn->core->error;
  }
  if (cb) cb(kind);
}

void ReportClosed(Conn* conn) {
  if (TheShared().stopping.load() || !DetachCurrent(conn)) return;
  LWSWebsocketClient::CloseCallback cb;
  {
    std::lock_guard<std::mutex> lock(conn->core->mutex);
    cb = conn->core->close;
  }
  if (cb) cb();
}

void ReportOpened(Conn* conn) {
  if (TheShared().stopping.load()) return;
  LWSWebsocketClient::OpenCallback cb;
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(conn->core->mutex);
    if (conn->core->generation != conn->generation) return;
    conn->core->state.store(LWSWebsocketClient::kOpen);
    cb = conn->core->open;
  }
  if (cb) cb();
  {
    std::lock_guard<std::mutex> lock(conn->core->mutex);
    pending = !conn->core->queue.empty();
  }
  if (pending && conn->wsi) lws_callback_on_writable(conn->wsi);
}

void ReportMessage(Conn* conn, std::string text) {
  if (TheShared().stopping.load()) return;
  LWSWebsocketClient::MessageCallback cb;
  {
    std::lock_guard<std::mutex> lock(conn->core->mutex);
    if (conn->core->generation != conn->generation || conn->finished) return;
    cb = conn->core->message;
  }
  if (cb) cb(std::move(text));
}

void EndConn(Core& core);

void StartConnect(Shared& s, Request& r) {
  Core& core = *r.core;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    if (core.generation != r.generation) return;  // closed meanwhile
  }
  // A connect while an older connection still lives ends that one first.
  EndConn(core);
  auto* conn = new Conn();
  conn->core = r.core;
  conn->generation = r.generation;
  s.conns.push_back(conn);
  core.conn = conn;

  lws_client_connect_info info;
  std::memset(&info, 0, sizeof info);
  info.context = s.context;
  info.address = r.params.address.c_str();
  info.port = r.params.port;
  // Full certificate and host-name checks: no self-signed or host exceptions.
  info.ssl_connection = r.params.tls ? LCCSCF_USE_SSL : 0;
  info.path = r.params.path.c_str();
  info.host = r.params.address.c_str();
  info.origin = r.params.address.c_str();
  info.protocol = nullptr;
  info.ietf_version_or_minus_one = -1;
  info.opaque_user_data = conn;
  info.pwsi = &conn->wsi;
  lws* wsi = lws_client_connect_via_info(&info);
  if (!wsi) {
    conn->wsi = nullptr;
    conn->destroyed = true;
    ReportError(conn, LWSWebsocketClient::kConnectFailed);
  }
}

// Ends the client's current connection, if any: a close frame 1000 when it
// is open, else the connection is dropped.
void EndConn(Core& core) {
  Conn* conn = core.conn;
  core.conn = nullptr;
  if (!conn || conn->destroyed || !conn->wsi) return;
  conn->finished = true;
  if (conn->established) {
    conn->closing = true;
    lws_callback_on_writable(conn->wsi);
  } else {
    // Still connecting: there is no websocket to send a close frame on.
    lws_set_timeout(conn->wsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_ASYNC);
  }
}

void StartClose(Request& r) { EndConn(*r.core); }

void ServeRequests(Shared& s) {
  std::deque<Request> requests;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    requests.swap(s.requests);
  }
  for (Request& r : requests) {
    switch (r.kind) {
      case Request::kConnect: StartConnect(s, r); break;
      case Request::kClose: StartClose(r); break;
      case Request::kWritable:
        if (r.core->conn && r.core->conn->established && !r.core->conn->destroyed && r.core->conn->wsi) {
          lws_callback_on_writable(r.core->conn->wsi);
        }
        break;
    }
  }
}

void PushRequest(Request r) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.context) return;  // nothing to serve it: the connection is gone already
  s.requests.push_back(std::move(r));
  lws_cancel_service(s.context);
}

bool HasContext() {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.context != nullptr && !s.stopping.load();
}

// Writes the oldest queued text as one frame; -1 closes the connection.
int WriteNext(Conn* conn) {
  if (conn->closing) {
    lws_close_reason(conn->wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
  }
  std::string text;
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(conn->core->mutex);
    if (conn->core->generation != conn->generation || conn->core->state.load() != LWSWebsocketClient::kOpen ||
        conn->core->queue.empty()) {
      return 0;
    }
    text = std::move(conn->core->queue.front());
    conn->core->queue.pop_front();
    more = !conn->core->queue.empty();
  }
  std::vector<unsigned char> buffer(LWS_PRE + text.size());
  std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
  if (lws_write(conn->wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < int(text.size())) return -1;
  if (more) lws_callback_on_writable(conn->wsi);
  return 0;
}

void Receive(Conn* conn, const char* in, std::size_t len) {
  if (!conn->oversize) {
    if (conn->partial.size() + len > LWSWebsocketClient::kMaxMessageBytes) {
      GLog::ErrorLogFmt("LWSWebsocketClient: text frame over %zu bytes dropped", LWSWebsocketClient::kMaxMessageBytes);
      conn->oversize = true;
      conn->partial.clear();
      conn->partial.shrink_to_fit();
    } else {
      conn->partial.append(in, len);
    }
  }
  if (!lws_is_final_fragment(conn->wsi) || lws_remaining_packet_payload(conn->wsi) != 0) return;
  const bool drop = conn->oversize;
  conn->oversize = false;
  std::string text;
  text.swap(conn->partial);
  if (drop) return;
  // The text ends at its first zero byte, as a C string would.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  ReportMessage(conn, std::move(text));
}

void LogHandshake(lws* wsi) {
  lwsl_notice("lws_http_client_http_response %d\n", int(lws_http_client_http_response(wsi)));
  union {
    lws_tls_cert_info_results r;
    char big[sizeof(lws_tls_cert_info_results) + 256];
  } u;
  const std::size_t nameLen = sizeof(u.big) - sizeof(u.r) + sizeof(u.r.ns.name);
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_COMMON_NAME, &u.r, nameLen)) {
    lwsl_notice(" Peer Cert CN        : %s\n", u.r.ns.name);
  }
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_ISSUER_NAME, &u.r, nameLen)) {
    lwsl_notice(" Peer Cert issuer    : %s\n", u.r.ns.name);
  }
  char when[64];
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_VALIDITY_FROM, &u.r, 0)) {
    std::time_t t = u.r.time;
    lwsl_notice(" Peer Cert Valid from: %s", ctime_r(&t, when));
  }
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_VALIDITY_TO, &u.r, 0)) {
    std::time_t t = u.r.time;
    lwsl_notice(" Peer Cert Valid to  : %s", ctime_r(&t, when));
  }
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_USAGE, &u.r, 0)) {
    lwsl_notice(" Peer Cert usage bits: 0x%x\n", u.r.usage);
  }
}

void EmitLwsLog(int level, const char* line) {
  if (level == LLL_ERR) GLog::ErrorLogFmt("lws: %s", line);
  else GLog::InfoLogFmt("lws: %s", line);
}

}  // namespace

int LwsProtocolCallback(lws* wsi, lws_callback_reasons reason, void* /*user*/, void* in, std::size_t len) {
  Shared& s = TheShared();
  if (reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED) {
    if (!s.stopping.load()) ServeRequests(s);
    return 0;
  }
  auto* conn = wsi ? static_cast<Conn*>(lws_get_opaque_user_data(wsi)) : nullptr;
  if (!conn) return 0;
  if (reason != LWS_CALLBACK_WSI_DESTROY) conn->wsi = wsi;
  switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      ReportError(conn, LWSWebsocketClient::kConnectFailed);
      break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      conn->established = true;
      if (conn->finished) {
        // Closed while the handshake was on its way: close it properly now.
        conn->closing = true;
        lws_callback_on_writable(wsi);
        break;
      }
      ReportOpened(conn);
      break;
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
      ReportClosed(conn);
      break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
      Receive(conn, static_cast<const char*>(in), len);
      break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
      return WriteNext(conn);
    case LWS_CALLBACK_ESTABLISHED_CLIENT_HTTP:
      LogHandshake(wsi);
      break;
    case LWS_CALLBACK_WSI_DESTROY:
      // A connection that never opened may end without a close event.
      if (!conn->finished && !conn->established) ReportError(conn, LWSWebsocketClient::kConnectFailed);
      else if (!conn->finished) ReportClosed(conn);
      conn->destroyed = true;
      conn->wsi = nullptr;
      lws_set_opaque_user_data(wsi, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

LWSWebsocketClient::LWSWebsocketClient() : m_core(std::make_shared<Core>()) {}

LWSWebsocketClient::~LWSWebsocketClient() {
  Close();
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->open = nullptr;
  m_core->close = nullptr;
  m_core->error = nullptr;
  m_core->message = nullptr;
}

void LWSWebsocketClient::SetUri(const std::string& uri) {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->uri = uri;
}

void LWSWebsocketClient::SetCallbacks(OpenCallback open, CloseCallback close, ErrorCallback error,
                                      MessageCallback message) {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->open = std::move(open);
  m_core->close = std::move(close);
  m_core->error = std::move(error);
  m_core->message = std::move(message);
}

int LWSWebsocketClient::GetState() const { return m_core->state.load(); }

void LWSWebsocketClient::Connect() {
  ErrorType failure = ErrorType(0);
  Request request{Request::kConnect, m_core, 0, {}};
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    if (m_core->state.load() == kOpen) return;
    m_core->generation++;
    m_core->queue.clear();
    if (m_core->uri.empty()) {
      failure = kBadUri;
    } else {
      // lws_parse_uri cuts its argument in place and points into it.
      std::vector<char> copy(m_core->uri.begin(), m_core->uri.end());
      copy.push_back('\0');
      const char* scheme = nullptr;
      const char* address = nullptr;
      const char* path = nullptr;
      int port = 0;
      if (lws_parse_uri(copy.data(), &scheme, &address, &port, &path) != 0 || !address || !*address) {
        failure = kBadUri;
      } else if (std::strcmp(scheme, "ws") != 0 && std::strcmp(scheme, "wss") != 0) {
        failure = kBadScheme;
      } else {
        request.params.address = address;
        request.params.port = port;
        request.params.tls = std::strcmp(scheme, "wss") == 0;
        request.params.path = std::string("/") + (path ? path : "");
        // The request line carries at most this much path; a longer one
        // would be cut silently, so it is refused instead.
        if (request.params.path.size() > 299) failure = kBadUri;
      }
    }
    if (failure) {
      m_core->state.store(kClosed);
    } else {
      m_core->state.store(kConnecting);
      request.generation = m_core->generation;
    }
  }
  if (!failure && !HasContext()) failure = kConnectFailed;
  if (failure) {
    Close();
    ErrorCallback cb;
    {
      std::lock_guard<std::mutex> lock(m_core->mutex);
      cb = m_core->error;
    }
    if (cb) cb(failure);
    return;
  }
  PushRequest(std::move(request));
}

bool LWSWebsocketClient::Send(const std::string& text) {
  if (text.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    if (m_core->state.load() != kOpen) return false;
    m_core->queue.push_back(text);
  }
  PushRequest(Request{Request::kWritable, m_core, 0, {}});
  return true;
}

void LWSWebsocketClient::Close() {
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->state.store(kClosed);
    m_core->generation++;
    m_core->queue.clear();
  }
  PushRequest(Request{Request::kClose, m_core, 0, {}});
}

bool LwsServiceStart(const std::string& certFile, const std::string& keyFile, const std::string& caFile) {
  Shared& s = TheShared();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.context) return true;
  }
  LwsServiceStop();
  lws_set_log_level(LLL_ERR | LLL_WARN | LLL_NOTICE, EmitLwsLog);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.certFile = certFile;
  s.keyFile = keyFile;
  s.caFile = caFile;
  s.protocols = {
      {"", LwsProtocolCallback, 0, 4096, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = s.protocols.data();
  info.gid = -1;
  info.uid = -1;
  if (!s.certFile.empty()) info.ssl_cert_filepath = s.certFile.c_str();
  if (!s.keyFile.empty()) info.ssl_private_key_filepath = s.keyFile.c_str();
  if (!s.caFile.empty()) info.client_ssl_ca_filepath = s.caFile.c_str();
  if (!s.certFile.empty() || !s.caFile.empty()) info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  s.context = lws_create_context(&info);
  if (!s.context) {
    s.protocols.clear();
    return false;
  }
  s.stop.store(false);
  s.stopping.store(false);
  lws_context* context = s.context;
  s.thread = std::thread([context] {
    Shared& sh = TheShared();
    while (!sh.stop.load()) {
      lws_service(context, 500);
      SweepConns(false);
    }
  });
  return true;
}

void LwsServiceStop() {
  Shared& s = TheShared();
  std::thread thread;
  lws_context* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.context) return;
    s.stopping.store(true);
    s.stop.store(true);
    lws_cancel_service(s.context);
    thread = std::move(s.thread);
    context = s.context;
  }
  if (thread.joinable()) thread.join();
  // The service thread has ended: this thread owns libwebsockets now.
  lws_context_destroy(context);
  SweepConns(true);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.context = nullptr;
  s.requests.clear();
  s.protocols.clear();
}
