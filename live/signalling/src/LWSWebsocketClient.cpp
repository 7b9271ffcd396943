#include "signalling/LWSWebsocketClient.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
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
  WsFrameAssembler assembler;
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

// The process-wide context. It is made on the service thread when the first
// request needs it (making it loads the CA file, which is slow), and ended
// there. `mutex` guards every member but `conns`; the service thread is the
// only one that calls libwebsockets (besides lws_cancel_service).
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;  // a service thread without a context waits here
  bool configured = false;       // between LwsServiceStart and LwsServiceStop
  lws_context* context = nullptr;
  std::vector<lws_protocols> protocols;
  std::string certFile, keyFile, caFile;
  // Liveness: a ping after this long without a frame, the connection lost
  // this long without one.
  int pingAfterS = 30;
  int hangupAfterS = 40;
  lws_retry_bo_t liveness{};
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
  info.retry_and_idle_policy = &s.liveness;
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

// Serves the queued requests; while stopping only the closes, so that a
// close asked for just before the stop still sends its close frame.
void ServeRequests(Shared& s, bool closesOnly = false) {
  std::deque<Request> requests;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    requests.swap(s.requests);
  }
  for (Request& r : requests) {
    if (closesOnly && r.kind != Request::kClose) continue;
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

void ServiceThread();

// Queues a request for the service thread, starting it when it is the first;
// false when no context is configured (or it is stopping).
bool PushRequest(Request r) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.configured || s.stopping.load()) return false;
  s.requests.push_back(std::move(r));
  if (!s.thread.joinable()) {
    s.stop.store(false);
    s.thread = std::thread(ServiceThread);
  } else if (s.context) {
    lws_cancel_service(s.context);
  } else {
    s.wake.notify_all();
  }
  return true;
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

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    int more = 0;
    std::uint32_t value = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i] & 0x3F);
    }
    static const std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (value < kLeast[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

// Printable ASCII as it is, every other byte as \xNN; at most limit bytes of
// the text.
std::string Escaped(const std::string& text, std::size_t limit) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

void Receive(Conn* conn, const char* in, std::size_t len) {
  const bool last = lws_is_final_fragment(conn->wsi) && lws_remaining_packet_payload(conn->wsi) == 0;
  std::string text;
  if (conn->assembler.Add(in, len, lws_frame_is_binary(conn->wsi) != 0, last, &text) ==
      WsFrameAssembler::kMessage) {
    ReportMessage(conn, std::move(text));
  }
}

}  // namespace

WsFrameAssembler::Outcome WsFrameAssembler::Add(const char* data, std::size_t size, bool binary, bool last,
                                                std::string* message) {
  if (binary) {
    // Commands are text; a binary frame is dropped, said once per connection.
    if (!last) return kNone;
    if (binaryDropped_++ == 0) GLog::ErrorLog("LWSWebsocketClient: binary frame dropped (later ones unlogged)");
    return kDropped;
  }
  if (!oversize_) {
    if (partial_.size() + size > LWSWebsocketClient::kMaxMessageBytes) {
      GLog::ErrorLogFmt("LWSWebsocketClient: text frame over %zu bytes dropped", LWSWebsocketClient::kMaxMessageBytes);
      oversize_ = true;
      partial_.clear();
      partial_.shrink_to_fit();
    } else {
      partial_.append(data, size);
    }
  }
  if (!last) return kNone;
  const bool drop = oversize_;
  oversize_ = false;
  std::string text;
  text.swap(partial_);
  if (drop) return kDropped;
  // The text ends at its first zero byte, as a C string would.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (!IsUtf8(text)) {
    // Never passed on (its readers log it) and never logged raw.
    const std::string said = "LWSWebsocketClient: text frame of " + std::to_string(text.size()) +
                             " bytes dropped, not UTF-8: " + Escaped(text, 256);
    GLog::ErrorLog(said.c_str());
    return kDropped;
  }
  *message = std::move(text);
  return kMessage;
}

namespace {

// The handshake's facts go to our log directly: the library's own notice
// level stays off (it can print the request path, which holds the proof).
void HandshakeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HandshakeLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  GLog::InfoLog(line);
}

void LogHandshake(lws* wsi) {
  HandshakeLog("lws_http_client_http_response %d\n", int(lws_http_client_http_response(wsi)));
  union {
    lws_tls_cert_info_results r;
    char big[sizeof(lws_tls_cert_info_results) + 256];
  } u;
  const std::size_t nameLen = sizeof(u.big) - sizeof(u.r) + sizeof(u.r.ns.name);
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_COMMON_NAME, &u.r, nameLen)) {
    HandshakeLog(" Peer Cert CN        : %s\n", u.r.ns.name);
  }
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_ISSUER_NAME, &u.r, nameLen)) {
    HandshakeLog(" Peer Cert issuer    : %s\n", u.r.ns.name);
  }
  char when[64];
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_VALIDITY_FROM, &u.r, 0)) {
    std::time_t t = u.r.time;
    HandshakeLog(" Peer Cert Valid from: %s", ctime_r(&t, when));
  }
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_VALIDITY_TO, &u.r, 0)) {
    std::time_t t = u.r.time;
    HandshakeLog(" Peer Cert Valid to  : %s", ctime_r(&t, when));
  }
  if (!lws_tls_peer_cert_info(wsi, LWS_TLS_CERT_INFO_USAGE, &u.r, 0)) {
    HandshakeLog(" Peer Cert usage bits: 0x%x\n", u.r.usage);
  }
}

