// The engine over a browser child: every browser is a headless page target
// of the child, attached with its own protocol session; the child's events
// are read on the pipe's thread and handled here, in order, in DoWork.
#include "ChromiumEngine.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "DevToolsPipe.h"
#include "Engine.h"
#include "Fetch.h"
#include "cef/CefV8.h"
#include "GLog.h"

extern char** environ;

namespace cef_engine {
namespace {

constexpr int kStopGraceMs = 3000;
// The one binding every bridge function's stub calls.
constexpr const char* kBinding = "__korvelBridge";
// Arguments of one bridge call a page may pass.
constexpr int kMaxBridgeArgs = 64;

std::string Join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out.push_back(sep);
    out += p;
  }
  return out;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// Runs a tool to its end; false when it could not run or failed.
bool RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private certificate database in home that trusts caFile, for the child
// alone; the machine's trust settings stay as they are.
bool TrustCa(const std::string& home, const std::string& caFile) {
  std::error_code ec;
  std::string db = home + "/.pki/nssdb";
  std::filesystem::create_directories(db, ec);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all, ec);
  std::string where = "sql:" + db;
  if (!std::filesystem::exists(db + "/cert9.db", ec) &&
      !RunTool({"certutil", "-d", where, "-N", "--empty-password"})) {
    return false;
  }
  return RunTool({"certutil", "-d", where, "-A", "-t", "C,,", "-n", "korvel-test-ca", "-i", caFile});
}

std::string Str(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

const cJSON* Obj(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsObject(item) ? item : nullptr;
}

int Int(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsNumber(item) || !(item->valuedouble >= -1e9 && item->valuedouble <= 1e9)) return 0;
  return static_cast<int>(item->valuedouble);
}

class ChromiumEngine;
class ChromiumBrowser;
ChromiumEngine* g_chromium = nullptr;

class ChromiumFrame : public CefFrame {
 public:
  ChromiumFrame(ChromiumBrowser* browser, int64_t id, std::string devId, bool main)
      : browser_(browser), id_(id), devId_(std::move(devId)), main_(main) {}
  bool IsValid() override { return valid_; }
  bool IsMain() override { return main_; }
  bool IsFocused() override { return main_; }
  CefString GetName() override { return CefString(name_); }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return parent_.get(); }
  CefString GetURL() override { return CefString(url_); }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) override;
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override;

  ChromiumBrowser* browser_;  // cleared when the browser closes
  int64_t id_;
  std::string devId_;
  bool main_;
  CefRefPtr<ChromiumFrame> parent_;
  std::string url_;
  std::string name_;
  bool valid_ = true;
  // The load under way: its HTTP status, or its error.
  int status_ = 0;
  bool failed_ = false;
  bool loading_ = false;
  std::string pendingUrl_;
  int contextId_ = 0;  // the document's script context in the child
  CefRefPtr<CefV8Context> context_;  // its renderer-side stand-in
};

