/*
 * Answers HTTP requests from libwebsockets events, with the state of each request hanging off its
 * connection. Callback collects the request and, once any awaited body is complete, hands it to
 * Dispatch, which gets a Reply from the router and asks for a writable event, at once or after a
 * timer. Write then sends the head and one chunk per event until the body is done or the reply
 * stalls. HttpServer owns the context: Start has to succeed before Run, and Run has to return
 * before Shutdown, while Stop may come from another thread.
 */
#include "HttpServer.h"

#include <libwebsockets.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "WsSignalling.h"

namespace service {

namespace {

// Room for the status line and all headers together; a head that does not fit makes WriteHead
// fail, and the connection is closed.
constexpr size_t kHeadRoom = 4096;

// One HTTP transaction on one connection; the service thread owns it.
struct Transaction {
  Request request;
  Reply reply;
  bool dispatched = false;
  bool headSent = false;
  bool waiting = false;  // a timer is pending
  // Unlike waiting, this is not cleared again: writable events do nothing for the transaction from
  // then on.
  bool stalled = false;
  // Body bytes handed to lws_write so far, without the head; also the offset of the next chunk.
  std::int64_t sent = 0;
  std::string statsKey;
  // Remembers that stats Begin was called, so that End is called only for a transaction that was
  // begun.
  bool counted = false;
};

// libwebsockets allocates this zeroed, by the size given in kProtocols, and runs no constructor or
// destructor on it. So tx starts as null, and its target has to be freed through EndTransaction.
struct SessionData {
  Transaction* tx;
};

HttpServer* ServerOf(lws* wsi) {
  return static_cast<HttpServer*>(lws_context_user(lws_get_context(wsi)));
}

// May be called again for the same connection, as when a finished reply is followed by the close
// event: tx is null after the first call. References into the transaction dangle afterwards.
void EndTransaction(lws* wsi, SessionData* pss) {
  if (!pss || !pss->tx) return;
  if (pss->tx->counted) ServerOf(wsi)->stats().End(pss->tx->statsKey);
  delete pss->tx;
  pss->tx = nullptr;
}

void ReadRequest(lws* wsi, Request& request) {
  static const struct {
    lws_token_indexes token;
    const char* method;
  } kMethods[] = {{WSI_TOKEN_GET_URI, "GET"},       {WSI_TOKEN_POST_URI, "POST"},
                  {WSI_TOKEN_PUT_URI, "PUT"},       {WSI_TOKEN_PATCH_URI, "PATCH"},
                  {WSI_TOKEN_DELETE_URI, "DELETE"}, {WSI_TOKEN_OPTIONS_URI, "OPTIONS"},
                  {WSI_TOKEN_HEAD_URI, "HEAD"}};
  // The parser files the path under a token of its own for each method, so the one token with a
  // length gives both method and path.
  for (const auto& m : kMethods) {
    if (lws_hdr_total_length(wsi, m.token) > 0) {
      request.method = m.method;
      request.path = CopyToken(wsi, m.token);
      break;
    }
  }
  for (int t = 0; t < WSI_TOKEN_COUNT; ++t) {
    auto token = static_cast<lws_token_indexes>(t);
    const unsigned char* name = lws_token_to_string(token);
    if (!name) continue;
    std::string n(reinterpret_cast<const char*>(name));
    // Header tokens are spelled with a trailing colon, as in "host:", which tells them from the
    // method tokens; the name is stored without it.
    if (n.empty() || n.back() != ':' || lws_hdr_total_length(wsi, token) <= 0) continue;
    n.pop_back();
    request.headers.emplace_back(n, CopyToken(wsi, token));
  }
  char arg[4096];
  // Each fragment is one argument between '&' signs. Only the first '=' splits it, so "a=1=2"
  // gives a the value "1=2"; a repeated name keeps its last value.
  for (int i = 0; lws_hdr_copy_fragment(wsi, arg, sizeof arg, WSI_TOKEN_HTTP_URI_ARGS, i) > 0; ++i) {
    std::string kv(arg);
    size_t eq = kv.find('=');
    if (eq == std::string::npos) request.query[kv] = "";
    else request.query[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Headers the parser does not know, asked for by name: ?h=X-Name
  auto custom = request.query.find("h");
  if (custom != request.query.end()) {
    std::string name = custom->second + ":";
    int len = lws_hdr_custom_length(wsi, name.c_str(), int(name.size()));
    // A negative length means the header did not come; zero is a header with an empty value and is
    // still added.
    if (len >= 0) {
      std::string value(size_t(len) + 1, '\0');
      int n = lws_hdr_custom_copy(wsi, value.data(), len + 1, name.c_str(), int(name.size()));
      value.resize(n > 0 ? size_t(n) : 0);
      std::string lower = custom->second;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      request.headers.emplace_back(lower, value);
    }
  }
  request.https = lws_is_ssl(wsi) != 0;
}

// Must run once per transaction, which the dispatched flag ensures for the body events. Requests
// to /stats are not counted, even with a key.
void Dispatch(lws* wsi, Transaction& tx) {
  HttpServer* server = ServerOf(wsi);
  tx.dispatched = true;
  tx.statsKey = tx.request.Arg("key");
  if (!tx.statsKey.empty() && tx.request.path != "/stats") {
    server->stats().Begin(tx.statsKey);
    tx.counted = true;
  }
  tx.reply = server->router().Handle(tx.request);
  if (tx.reply.delayMs > 0) {
    // While waiting is set, Callback ignores writable events, so an early one cannot send the
    // reply before its delay is over.
    tx.waiting = true;
    lws_set_timer_usecs(wsi, tx.reply.delayMs * 1000);
  } else {
    lws_callback_on_writable(wsi);
  }
}

int WriteHead(lws* wsi, Transaction& tx) {
  // lws_write needs LWS_PRE writable bytes in front of the data it is given, so the head starts
  // behind that gap. Write lays out its chunks the same way.
  std::vector<unsigned char> buffer(LWS_PRE + kHeadRoom);
  unsigned char* start = buffer.data() + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = buffer.data() + buffer.size() - 1;
  const Reply& r = tx.reply;
  // A 304 carries no body, so the length is announced as 0 whatever the reply holds; Write applies
  // the same rule to its total.
  lws_filepos_t length = r.status == 304 ? 0 : lws_filepos_t(r.BodyLength());
  if (lws_add_http_common_headers(wsi, unsigned(r.status), r.contentType.c_str(), length, &p, end)) return -1;
  for (const auto& [name, value] : r.headers) {
    if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name.c_str()),
                                    reinterpret_cast<const unsigned char*>(value.c_str()), int(value.size()), &p,
                                    end)) {
      return -1;
    }
  }
  if (lws_finalize_write_http_header(wsi, start, &p, end)) return -1;
  tx.headSent = true;
  return 0;
}

// Writes the head or the next chunk of the body; returns -1 to close.
int Write(lws* wsi, SessionData* pss) {
  // The first call sends the head and goes straight on to the first chunk; later calls find
  // headSent set and send body only.
  Transaction& tx = *pss->tx;
  if (!tx.headSent && WriteHead(wsi, tx)) return -1;
  const std::int64_t total = tx.reply.status == 304 ? 0 : tx.reply.BodyLength();
  if (tx.sent >= total) {
    // Nothing (more) to send: end the transaction.
    if (total == 0) {
      EndTransaction(wsi, pss);
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    return 0;
  }
  std::int64_t n = std::min(tx.reply.chunkBytes, total - tx.sent);
  if (tx.reply.stallAfter >= 0) {
    if (tx.sent >= tx.reply.stallAfter) {
      // Never writes again and keeps the connection until the peer gives up.
      tx.stalled = true;
      lws_set_timeout(wsi, NO_PENDING_TIMEOUT, 0);
      return 0;
    }
    // Cuts the chunk to end exactly at the mark. With 100 bytes, chunks of 20 and stallAfter 30,
    // the writes are 20 and 10 bytes, then nothing more. A mark at or beyond the total has no
    // effect.
    n = std::min(n, tx.reply.stallAfter - tx.sent);
  }
  std::vector<unsigned char> buffer(LWS_PRE + size_t(n));
  unsigned char* data = buffer.data() + LWS_PRE;
  if (tx.reply.generatedBytes >= 0) {
    // The pattern repeats every 26 bytes: copy from a table at the phase.
    static const std::vector<unsigned char> pattern = [] {
      std::vector<unsigned char> p(26 * 2600);
      for (size_t i = 0; i < p.size(); ++i) p[i] = GeneratedByte(i);
      return p;
    }();
    // Starting at most 25 bytes in, the table of 67600 bytes covers chunks of up to 67575 bytes.
    std::memcpy(data, pattern.data() + tx.sent % 26, size_t(n));
  } else {
    std::memcpy(data, tx.reply.body.data() + tx.sent, size_t(n));
  }
  const bool last = tx.sent + n >= total;
  if (lws_write(wsi, data, size_t(n), last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) < 0) return -1;
  tx.sent += n;
  if (last) {
    // tx is gone after this line, so nothing below may use it. A non-zero result of
    // lws_http_transaction_completed means the connection must close; otherwise it can carry
    // another request.
    EndTransaction(wsi, pss);
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  if (tx.reply.chunkDelayMs > 0) {
    tx.waiting = true;
    lws_set_timer_usecs(wsi, tx.reply.chunkDelayMs * 1000);
  } else if (tx.reply.stallAfter >= 0 && tx.sent >= tx.reply.stallAfter) {
    tx.stalled = true;
    // Clears the library's pending timeout, which would otherwise close the stalled connection
    // from this side.
    lws_set_timeout(wsi, NO_PENDING_TIMEOUT, 0);
  } else {
    lws_callback_on_writable(wsi);
  }
  return 0;
}

int Callback(lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len) {
  auto* pss = static_cast<SessionData*>(user);
  switch (reason) {
    case LWS_CALLBACK_HTTP: {
      // A kept-alive connection reuses the same session data, so anything left of an earlier
      // transaction is released before tx is overwritten.
      EndTransaction(wsi, pss);
      pss->tx = new Transaction();
      ReadRequest(wsi, pss->tx->request);
      const bool hasBody = lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_CONTENT_LENGTH) > 0 ||
                           lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_TRANSFER_ENCODING) > 0;
      const bool bodyMethod = pss->tx->request.method == "POST" || pss->tx->request.method == "PUT" ||
                              pss->tx->request.method == "PATCH";
      // With a body announced on POST, PUT or PATCH, the router has to wait for
      // LWS_CALLBACK_HTTP_BODY_COMPLETION. Other requests are answered now, and body data that
      // still arrives is dropped because dispatched is set.
      if (!(hasBody && bodyMethod)) Dispatch(wsi, *pss->tx);
      return 0;
    }
    case LWS_CALLBACK_HTTP_BODY:
      if (pss && pss->tx && !pss->tx->dispatched) pss->tx->request.body.append(static_cast<const char*>(in), len);
      return 0;
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
      if (pss && pss->tx && !pss->tx->dispatched) Dispatch(wsi, *pss->tx);
      return 0;
    case LWS_CALLBACK_TIMER:
      if (pss && pss->tx && pss->tx->waiting) {
        pss->tx->waiting = false;
        lws_callback_on_writable(wsi);
      }
      return 0;
    case LWS_CALLBACK_HTTP_WRITEABLE:
      // The library can report a connection writable without being asked, so each state that must
      // not write is checked here.
      if (!pss || !pss->tx || !pss->tx->dispatched || pss->tx->waiting || pss->tx->stalled) return 0;
      return Write(wsi, pss);
    case LWS_CALLBACK_CLOSED_HTTP:
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
      EndTransaction(wsi, pss);
      return 0;
    default:
      break;
  }
  return lws_callback_http_dummy(wsi, reason, user, in, len);
}

const lws_protocols kProtocols[] = {
    {"korvel-http", Callback, sizeof(SessionData), 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

lws_http_mount MakeMount() {
  lws_http_mount mount;
  std::memset(&mount, 0, sizeof mount);
  mount.mountpoint = "/";
  mount.mountpoint_len = 1;
  // Has to equal the protocol name in kProtocols: a callback mount finds its handler by this name.
  mount.origin = "korvel-http";
  mount.origin_protocol = LWSMPRO_CALLBACK;
  return mount;
}

// Static because the vhost keeps pointing to the mount for as long as it lives.
const lws_http_mount kMount = MakeMount();

}  // namespace

std::string CopyToken(lws* wsi, int tokenIndex) {
  const auto token = static_cast<lws_token_indexes>(tokenIndex);
  int len = lws_hdr_total_length(wsi, token);
  if (len <= 0) return "";
  // lws_hdr_copy also writes a terminating zero, hence the extra byte; the resize drops it again.
  std::string value(size_t(len) + 1, '\0');
  int n = lws_hdr_copy(wsi, value.data(), len + 1, token);
  value.resize(n > 0 ? size_t(n) : 0);
  return value;
}

HttpServer::HttpServer(Router& router, RequestStats& stats) : router_(router), stats_(stats) {}

HttpServer::~HttpServer() { Shutdown(); }

// Run uses context_ without this lock, so it must have returned before. A second call, as from the
// destructor, does nothing.
void HttpServer::Shutdown() {
  std::lock_guard<std::mutex> guard(contextMutex_);
  if (context_) lws_context_destroy(context_);
  context_ = nullptr;
}

bool HttpServer::Start(const std::string& certFile, const std::string& keyFile) {
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  // With explicit vhosts the context itself opens no listener; each one is created below.
  info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  // ServerOf reads this pointer back in the callbacks, so the object has to stay at its address
  // while the context lives.
  info.user = this;
  info.pt_serv_buf_size = 64 * 1024;
  info.timeout_secs = 600;
  context_ = lws_create_context(&info);
  if (!context_) return false;

  lws_context_creation_info vh;
  std::memset(&vh, 0, sizeof vh);
  vh.protocols = kProtocols;
  vh.mounts = &kMount;
  vh.iface = "127.0.0.1";
  vh.port = 0;  // the system chooses
  vh.timeout_secs = 600;
  vh.keepalive_timeout = 30;
  vh.alpn = "http/1.1";
  vh.vhost_name = "http";
  lws_vhost* plain = lws_create_vhost(context_, &vh);
  if (!plain) return false;
  httpPort_ = lws_get_vhost_listen_port(plain);

  if (!certFile.empty()) {
    // The struct is reused: protocols, mounts, interface and port 0 carry over from the plain
    // listener, and only the name and TLS fields change.
    vh.vhost_name = "https";
    vh.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    vh.ssl_cert_filepath = certFile.c_str();
    vh.ssl_private_key_filepath = keyFile.c_str();
    lws_vhost* secure = lws_create_vhost(context_, &vh);
    if (!secure) return false;
    httpsPort_ = lws_get_vhost_listen_port(secure);
  }
  if (ws_ && !StartWsListeners(certFile, keyFile)) return false;
  return httpPort_ > 0 && (certFile.empty() || httpsPort_ > 0);
}

bool HttpServer::StartWsListeners(const std::string& certFile, const std::string& keyFile) {
  lws_context_creation_info vh;
  std::memset(&vh, 0, sizeof vh);
  vh.protocols = ws_->Protocols();
  vh.iface = "127.0.0.1";
  vh.port = 0;
  vh.timeout_secs = 600;
  vh.vhost_name = "ws";
  lws_vhost* plain = lws_create_vhost(context_, &vh);
  if (!plain) return false;
  wsPort_ = lws_get_vhost_listen_port(plain);
  if (!certFile.empty()) {
    vh.vhost_name = "wss";
    vh.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    vh.ssl_cert_filepath = certFile.c_str();
    vh.ssl_private_key_filepath = keyFile.c_str();
    lws_vhost* secure = lws_create_vhost(context_, &vh);
    if (!secure) return false;
    wssPort_ = lws_get_vhost_listen_port(secure);
  }
  return wsPort_ > 0;
}

void HttpServer::Run(const std::atomic<bool>* stopFlag) {
  // Both flags are looked at between two service calls. stop_ is not reset, so Run returns at once
  // after an earlier Stop.
  while (!stop_.load() && !(stopFlag && stopFlag->load())) {
    if (lws_service(context_, 0) < 0) break;
  }
}

void HttpServer::Stop() {
  // Set before the wake-up, so that the loop in Run finds it when lws_service returns.
  stop_.store(true);
  std::lock_guard<std::mutex> guard(contextMutex_);
  if (context_) lws_cancel_service(context_);
}

}  // namespace service