// The library's warnings and errors; a run of 32 hexadecimal digits (the
// shape of a login proof) is masked should one ever be in a line.
void EmitLwsLog(int level, const char* line) {
  std::string text = std::string("lws: ") + (line ? line : "");
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i >= 32) {
      text.replace(i, j - i, "***");
      i += 3;
    } else {
      i = j + 1;
    }
  }
  if (level == LLL_ERR) GLog::ErrorLog(text.c_str());
  else GLog::InfoLog(text.c_str());
}

lws_context* CreateContext(Shared& s) {
  lws_set_log_level(LLL_ERR | LLL_WARN, EmitLwsLog);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = s.protocols.data();
  info.gid = -1;
  info.uid = -1;
  if (!s.certFile.empty()) info.ssl_cert_filepath = s.certFile.c_str();
  if (!s.keyFile.empty()) info.ssl_private_key_filepath = s.keyFile.c_str();
  if (!s.caFile.empty()) {
    info.client_ssl_ca_filepath = s.caFile.c_str();
    // The CA file given is the whole trust: the system's store is not loaded.
    info.options |= LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS;
  }
  if (!s.certFile.empty() || !s.caFile.empty()) info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  info.retry_and_idle_policy = &s.liveness;
  return lws_create_context(&info);
}

// Ends what the stop left: closes asked for before it are served, connections
// still open are closed with status 1000, and the library gets a short pass
// to send the close frames before the context goes.
void Drain(Shared& s, lws_context* context) {
  ServeRequests(s, true);
  for (Conn* c : s.conns) {
    if (c->established && !c->destroyed && c->wsi && !c->closing) {
      c->finished = true;
      c->closing = true;
      lws_callback_on_writable(c->wsi);
    }
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  auto closing = [&s] {
    for (Conn* c : s.conns) {
      if (c->closing && !c->destroyed) return true;
    }
    return false;
  };
  while (closing() && std::chrono::steady_clock::now() < limit) {
    lws_service(context, 50);
    SweepConns(false);
  }
}

// A connect that no context can serve fails on the service thread.
void FailConnect(Request& r) {
  Conn lost;
  lost.core = r.core;
  lost.generation = r.generation;
  lost.destroyed = true;
  ReportError(&lost, LWSWebsocketClient::kConnectFailed);
}

void ServiceThread() {
  Shared& s = TheShared();
  lws_context* context = CreateContext(s);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.context = context;
  }
  if (!context) {
    GLog::ErrorLog("LWSWebsocketClient: the websocket context cannot be made; every connect fails");
    while (true) {
      std::deque<Request> requests;
      {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait(lock, [&s] { return s.stop.load() || !s.requests.empty(); });
        if (s.stop.load()) break;
        requests.swap(s.requests);
      }
      for (Request& r : requests) {
        if (r.kind == Request::kConnect) FailConnect(r);
      }
    }
    return;
  }
  ServeRequests(s);
  while (!s.stop.load()) {
    lws_service(context, 500);
    SweepConns(false);
  }
  Drain(s, context);
  lws_context_destroy(context);
  SweepConns(true);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.context = nullptr;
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
  if (!failure && !PushRequest(std::move(request))) failure = kConnectFailed;
  if (failure) {
    Close();
    ErrorCallback cb;
    {
      std::lock_guard<std::mutex> lock(m_core->mutex);
      cb = m_core->error;
    }
    if (cb) cb(failure);
  }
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
    if (s.configured) return true;
  }
  LwsServiceStop();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.certFile = certFile;
  s.keyFile = keyFile;
  s.caFile = caFile;
  s.protocols = {
      {"", LwsProtocolCallback, 0, 4096, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };
  s.liveness = lws_retry_bo_t{};
  s.liveness.secs_since_valid_ping = static_cast<std::uint16_t>(s.pingAfterS);
  s.liveness.secs_since_valid_hangup = static_cast<std::uint16_t>(s.hangupAfterS);
  s.stop.store(false);
  s.stopping.store(false);
  s.configured = true;
  return true;
}

void LwsServiceStop() {
  Shared& s = TheShared();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.configured && !s.thread.joinable()) return;
    s.configured = false;
    s.stopping.store(true);
    s.stop.store(true);
    if (s.context) lws_cancel_service(s.context);
    s.wake.notify_all();
    thread = std::move(s.thread);
  }
  // The thread serves the last closes and ends the context itself.
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.context = nullptr;
  s.requests.clear();
  s.protocols.clear();
}

void LwsSetLiveness(int pingAfterS, int hangupAfterS) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.pingAfterS = pingAfterS;
  s.hangupAfterS = hangupAfterS;
}