// The browser side of one page target. UI thread.
class ChromiumBrowser : public CefBrowser, public CefBrowserHost {
 public:
  ChromiumBrowser(int id, const CefWindowInfo& info, CefRefPtr<CefClient> client)
      : id_(id), info_(info), client_(client) {}

  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  bool IsLoading() override { return main_ && main_->loading_; }
  void Reload() override { Command("Page.reload", cJSON_CreateObject()); }
  void ReloadIgnoreCache() override {
    cJSON* p = cJSON_CreateObject();
    cJSON_AddBoolToObject(p, "ignoreCache", true);
    Command("Page.reload", p);
  }
  void StopLoad() override { Command("Page.stopLoading", cJSON_CreateObject()); }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return info_.popup; }
  bool HasDocument() override { return hasDocument_; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    for (auto& [dev, f] : frames_) {
      if (f->id_ == identifier) return f.get();
    }
    return nullptr;
  }
  size_t GetFrameCount() override { return frames_.size(); }
  void GetFrameIdentifiers(std::vector<int64_t>& ids) override {
    ids.clear();
    for (auto& [dev, f] : frames_) ids.push_back(f->id_);
  }

  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool forceClose) override;
  bool TryCloseBrowser() override {
    CloseBrowser(false);
    return true;
  }
  void SetFocus(bool) override {}
  CefWindowHandle GetWindowHandle() override { return info_.parent_window; }
  CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return CefRequestContext::GetGlobalContext(); }
  bool IsWindowRenderingDisabled() override { return info_.windowless_rendering_enabled; }
  void WasResized() override {}
  void WasHidden(bool) override {}
  void Invalidate(cef_paint_element_type_t) override {}
  void SendKeyEvent(const CefKeyEvent&) override {}
  void SendMouseClickEvent(const CefMouseEvent&, cef_mouse_button_type_t, bool, int) override {}
  void SendMouseMoveEvent(const CefMouseEvent&, bool) override {}
  void SendMouseWheelEvent(const CefMouseEvent&, int, int) override {}
  void SendFocusEvent(bool) override {}
  void SendCaptureLostEvent() override {}
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) override {}
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }

  // Engine side.
  CefRefPtr<CefLoadHandler> Load() { return client_ ? client_->GetLoadHandler() : nullptr; }
  CefRefPtr<CefDisplayHandler> Display() { return client_ ? client_->GetDisplayHandler() : nullptr; }
  CefRefPtr<CefLifeSpanHandler> LifeSpan() { return client_ ? client_->GetLifeSpanHandler() : nullptr; }

  // Sends a command on this page's session, or holds it until attached.
  void Command(const std::string& method, cJSON* params);
  void Navigate(const std::string& url);
  void Attached(const std::string& sessionId);
  void Enable(const char* method, cJSON* params = nullptr);
  void OnEvent(const DevToolsMessage& m);
  void OnTargetInfo(const cJSON* info);
  void TitleIs(const std::string& title);
  // Reads the main document's title once its content is there.
  void AskTitle();
  void Closed();

  CefRefPtr<ChromiumFrame> FrameFor(const std::string& devId, bool main);
  void FrameNavigated(const cJSON* frame);
  void FrameStopped(const std::string& devId);
  void DocumentResponse(const cJSON* params);
  void DocumentFailed(const cJSON* params);
  void RemoveFrame(const std::string& devId);
  void ContextCreated(const cJSON* context);
  void ContextGone(int id);
  void BindingCalled(const cJSON* params);

  int id_;
  CefWindowInfo info_;
  CefRefPtr<CefClient> client_;
  std::string targetId_;
  std::string sessionId_;
  std::vector<std::pair<std::string, cJSON*>> held_;  // commands before the session exists; owned
  CefRefPtr<ChromiumFrame> main_;
  std::map<std::string, CefRefPtr<ChromiumFrame>> frames_;
  std::map<std::string, std::string> documentRequests_;  // request id -> frame id
  std::string title_;
  std::map<int, CefRefPtr<CefV8Context>> contexts_;  // by the child's context id
  bool hasDocument_ = false;
  int enabling_ = 0;  // domains asked for and not yet on; commands wait for them
  bool started_ = false;  // a navigation was asked for; the first blank page is not reported
  bool closing_ = false;
  bool closed_ = false;
};

class ChromiumEngine : public Engine {
 public:
  bool Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
             LoopWaker& waker) override;
  void DoWork() override;
  void Stop() override;
  CefRefPtr<CefBrowser> CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                      const CefString& url, const CefBrowserSettings& settings) override;
  CefRefPtr<CefCookieManager> CookieManager() override { return nullptr; }

  using ReplyFn = std::function<void(const DevToolsMessage&)>;
  // Sends a command (params owned and freed here); onReply runs in DoWork.
  void Send(const std::string& method, cJSON* params, const std::string& sessionId, ReplyFn onReply = nullptr);
  void Post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    waker_->Wake();
  }
  int64_t NextFrameId() { return nextFrameId_++; }
  int Pid() const { return pipe_.Pid(); }
  CefRefPtr<CefRenderProcessHandler> Renderer() { return renderer_; }
  void Forget(ChromiumBrowser* b);

 private:
  void Dispatch(DevToolsMessage& m);

  // UI thread.
  CefSettings settings_;
  CefRefPtr<CefRenderProcessHandler> renderer_;
  DevToolsPipe pipe_;
  LoopWaker* waker_ = nullptr;
  std::string tempDir_;  // removed at Stop; empty when the cache folder is used
  long nextId_ = 1;
  std::map<long, ReplyFn> pending_;
  std::deque<std::function<void()>> tasks_;
  std::vector<CefRefPtr<ChromiumBrowser>> browsers_;
  int nextBrowserId_ = 1;
  int64_t nextFrameId_ = 1;
  bool goneLogged_ = false;
};

CefRefPtr<CefBrowser> ChromiumFrame::GetBrowser() { return browser_; }

