// A page's frames (their addresses and loads, from the frame and network
// events) and the bridge: one renderer-side context per document, and the
// page's calls through the binding.
#include "ChromiumEngine.h"

#include "Fetch.h"
#include "GLog.h"

namespace cef_engine::chromium {
namespace {

// Arguments of one bridge call a page may pass.
constexpr int kMaxBridgeArgs = 64;

CefRefPtr<CefV8Value> ToV8(const cJSON* v, int depth) {
  if (cJSON_IsBool(v)) return CefV8Value::CreateBool(cJSON_IsTrue(v));
  if (cJSON_IsNumber(v)) {
    double d = v->valuedouble;
    if (d >= -2147483648.0 && d <= 2147483647.0 && static_cast<int>(d) == d) return CefV8Value::CreateInt(static_cast<int>(d));
    return CefV8Value::CreateDouble(d);
  }
  if (cJSON_IsString(v) && v->valuestring) return CefV8Value::CreateString(CefString(v->valuestring));
  if (cJSON_IsNull(v)) return CefV8Value::CreateNull();
  if ((cJSON_IsObject(v) || cJSON_IsArray(v)) && depth < 16) {
    CefRefPtr<CefV8Value> o = CefV8Value::CreateObject();
    int i = 0;
    for (const cJSON* item = v->child; item; item = item->next, ++i) {
      std::string key = cJSON_IsArray(v) ? std::to_string(i) : (item->string ? item->string : "");
      o->SetValue(CefString(key), ToV8(item, depth + 1), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return o;
  }
  return CefV8Value::CreateUndefined();
}

// An origin of a scheme, a host and maybe a port: opaque ("null") and
// unknown (empty) origins are not.
bool IsTupleOrigin(const std::string& origin) {
  size_t sep = origin.find("://");
  if (sep == std::string::npos || sep == 0 || sep + 3 >= origin.size()) return false;
  std::string scheme = origin.substr(0, sep);
  return (scheme == "https" || scheme == "http") &&
         origin.find_first_of("/?#@\\ ", sep + 3) == std::string::npos;
}

}  // namespace

CefRefPtr<CefBrowser> ChromiumFrame::GetBrowser() { return browser_; }

void ChromiumFrame::LoadURL(const CefString& url) {
  if (!browser_ || !valid_) return;
  if (main_) {
    browser_->Navigate(url.ToString());
    return;
  }
  // A sub-frame navigates itself.
  ExecuteJavaScript(CefString("location.href=" + JsonString(url.ToString())), CefString(), 0);
}

void ChromiumFrame::ExecuteJavaScript(const CefString& code, const CefString&, int) {
  if (!browser_ || !valid_) return;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "expression", code.ToString().c_str());
  // The frame's own document; the main frame's is the default.
  if (contextId_ > 0) cJSON_AddNumberToObject(p, "contextId", contextId_);
  else if (!main_) {
    cJSON_Delete(p);
    return;
  }
  browser_->Command("Runtime.evaluate", p);
}

// The functions the renderer side puts on every window, learned from a
// context that records them; each page gets stubs that pass their calls
// through one binding.
void ChromiumBrowser::InstallBridge() {
  std::vector<std::string> names;
  if (CefRefPtr<CefRenderProcessHandler> r = g_chromium->Renderer()) {
    CefRefPtr<CefV8Context> recording = new CefV8Context(this, main_.get());
    r->OnContextCreated(this, main_.get(), recording);
    std::vector<CefString> keys;
    recording->GetGlobal()->GetKeys(keys);
    for (const auto& k : keys) {
      if (recording->GetGlobal()->GetValue(k)->IsFunction()) names.push_back(k.ToString());
    }
    recording->Invalidate();
  }
  if (!names.empty()) {
    cJSON* b = cJSON_CreateObject();
    cJSON_AddStringToObject(b, "name", kBinding);
    Enable("Runtime.addBinding", b);
    std::string script = "(function(){const call=window." + std::string(kBinding) + ";";
    for (const auto& n : names) {
      std::string quoted = JsonString(n);
      script += "window[" + quoted + "]=function(...args){call(JSON.stringify({name:" + quoted + ",args:args}));};";
    }
    script += "})();";
    cJSON* a = cJSON_CreateObject();
    cJSON_AddStringToObject(a, "source", script.c_str());
    Enable("Page.addScriptToEvaluateOnNewDocument", a);
  }
}

CefRefPtr<ChromiumFrame> ChromiumBrowser::FrameFor(const std::string& devId, bool main) {
  auto it = frames_.find(devId);
  if (it != frames_.end()) return it->second;
  CefRefPtr<ChromiumFrame> f = new ChromiumFrame(this, g_chromium->NextFrameId(), devId, main);
  frames_[devId] = f;
  if (main) main_ = f;
  return f;
}

void ChromiumBrowser::FrameNavigated(const cJSON* frame) {
  if (!frame) return;
  std::string devId = Str(frame, "id");
  std::string url = Str(frame, "url");
  if (devId.empty()) return;
  bool main = Str(frame, "parentId").empty();
  CefRefPtr<ChromiumFrame> f = FrameFor(devId, main);
  if (!main) {
    auto parent = frames_.find(Str(frame, "parentId"));
    if (parent != frames_.end()) f->parent_ = parent->second;
  }
  // A failed load commits the browser's own error page; the error was
  // already reported and the frame keeps the address that failed.
  if (f->failed_ || url.rfind("chrome-error:", 0) == 0) return;
  // A new document: the frames of the one it replaces are gone, and the
  // child sends no word of them.
  DropFramesBelow(f.get());
  f->url_ = url;
  f->name_ = Str(frame, "name");
  f->loading_ = true;
  if (main) hasDocument_ = true;
  if (auto h = Load()) h->OnLoadStart(this, f.get(), TT_EXPLICIT);
}

void ChromiumBrowser::FrameStopped(const std::string& devId) {
  auto it = frames_.find(devId);
  if (it == frames_.end()) return;
  CefRefPtr<ChromiumFrame> f = it->second;
  bool report = f->loading_ && !f->failed_;
  f->loading_ = false;
  f->failed_ = false;
  if (report) {
    if (auto h = Load()) h->OnLoadEnd(this, f.get(), f->status_);
    // The screencast sends frames only as the child's compositor makes them,
    // which a busy machine can leave behind the load: an off-screen page is
    // painted as loaded once more.
    if (f->IsMain()) Repaint();
  }
}

void ChromiumBrowser::DocumentResponse(const cJSON* params) {
  if (Str(params, "type") != "Document") return;
  std::string devId = Str(params, "frameId");
  bool main = devId == targetId_;
  CefRefPtr<ChromiumFrame> f = FrameFor(devId, main);
  f->status_ = Int(Obj(params, "response"), "status");
  f->failed_ = false;
}

void ChromiumBrowser::DocumentFailed(const cJSON* params) {
  std::string request = Str(params, "requestId");
  auto it = documentRequests_.find(request);
  if (it == documentRequests_.end()) return;
  std::string devId = it->second;
  documentRequests_.erase(it);
  std::string text = Str(params, "errorText");
  CefRefPtr<ChromiumFrame> f = FrameFor(devId, devId == targetId_);
  f->failed_ = true;
  f->loading_ = false;
  std::string url = f->pendingUrl_;
  if (auto h = Load())
    h->OnLoadError(this, f.get(), static_cast<cef_errorcode_t>(ErrorCodeOf(text)), CefString(text), CefString(url));
}

void ChromiumBrowser::DropFramesBelow(ChromiumFrame* top) {
  std::vector<std::string> gone;
  for (auto& [dev, f] : frames_) {
    if (f->main_ || f.get() == top) continue;
    // Below a new main document every other frame is an old one's.
    bool below = top->main_;
    for (ChromiumFrame* p = f->parent_.get(); p && !below; p = p->parent_.get()) below = p == top;
    if (below) gone.push_back(dev);
  }
  for (const auto& dev : gone) RemoveFrame(dev);
}

void ChromiumBrowser::RemoveFrame(const std::string& devId) {
  auto it = frames_.find(devId);
  if (it == frames_.end() || it->second->main_) return;
  it->second->valid_ = false;
  it->second->browser_ = nullptr;
  it->second->parent_ = nullptr;
  frames_.erase(it);
}

void ChromiumBrowser::ContextCreated(const cJSON* context) {
  const cJSON* aux = Obj(context, "auxData");
  auto it = frames_.find(Str(aux, "frameId"));
  int id = Int(context, "id");
  if (it == frames_.end() || !cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(aux, "isDefault")) || id <= 0) return;
  CefRefPtr<ChromiumFrame> f = it->second;
  f->contextId_ = id;
  if (!started_ || !g_chromium) return;
  if (f->context_) f->context_->Invalidate();
  // One renderer-side context per document, with the functions the renderer
  // handler registers on it.
  f->context_ = new CefV8Context(this, f.get());
  // What the child says of the document's origin, kept with its context: the
  // frame's address may lag behind the document (an about:blank set by the
  // frame's parent has the parent's origin and the last address).
  f->context_->SetOrigin(CefString(Str(context, "origin")));
  contexts_[id] = f->context_;
  if (CefRefPtr<CefRenderProcessHandler> r = g_chromium->Renderer()) r->OnContextCreated(this, f.get(), f->context_);
}

void ChromiumBrowser::ContextGone(int id) {
  auto it = contexts_.find(id);
  if (it == contexts_.end()) return;
  CefRefPtr<CefV8Context> c = it->second;
  contexts_.erase(it);
  CefRefPtr<CefFrame> frame = c->GetFrame();
  if (auto* f = dynamic_cast<ChromiumFrame*>(frame.get())) {
    if (f->context_ == c) f->context_ = nullptr;
    if (f->contextId_ == id) f->contextId_ = 0;
  }
  if (g_chromium && g_chromium->Renderer()) g_chromium->Renderer()->OnContextReleased(this, frame, c);
  c->Invalidate();
}


// A page's call through the binding: what it sends is checked for shape;
// the calling context is the one the child names, with the origin it
// reported for it. A context of an opaque or unknown origin reaches no
// handler; whether a known origin may use the function is the handler's to
// decide from that origin.
void ChromiumBrowser::BindingCalled(const cJSON* params) {
  auto it = contexts_.find(Int(params, "executionContextId"));
  if (it == contexts_.end() || !it->second->IsValid()) {
    GLog::ErrorLog("browser engine: dropped a bridge call from an unknown script context");
    return;
  }
  CefRefPtr<CefV8Context> context = it->second;
  if (!IsTupleOrigin(context->GetOrigin().ToString())) {
    GLog::ErrorLog("browser engine: dropped a bridge call from a script context of opaque or unknown origin");
    return;
  }
  std::string payload = Str(params, "payload");
  JsonPtr call(cJSON_ParseWithLength(payload.data(), payload.size()));
  std::string name = call ? Str(call.get(), "name") : "";
  const cJSON* args = call ? cJSON_GetObjectItemCaseSensitive(call.get(), "args") : nullptr;
  CefRefPtr<CefV8Value> fn = name.empty() ? nullptr : context->GetGlobal()->GetValue(CefString(name));
  if (!cJSON_IsArray(args) || cJSON_GetArraySize(args) > kMaxBridgeArgs || !fn || !fn->IsFunction() ||
      !fn->GetFunctionHandler()) {
    GLog::ErrorLog("browser engine: dropped a malformed bridge call from a page");
    return;
  }
  CefV8ValueList list;
  for (const cJSON* a = args->child; a; a = a->next) list.push_back(ToV8(a, 0));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  context->Enter();
  fn->GetFunctionHandler()->Execute(CefString(name), context->GetGlobal(), list, retval, exception);
  context->Exit();
}

void ChromiumFrame::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  if (!browser_ || !valid_ || !message || !g_chromium) return;
  CefRefPtr<ChromiumBrowser> b(browser_);
  CefRefPtr<ChromiumFrame> self(this);
  if (target == PID_BROWSER) {
    // Sent from inside a page's call: its context's origin goes with it.
    CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
    CefRefPtr<CefFrame> from = current ? current->GetFrame() : nullptr;
    message->SetSourceOrigin(from.get() == this ? current->GetOrigin() : CefString());
  }
  // Delivered at a later step, in order, like a message between processes.
  g_chromium->Post([b, self, target, message] {
    if (b->closed_ || !self->valid_) return;
    if (target == PID_BROWSER) {
      if (b->client_) b->client_->OnProcessMessageReceived(b.get(), self.get(), PID_RENDERER, message);
    } else if (CefRefPtr<CefRenderProcessHandler> r = g_chromium->Renderer()) {
      r->OnProcessMessageReceived(b.get(), self.get(), PID_BROWSER, message);
    }
  });
}

}  // namespace cef_engine::chromium
