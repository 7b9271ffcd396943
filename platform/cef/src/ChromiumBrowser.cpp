// A page target's session: commands held until its domains are on, the
// events of its session, its title and its close.
#include "ChromiumEngine.h"

#include "GLog.h"

namespace cef_engine::chromium {

void ChromiumBrowser::Command(const std::string& method, cJSON* params) {
  if (closed_ || engineGone_ || !g_chromium) {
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
  reloading_ = false;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "url", url.c_str());
  Command("Page.navigate", p);
}

void ChromiumBrowser::Reload(bool ignoreCache) {
  reloading_ = true;
  cJSON* p = cJSON_CreateObject();
  if (ignoreCache) cJSON_AddBoolToObject(p, "ignoreCache", true);
  Command("Page.reload", p);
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
  InstallBridge();
  WatchTitle();
  // An off-screen page takes the size its render handler gives.
  if (info_.windowless_rendering_enabled) {
    WasResized();
  } else if (view_) {
    // A windowed page takes its window's size from the start, and is cast
    // at it (its first size came before the page was there).
    RECT rc{};
    GetClientRect(view_, &rc);
    Resize(rc.right - rc.left, rc.bottom - rc.top);
  }
  Enable("Runtime.enable");
  // A pop-up may have its document before it is attached.
  if (info_.popup) AskTitle();
}

void ChromiumBrowser::OnEvent(const DevToolsMessage& m) {
  const cJSON* p = m.params;
  if (m.method == "Page.frameNavigated") {
    if (Str(Obj(p, "frame"), "parentId").empty()) {
      reloading_ = false;
      rendererGone_ = false;
    }
    if (started_) FrameNavigated(Obj(p, "frame"));
  } else if (m.method == "Inspector.targetCrashed") {
    RendererEnded("crashed");
  } else if (m.method == "Page.javascriptDialogOpening") {
    DialogOpening(p);
  } else if (m.method == "Page.windowOpen") {
    WindowOpen(p);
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
  } else if (m.method == "Page.screencastFrame") {
    PaintFrame(p);
  } else if (m.method == "Runtime.bindingCalled") {
    std::string name = Str(p, "name");
    if (name == kBinding) BindingCalled(p);
    else if (name == kTitleBinding) TitleCalled(p);
  }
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

// The child tells of a title a page set after its load only now and then:
// the main document reports its own through a binding of its own.
void ChromiumBrowser::WatchTitle() {
  cJSON* b = cJSON_CreateObject();
  cJSON_AddStringToObject(b, "name", kTitleBinding);
  Enable("Runtime.addBinding", b);
  std::string script = std::string("(function(){if(window!==top)return;const say=window.") + kTitleBinding +
                       ";let last;const tell=()=>{const t=document.title;if(t!==last){last=t;say(t);}};"
                       "new MutationObserver(tell).observe(document,{subtree:true,childList:true,characterData:true});"
                       "})();";
  cJSON* a = cJSON_CreateObject();
  cJSON_AddStringToObject(a, "source", script.c_str());
  Enable("Page.addScriptToEvaluateOnNewDocument", a);
}

void ChromiumBrowser::TitleCalled(const cJSON* params) {
  if (!main_ || main_->contextId_ <= 0 || Int(params, "executionContextId") != main_->contextId_) return;
  std::string title = Str(params, "payload");
  if (title.size() > kMaxTitle) title.resize(kMaxTitle);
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

void ChromiumBrowser::CloseBrowser(bool forceClose) {
  if (closing_ || closed_ || !g_chromium) return;
  closing_ = true;
  CefRefPtr<ChromiumBrowser> self(this);
  if (targetId_.empty() || engineGone_) {
    g_chromium->Post([self] { self->Closed(); });
    return;
  }
  auto closeTarget = [self] {
    if (self->closed_ || !g_chromium) return;
    cJSON* p = cJSON_CreateObject();
    cJSON_AddStringToObject(p, "targetId", self->targetId_.c_str());
    g_chromium->Send("Target.closeTarget", p, "", [self](const DevToolsMessage&) { self->Closed(); });
  };
  if (forceClose || sessionId_.empty()) {
    closeTarget();
    return;
  }
  // The page's before-unload handler may keep it; the target's end closes
  // the browser.
  g_chromium->Send("Page.close", cJSON_CreateObject(), sessionId_, [closeTarget](const DevToolsMessage& r) {
    if (r.isError) closeTarget();
  });
}

void ChromiumBrowser::RendererEnded(const std::string& status) {
  // The child tells of one end both on the page's session and to the
  // browser as a whole.
  if (closed_ || std::exchange(rendererGone_, true)) return;
  cef_termination_status_t ts = TS_ABNORMAL_TERMINATION;
  if (status == "killed") ts = TS_PROCESS_WAS_KILLED;
  else if (status == "crashed") ts = TS_PROCESS_CRASHED;
  else if (status == "oom") ts = TS_PROCESS_OOM;
  GLog::ErrorLogFmt("browser engine: a page's renderer ended (%s)", status.empty() ? "unknown" : status.substr(0, 32).c_str());
  // Its frames' documents are gone with it.
  for (auto& [id, c] : std::exchange(contexts_, {})) c->Invalidate();
  for (auto& [dev, f] : frames_) {
    f->loading_ = false;
    f->contextId_ = 0;
  }
  if (auto h = Requests()) h->OnRenderProcessTerminated(this, ts);
}

void ChromiumBrowser::Closed() {
  if (closed_) return;
  closed_ = true;
  if (auto h = LifeSpan()) h->OnBeforeClose(this);
  DropState();
  if (g_chromium) g_chromium->Forget(this);
}

void ChromiumBrowser::DropState() {
  for (auto& [method, params] : std::exchange(held_, {})) cJSON_Delete(params);
  for (auto& [id, c] : contexts_) c->Invalidate();
  contexts_.clear();
  for (auto& [dev, f] : frames_) {
    f->context_ = nullptr;
    f->valid_ = false;
    f->browser_ = nullptr;
    f->parent_ = nullptr;
  }
  frames_.clear();
  // The main frame may not have had its page yet. It stays, invalid, so a
  // caller that still holds the browser finds a frame whose calls do
  // nothing.
  if (main_) {
    main_->context_ = nullptr;
    main_->valid_ = false;
    main_->browser_ = nullptr;
  }
  popupAnswers_.clear();
  popupTargets_.clear();
  DestroyView();
}

}  // namespace cef_engine::chromium