std::string JsonString(const std::string& text) {
  cJSON* s = cJSON_CreateString(text.c_str());
  char* printed = s ? cJSON_PrintUnformatted(s) : nullptr;
  std::string out = printed ? printed : "\"\"";
  cJSON_free(printed);
  cJSON_Delete(s);
  return out;
}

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

void ChromiumBrowser::Command(const std::string& method, cJSON* params) {
  if (closed_ || !g_chromium) {
    cJSON_Delete(params);
    return;
  }
  if (sessionId_.empty() || enabling_ > 0) {
    held_.emplace_back(method, params);
    return;
  }
  g_chromium->Send(method, params, sessionId_);
}

void ChromiumBrowser::Navigate(const std::string& url) {
  started_ = true;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "url", url.c_str());
  Command("Page.navigate", p);
}

// A command the page's first navigation waits for: events of a document
// that commits before its domain is on would never come.
void ChromiumBrowser::Enable(const char* method, cJSON* params) {
  ++enabling_;
  CefRefPtr<ChromiumBrowser> self(this);
  g_chromium->Send(method, params ? params : cJSON_CreateObject(), sessionId_, [self](const DevToolsMessage&) {
    if (--self->enabling_ > 0 || self->closed_ || !g_chromium) return;
    for (auto& [m, p] : std::exchange(self->held_, {})) g_chromium->Send(m, p, self->sessionId_);
  });
}

void ChromiumBrowser::Attached(const std::string& sessionId) {
  sessionId_ = sessionId;
  for (const char* domain : {"Page.enable", "Network.enable"}) Enable(domain);
  // The functions the renderer side puts on every window, learned from a
  // context that records them; each page gets stubs that pass their calls
  // through one binding.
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
  Enable("Runtime.enable");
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

void ChromiumBrowser::RemoveFrame(const std::string& devId) {
  auto it = frames_.find(devId);
  if (it == frames_.end() || it->second->main_) return;
  it->second->valid_ = false;
  it->second->browser_ = nullptr;
  it->second->parent_ = nullptr;
  frames_.erase(it);
}

void ChromiumBrowser::OnEvent(const DevToolsMessage& m) {
  const cJSON* p = m.params;
  if (m.method == "Page.frameNavigated") {
    if (started_) FrameNavigated(Obj(p, "frame"));
  } else if (m.method == "Page.domContentEventFired") {
    AskTitle();
  } else if (m.method == "Page.frameStoppedLoading") {
    FrameStopped(Str(p, "frameId"));
  } else if (m.method == "Page.frameDetached") {
    if (Str(p, "reason") != "swap") RemoveFrame(Str(p, "frameId"));
  } else if (m.method == "Network.requestWillBeSent") {
    if (Str(p, "type") != "Document" || !started_) return;
    std::string devId = Str(p, "frameId");
    if (devId.empty()) return;
    documentRequests_[Str(p, "requestId")] = devId;
    CefRefPtr<ChromiumFrame> f = FrameFor(devId, devId == targetId_);
    f->pendingUrl_ = Str(Obj(p, "request"), "url");
    f->status_ = 0;
    f->failed_ = false;
  } else if (m.method == "Network.responseReceived") {
    DocumentResponse(p);
  } else if (m.method == "Network.loadingFinished") {
    documentRequests_.erase(Str(p, "requestId"));
  } else if (m.method == "Network.loadingFailed") {
    DocumentFailed(p);
  } else if (m.method == "Runtime.executionContextCreated") {
    ContextCreated(Obj(p, "context"));
  } else if (m.method == "Runtime.executionContextDestroyed") {
    ContextGone(Int(p, "executionContextId"));
  } else if (m.method == "Runtime.executionContextsCleared") {
    std::vector<int> ids;
    for (auto& [id, c] : contexts_) ids.push_back(id);
    for (int id : ids) ContextGone(id);
  } else if (m.method == "Runtime.bindingCalled") {
    if (Str(p, "name") == kBinding) BindingCalled(p);
  }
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

// A page's call through the binding: what it sends is checked for shape
// only; whether the caller may use the function is the handler's to decide
// from the frame's address.
void ChromiumBrowser::BindingCalled(const cJSON* params) {
  auto it = contexts_.find(Int(params, "executionContextId"));
  if (it == contexts_.end() || !it->second->IsValid()) return;
  CefRefPtr<CefV8Context> context = it->second;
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

void ChromiumBrowser::OnTargetInfo(const cJSON* info) {
  std::string title = Str(info, "title");
  std::string url = Str(info, "url");
  // Until a page names itself the child shows its address, with or without
  // the scheme, as the title.
  size_t scheme = url.find("://");
  if (title == url || (scheme != std::string::npos && title == url.substr(scheme + 3))) return;
  // The blank page the target starts on names itself too.
  if (url.rfind("chrome-error:", 0) == 0 || title == "about:blank") return;
  TitleIs(title);
}

void ChromiumBrowser::TitleIs(const std::string& title) {
  if (!started_ || title.empty() || title == title_) return;
  title_ = title;
  if (auto h = Display()) h->OnTitleChange(this, CefString(title));
}

void ChromiumBrowser::AskTitle() {
  if (sessionId_.empty() || !g_chromium) return;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "expression", "document.title");
  cJSON_AddBoolToObject(p, "returnByValue", true);
  CefRefPtr<ChromiumBrowser> self(this);
  g_chromium->Send("Runtime.evaluate", p, sessionId_, [self](const DevToolsMessage& r) {
    const cJSON* value = r.result ? Obj(r.result, "result") : nullptr;
    if (!self->closed_) self->TitleIs(Str(value, "value"));
  });
}

void ChromiumBrowser::CloseBrowser(bool) {
  if (closing_ || closed_ || !g_chromium) return;
  closing_ = true;
  CefRefPtr<ChromiumBrowser> self(this);
  if (targetId_.empty()) {
    g_chromium->Post([self] { self->Closed(); });
    return;
  }
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "targetId", targetId_.c_str());
  g_chromium->Send("Target.closeTarget", p, "", [self](const DevToolsMessage&) { self->Closed(); });
}

void ChromiumBrowser::Closed() {
  if (closed_) return;
  closed_ = true;
  for (auto& [method, params] : std::exchange(held_, {})) cJSON_Delete(params);
  if (auto h = LifeSpan()) h->OnBeforeClose(this);
  for (auto& [id, c] : contexts_) c->Invalidate();
  contexts_.clear();
  for (auto& [dev, f] : frames_) {
    f->context_ = nullptr;
    f->valid_ = false;
    f->browser_ = nullptr;
    f->parent_ = nullptr;
  }
  frames_.clear();
  main_ = nullptr;
  if (g_chromium) g_chromium->Forget(this);
}

bool ChromiumEngine::Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
                           LoopWaker& waker) {
  if (app) renderer_ = app->GetRenderProcessHandler();
  std::string program = ChromiumProgram();
  if (program.empty()) {
    GLog::ErrorLog("browser engine: Chromium is not installed");
    return false;
  }
  settings_ = settings;
  waker_ = &waker;
  std::error_code ec;
  std::string userData = settings.cache_path.ToString();
  if (userData.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "korvel-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      GLog::ErrorLogFmt("browser engine: no folder for the browser's data: %s", std::strerror(errno));
      return false;
    }
    userData = tempDir_ = pattern;
  }
  std::filesystem::create_directories(userData, ec);
  std::string home = userData + "/home";
  std::filesystem::create_directories(home, ec);
  if (!settings.ca_file.empty() && !TrustCa(home, settings.ca_file.ToString()))
    GLog::ErrorLog("browser engine: could not trust the configured CA file (certutil failed); its pages will fail");
  bool root = geteuid() == 0;
  if (root) {
    static bool logged = false;
    if (!std::exchange(logged, true))
      GLog::InfoLog("browser engine: running as root, so the browser's sandbox is off (--no-sandbox)");
  }
  std::vector<std::string> args = ChromiumArguments(program, settings, *commandLine, userData, root);
  std::string error;
  if (!pipe_.Start(args, {"HOME=" + home}, waker, error)) {
    GLog::ErrorLogFmt("browser engine: could not start %s: %s", program.c_str(), error.c_str());
    return false;
  }
  g_chromium = this;
  GLog::InfoLogFmt("browser engine: Chromium %s started (pid %d)", program.c_str(), static_cast<int>(pipe_.Pid()));
  cJSON* p = cJSON_CreateObject();
  cJSON_AddBoolToObject(p, "discover", true);
  Send("Target.setDiscoverTargets", p, "");
  return true;
}

void ChromiumEngine::Send(const std::string& method, cJSON* params, const std::string& sessionId, ReplyFn onReply) {
  cJSON* m = cJSON_CreateObject();
  long id = nextId_++;
  cJSON_AddNumberToObject(m, "id", static_cast<double>(id));
  cJSON_AddStringToObject(m, "method", method.c_str());
  if (params) cJSON_AddItemToObject(m, "params", params);
  if (!sessionId.empty()) cJSON_AddStringToObject(m, "sessionId", sessionId.c_str());
  char* text = cJSON_PrintUnformatted(m);
  cJSON_Delete(m);
  bool sent = text && pipe_.Send(text);
  cJSON_free(text);
  if (sent && onReply) pending_[id] = std::move(onReply);
}

void ChromiumEngine::Dispatch(DevToolsMessage& m) {
  if (m.id > 0) {
    auto it = pending_.find(m.id);
    if (it == pending_.end()) {
      if (m.isError) GLog::ErrorLogFmt("browser engine: a command failed: %s", m.errorText.c_str());
      return;
    }
    ReplyFn fn = std::move(it->second);
    pending_.erase(it);
    fn(m);
    return;
  }
  if (!m.sessionId.empty()) {
    for (auto& b : browsers_) {
      if (b->sessionId_ == m.sessionId) {
        CefRefPtr<ChromiumBrowser> keep = b;
        keep->OnEvent(m);
        return;
      }
    }
    return;
  }
  std::string targetId;
  if (m.method == "Target.targetInfoChanged") targetId = Str(Obj(m.params, "targetInfo"), "targetId");
  else if (m.method == "Target.targetDestroyed" || m.method == "Target.detachedFromTarget") targetId = Str(m.params, "targetId");
  if (targetId.empty()) return;
  for (auto& b : browsers_) {
    if (b->targetId_ != targetId) continue;
    CefRefPtr<ChromiumBrowser> keep = b;
    if (m.method == "Target.targetInfoChanged") keep->OnTargetInfo(Obj(m.params, "targetInfo"));
    else keep->Closed();
    return;
  }
}

void ChromiumEngine::DoWork() {
  std::deque<std::function<void()>> tasks = std::exchange(tasks_, {});
  for (auto& t : tasks) t();
  for (DevToolsMessage& m : pipe_.Take()) Dispatch(m);
  if (pipe_.Closed() && !goneLogged_) {
    goneLogged_ = true;
    GLog::ErrorLog("browser engine: the Chromium child ended");
    std::vector<CefRefPtr<ChromiumBrowser>> open = browsers_;
    for (auto& b : open) b->Closed();
    pending_.clear();
  }
}

void ChromiumEngine::Forget(ChromiumBrowser* b) {
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    if (it->get() == b) {
      browsers_.erase(it);
      return;
    }
  }
}

void ChromiumEngine::Stop() {
  std::string close = "{\"id\":" + std::to_string(nextId_++) + ",\"method\":\"Browser.close\"}";
  pipe_.Stop(close, kStopGraceMs);
  pipe_.Take();
  pending_.clear();
  tasks_.clear();
  for (auto& b : browsers_) {
    b->closed_ = true;
    for (auto& [method, params] : std::exchange(b->held_, {})) cJSON_Delete(params);
    for (auto& [id, c] : b->contexts_) c->Invalidate();
    b->contexts_.clear();
    for (auto& [dev, f] : b->frames_) {
      f->context_ = nullptr;
      f->valid_ = false;
      f->browser_ = nullptr;
      f->parent_ = nullptr;
    }
    b->frames_.clear();
    b->main_ = nullptr;
  }
  browsers_.clear();
  g_chromium = nullptr;
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
  GLog::InfoLog("browser engine: Chromium stopped");
}

CefRefPtr<CefBrowser> ChromiumEngine::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                    const CefString& url, const CefBrowserSettings&) {
  if (pipe_.Closed()) return nullptr;
  CefRefPtr<ChromiumBrowser> b = new ChromiumBrowser(nextBrowserId_++, windowInfo, client);
  browsers_.push_back(b);
  Post([b] {
    if (b->closed_) return;
    if (auto h = b->LifeSpan()) h->OnAfterCreated(b.get());
  });
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "url", "about:blank");
  if (windowInfo.width > 0 && windowInfo.height > 0) {
    // The child sizes only new windows; each page gets its own.
    cJSON_AddBoolToObject(p, "newWindow", true);
    cJSON_AddNumberToObject(p, "width", windowInfo.width);
    cJSON_AddNumberToObject(p, "height", windowInfo.height);
  }
  Send("Target.createTarget", p, "", [this, b](const DevToolsMessage& reply) {
    std::string target = reply.result ? Str(reply.result, "targetId") : "";
    if (reply.isError || target.empty()) {
      GLog::ErrorLogFmt("browser engine: no page for a browser: %s", reply.errorText.c_str());
      b->Closed();
      return;
    }
    b->targetId_ = target;
    b->FrameFor(target, true);
    cJSON* a = cJSON_CreateObject();
    cJSON_AddStringToObject(a, "targetId", target.c_str());
    cJSON_AddBoolToObject(a, "flatten", true);
    Send("Target.attachToTarget", a, "", [b](const DevToolsMessage& r) {
      std::string session = r.result ? Str(r.result, "sessionId") : "";
      if (session.empty() || b->closed_) return;
      b->Attached(session);
    });
  });
  std::string first = url.ToString();
  if (!first.empty()) b->Navigate(first);
  return b;
}

}  // namespace

std::string ChromiumProgram() {
  if (const char* v = std::getenv("KORVEL_CHROMIUM"); v && *v) return access(v, X_OK) == 0 ? v : "";
  return access("/usr/bin/chromium", X_OK) == 0 ? "/usr/bin/chromium" : "";
}

std::vector<std::string> ChromiumArguments(const std::string& program, const CefSettings& settings,
                                           const CefCommandLine& commandLine, const std::string& userDataDir,
                                           bool runAsRoot) {
  // Background services stay off: the child talks to loopback pages only.
  std::vector<std::string> disabled = {"MediaRouter", "OptimizationHints", "Translate"};
  std::vector<std::string> enabled;
  std::vector<std::string> out = {program,
                                  "--headless",
                                  "--remote-debugging-pipe",
                                  "--user-data-dir=" + userDataDir,
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync"};
  if (runAsRoot) out.push_back("--no-sandbox");
  std::vector<std::string> taken = {"headless", "remote-debugging-pipe", "user-data-dir", "no-sandbox"};
  if (!settings.locale.empty()) {
    out.push_back("--lang=" + settings.locale.ToString());
    taken.push_back("lang");
  }
  if (!settings.user_agent.empty()) {
    out.push_back("--user-agent=" + settings.user_agent.ToString());
    taken.push_back("user-agent");
  }
  auto merge = [](std::vector<std::string>& into, const std::string& list) {
    for (const auto& item : SplitList(list)) {
      if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
    }
  };
  for (const auto& [nameText, valueText] : commandLine.GetOrderedSwitches()) {
    std::string name = nameText.ToString(), value = valueText.ToString();
    // Never a debugging port, never certificate checks off; the engine
    // decides on the sandbox.
    if (name.rfind("remote-debugging-", 0) == 0 || name == "ignore-certificate-errors" || name == "type" ||
        name == "single-process" || std::find(taken.begin(), taken.end(), name) != taken.end())
      continue;
    if (name == "disable-features") {
      merge(disabled, value);
    } else if (name == "enable-features") {
      merge(enabled, value);
    } else {
      out.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
    }
  }
  out.push_back("--disable-features=" + Join(disabled, ','));
  if (!enabled.empty()) out.push_back("--enable-features=" + Join(enabled, ','));
  return out;
}

int ErrorCodeOf(const std::string& name) {
  static const int kNamed[] = {-2,   -3,   -6,   -7,   -8,   -101, -102, -105, -107,
                               -200, -201, -202, -300, -301, -302, -310, -320, -324};
  for (int code : kNamed) {
    if (ErrorName(code) == name) return code;
  }
  static const std::pair<const char*, int> kMore[] = {
      {"net::ERR_INVALID_ARGUMENT", -4},   {"net::ERR_ACCESS_DENIED", -10},
      {"net::ERR_CONNECTION_CLOSED", -100}, {"net::ERR_CONNECTION_FAILED", -104},
      {"net::ERR_ADDRESS_UNREACHABLE", -109}, {"net::ERR_BLOCKED_BY_RESPONSE", -27},
  };
  for (const auto& [text, code] : kMore) {
    if (name == text) return code;
  }
  return -2;
}

int ChromiumChildPid() { return g_chromium ? g_chromium->Pid() : -1; }

std::unique_ptr<Engine> MakeChromiumEngine() { return std::make_unique<ChromiumEngine>(); }

}  // namespace cef_engine
