// The in-process engine: browsers and frames live in this process, pages load
// over libcurl on worker threads, and every callback is queued for the UI
// thread's next message-loop step, and every queueing wakes the UI loop. The renderer side (script contexts and the
// render-process handler) runs on the UI thread too.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "Engine.h"
#include "Fetch.h"
#include "ViewInput.h"
#include "cef/CefTesting.h"

namespace cef_engine {
namespace {

class InProcessEngine;
class BrowserImpl;

// The running in-process engine and its generation; objects made by an
// earlier engine see a different generation and do nothing.
InProcessEngine* g_inproc = nullptr;
// The pointer alone can't tell two engines apart, since a later one may be allocated at the same
// address, so the number is compared as well.
int g_generation = 0;

// One fetched page with the pages of its iframes, built on a worker thread and then walked by
// Commit on the UI thread. It holds plain data and no browser or frame objects, which is what lets
// it cross threads. url is the address asked for, while result.finalUrl is where redirects led.
struct Loaded {
  std::string url;
  std::string name;
  FetchResult result;
  std::vector<Loaded> children;
};

bool LooksLikeHtml(const FetchResult& r) {
  if (r.contentType.empty() || r.contentType.find("html") != std::string::npos) return true;
  // Servers that type files by name only: go by the name.
  std::string path = r.finalUrl.substr(0, r.finalUrl.find_first_of("?#"));
  auto endsWith = [&](const char* ext) {
    size_t n = std::strlen(ext);
    return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
  };
  return endsWith(".html") || endsWith(".htm");
}

class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* browser, int64_t id, bool main, CefRefPtr<FrameImpl> parent, std::string url,
            std::string name);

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
  void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) override;

  // Cuts the frame off from its browser. The context is invalidated before it is dropped, so
  // whoever still holds it finds it unusable. Clearing browser_ turns the frame's later calls into
  // no-ops, and a second Detach finds nothing left to undo.
  void Detach() {
    valid_ = false;
    if (context_) context_->Invalidate();
    context_ = nullptr;
    browser_ = nullptr;
    parent_ = nullptr;
  }

  // A strong reference back to the browser that owns this frame, hence a cycle. It lasts until
  // Detach clears it, so a browser that is dropped without Teardown would never be freed.
  CefRefPtr<BrowserImpl> browser_;
  int64_t id_;
  bool main_;
  CefRefPtr<FrameImpl> parent_;
  std::string url_;
  std::string name_;
  bool valid_ = true;
  CefRefPtr<CefV8Context> context_;
};

class InProcessEngine : public Engine {
 public:
  bool Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
             LoopWaker& waker) override;
  void DoWork() override;
  void Stop() override;
  CefRefPtr<CefBrowser> CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                      const CefString& url, const CefBrowserSettings& settings) override;
  CefRefPtr<CefCookieManager> CookieManager() override;
  // Cookies that outlive the session live in the cache folder.
  std::string CookieFile() const { return settings_.cache_path.ToString() + "/Cookies"; }
  // An empty cache path means that cookies live in memory only. The file is also written when the
  // jar is empty but an old file exists: otherwise cookies deleted in this session would come back
  // from that file at the next start.
  void SaveCookies() {
    if (settings_.cache_path.empty()) return;
    std::error_code ec;
    bool any = !jar_->All().empty() || std::filesystem::exists(CookieFile(), ec);
    if (!any) return;
    std::filesystem::create_directories(settings_.cache_path.ToString(), ec);
    jar_->SaveFile(CookieFile());
  }

  // tasks_ has no lock, so this is for the UI thread alone. Workers hand their results over
  // through incoming_, which DoWork moves into tasks_.
  void Post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    waker_->Wake();
  }
  // Runs work on a worker thread and done with its result on the UI thread.
  void StartJob(std::function<Loaded()> work, std::function<void(const Loaded&)> done);
  Loaded LoadTree(const std::string& url, int depth, int& budget, const std::atomic<bool>* cancel);
  void FetchChildren(Loaded& node, int depth, int& budget, const std::atomic<bool>* cancel);
  CefRefPtr<BrowserImpl> NewBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                    const std::string& url, const CefBrowserSettings& settings, bool popup);
  void Remove(BrowserImpl* browser);
  bool HasPendingWork();
  void PumpUntilIdle();

  int generation_ = 0;
  CefSettings settings_;
  CefRefPtr<CefApp> app_;
  CefRefPtr<CefRenderProcessHandler> renderer_;
  // Workers use the jar while they fetch, so it has to outlive them: Stop joins every thread
  // before it resets this.
  std::unique_ptr<CookieJar> jar_;
  CefRefPtr<CefCookieManager> cookies_;
  std::vector<CefRefPtr<BrowserImpl>> browsers_;
  int nextBrowserId_ = 1;
  int64_t nextFrameId_ = 1;
  // The answer given to a before-unload question that no dialog handler takes over.
  bool defaultLeave_ = false;

 private:
  // UI thread.
  std::deque<std::function<void()>> tasks_;
  // A worker thread and the flag it raises once its result is queued. The flag is shared because
  // the thread and this entry both use it, and it lets DoWork join without waiting for a load
  // still in progress.
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Job> jobs_;
  // mutex_ guards incoming_, inflight_ (written by workers) and served_.
 public:
  std::mutex mutex_;

 private:
  std::condition_variable cond_;
  std::vector<std::function<void()>> incoming_;
  // Jobs whose result isn't in incoming_ yet. PumpUntilIdle relies on it to know whether more
  // tasks can still arrive.
  int inflight_ = 0;
  std::atomic<bool> stopping_{false};
  // Set by Start, before any worker runs; valid until Stop has joined them.
  LoopWaker* waker_ = nullptr;

 public:
  // Pages handed in by CommitPage, keyed by requested address. LoadTree looks here before using
  // the network, so a reload or an iframe with the same address gets the same page again. Entries
  // stay for the life of the engine.
  std::map<std::string, FetchResult> served_;  // guarded by mutex_
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(InProcessEngine* engine, int id, const CefWindowInfo& info, CefRefPtr<CefClient> client,
              const CefBrowserSettings& settings, bool popup)
      : engine_(engine), generation_(engine->generation_), id_(id), info_(info), settings_(settings),
        client_(client), popup_(popup) {
    // The main frame is made once and kept until the browser closes. Navigations change its
    // address and context but not its identifier, unlike sub-frames, which are made anew for each
    // document.
    main_ = new FrameImpl(this, engine->nextFrameId_++, true, nullptr, "", "");
  }

  // Compares the engine pointer without following it, so the test also works after the engine is
  // gone. Code that may run late must pass this test before it uses engine_. A browser that is
  // closing still counts as alive until Teardown, which FinishClose needs in order to run as a
  // queued task.
  bool Alive() const { return g_inproc == engine_ && g_generation == generation_ && !closed_; }

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  bool IsLoading() override { return loading_; }
  // The call is counted even when nothing can be reloaded. An empty address means that no page was
  // committed yet. Since this goes through Navigate, a page with a before-unload text is asked
  // first.
  void Reload() override {
    ++record_.reloads;
    if (Alive() && !main_->url_.empty()) Navigate(main_->url_, TT_RELOAD);
  }
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override {
    if (Alive()) AbortPending(true);
  }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return popup_; }
  bool HasDocument() override { return hasDocument_; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    if (main_->id_ == identifier) return main_.get();
    for (auto& f : subs_) {
      if (f->id_ == identifier) return f.get();
    }
    return nullptr;
  }
  size_t GetFrameCount() override { return 1 + subs_.size(); }
  void GetFrameIdentifiers(std::vector<int64_t>& ids) override {
    ids = {main_->id_};
    for (auto& f : subs_) ids.push_back(f->id_);
  }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  // An unforced close of a document with a before-unload text first asks, and BeginClose runs only
  // on a positive answer. closing_ stays false until then, so a refusal leaves the browser fully
  // usable. A forced close skips the question.
  void CloseBrowser(bool forceClose) override {
    ++record_.closeCalls;
    record_.forceClose = forceClose;
    if (!Alive() || closing_) return;
    if (!forceClose && !beforeUnload_.empty() && hasDocument_) {
      CefRefPtr<BrowserImpl> self(this);
      AskBeforeUnload(false, [self] { self->BeginClose(); });
      return;
    }
    BeginClose();
  }
  // True only when the close began within this call. While a before-unload question is open the
  // result is false, even if the answer later lets the browser close.
  bool TryCloseBrowser() override {
    CloseBrowser(false);
    return closing_;
  }
  void SetFocus(bool focus) override { RecordFocus(focus); }
  CefWindowHandle GetWindowHandle() override { return view_; }
  CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return CefRequestContext::GetGlobalContext(); }
  bool IsWindowRenderingDisabled() override { return info_.windowless_rendering_enabled; }
  // Only an off-screen browser paints through the render handler. The paint is queued, so OnPaint
  // never runs inside the caller's resize code.
  void WasResized() override {
    ++record_.resizes;
    if (Alive() && info_.windowless_rendering_enabled) PostPaint();
  }
  void WasHidden(bool) override {}
  void Invalidate(cef_paint_element_type_t type) override {
    if (Alive() && type == PET_VIEW && info_.windowless_rendering_enabled) PostPaint();
  }
  // The event is recorded even for a closed browser, but only a live one passes it on to the
  // keyboard handler through PostKey. Mouse and focus events below are recorded and go no further.
  void SendKeyEvent(const CefKeyEvent& event) override {
    cef_testing::InputRecord r;
    r.kind = cef_testing::InputRecord::kKey;
    r.key = event;
    record_.input.push_back(r);
    if (Alive()) PostKey(event);
  }
  void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                           int clickCount) override {
    cef_testing::InputRecord r;
    r.kind = cef_testing::InputRecord::kClick;
    r.mouse = event, r.button = type, r.mouseUp = mouseUp, r.clickCount = clickCount;
    record_.input.push_back(r);
  }
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override {
    cef_testing::InputRecord r;
    r.kind = cef_testing::InputRecord::kMove;
    r.mouse = event, r.mouseLeave = mouseLeave;
    record_.input.push_back(r);
  }
  void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override {
    cef_testing::InputRecord r;
    r.kind = cef_testing::InputRecord::kWheel;
    r.mouse = event, r.deltaX = deltaX, r.deltaY = deltaY;
    record_.input.push_back(r);
  }
  void SendFocusEvent(bool setFocus) override { RecordFocus(setFocus); }
  void SendCaptureLostEvent() override {}
  void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefBrowserSettings&,
                    const CefPoint& inspectElementAt) override {
    if (!Alive()) return;
    record_.devTools.push_back({windowInfo, client != nullptr, inspectElementAt});
    devTools_ = true;
  }
  void CloseDevTools() override { devTools_ = false; }
  bool HasDevTools() override { return devTools_; }

  // Engine side.
  void RecordFocus(bool focus) {
    cef_testing::InputRecord r;
    r.kind = cef_testing::InputRecord::kFocus;
    r.focus = focus;
    record_.input.push_back(r);
  }

  // Teardown clears client_, so this and the accessors below return null from then on. They also
  // return null when the client has no such handler, which is why each use tests the result.
  CefRefPtr<CefLoadHandler> Load() { return client_ ? client_->GetLoadHandler() : nullptr; }
  CefRefPtr<CefDisplayHandler> Display() { return client_ ? client_->GetDisplayHandler() : nullptr; }
  CefRefPtr<CefLifeSpanHandler> LifeSpan() { return client_ ? client_->GetLifeSpanHandler() : nullptr; }
  CefRefPtr<CefRenderHandler> Render() { return client_ ? client_->GetRenderHandler() : nullptr; }
  CefRefPtr<CefKeyboardHandler> Keyboard() { return client_ ? client_->GetKeyboardHandler() : nullptr; }
  CefRefPtr<CefJSDialogHandler> Dialogs() { return client_ ? client_->GetJSDialogHandler() : nullptr; }
  CefRefPtr<CefRequestHandler> Requests() { return client_ ? client_->GetRequestHandler() : nullptr; }
  // Asks the client which resource handler applies to a main navigation. The request is built just
  // for the question and carries only the address. A null result means that no one wants to be
  // consulted and the load goes ahead.
  CefRefPtr<CefResourceRequestHandler> Resources(CefRefPtr<CefFrame> frame, const std::string& url) {
    CefRefPtr<CefRequestHandler> rh = Requests();
    if (!rh) return nullptr;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(CefString(url));
    bool disable = false;
    return rh->GetResourceRequestHandler(this, frame, request, true, false, CefString(), disable);
  }

  // Queues task to run at a later step unless the close has completed by then.
  void Later(std::function<void()> task) {
    // The reference keeps the browser in memory until the task has run or been dropped. Alive is
    // tested only when the task runs, but engine_ is used right here, so the engine must still be
    // running when this is called.
    CefRefPtr<BrowserImpl> self(this);
    engine_->Post([self, task] {
      if (self->Alive()) task();
    });
  }

  void LoadingState(bool loading) {
    loading_ = loading;
    if (auto h = Load()) h->OnLoadingStateChange(this, loading, false, false);
  }

  void LoadError(CefRefPtr<FrameImpl> frame, int code, const std::string& url) {
    if (auto h = Load())
      h->OnLoadError(this, frame.get(), static_cast<cef_errorcode_t>(code), CefString(ErrorName(code)), CefString(url));
  }

  // The entry for loads that may have to ask the current page first. The accepted answer calls
  // StartNavigation and not Navigate, which would ask the same question again.
  void Navigate(const std::string& url, cef_transition_type_t transition) {
    if (!Alive() || closing_) return;
    if (!beforeUnload_.empty() && hasDocument_) {
      CefRefPtr<BrowserImpl> self(this);
      AskBeforeUnload(transition == TT_RELOAD, [self, url, transition] { self->StartNavigation(url, transition); });
      return;
    }
    StartNavigation(url, transition);
  }

  // An answer that counts once. done_ is set before proceed_ runs, so a second Continue, even one
  // made from inside proceed_, does nothing. A negative answer just uses up the callback, and the
  // page stays as it is.
  class DialogCallback : public CefJSDialogCallback {
   public:
    explicit DialogCallback(std::function<void()> proceed) : proceed_(std::move(proceed)) {}
    void Continue(bool success, const CefString&) override {
      if (done_) return;
      done_ = true;
      if (success) proceed_();
    }

   private:
    std::function<void()> proceed_;
    bool done_ = false;
  };

  void AskBeforeUnload(bool isReload, std::function<void()> proceed) {
    CefRefPtr<BrowserImpl> self(this);
    Later([self, isReload, proceed] {
      CefRefPtr<CefJSDialogCallback> cb = new DialogCallback(proceed);
      CefRefPtr<CefJSDialogHandler> h = self->Dialogs();
      // A handler that returns true has taken the question over and answers through cb, now or
      // later. Otherwise the engine counts a dialog as shown and answers at once with
      // defaultLeave_.
      if (h && h->OnBeforeUnloadDialog(self.get(), CefString(self->beforeUnload_), isReload, cb)) return;
      ++self->record_.beforeUnloadDialogsShown;
      cb->Continue(self->engine_->defaultLeave_, CefString());
    });
  }

  // Drops the navigation in progress, if there is one. Setting the flag only asks the worker to
  // stop early. What really discards a result already on its way is the new navId_, because
  // OnFetched and BeginNavigation ignore other numbers. Without report the client hears nothing,
  // as BeginClose wants.
  void AbortPending(bool report) {
    if (!pending_) return;
    pending_ = false;
    if (cancel_) cancel_->store(true);
    ++navId_;
    if (report) {
      CefRefPtr<FrameImpl> main = main_;
      // Copied now because StartNavigation overwrites pendingUrl_ right after this call, while the
      // error must name the address that was dropped.
      std::string url = pendingUrl_;
      CefRefPtr<BrowserImpl> self(this);
      Later([self, main, url] {
        self->LoadError(main, ERR_ABORTED, url);
        self->LoadingState(false);
      });
    }
  }

  // Starts a load of the main frame; a preset main document skips the fetch.
  void StartNavigation(const std::string& url, cef_transition_type_t transition, const Loaded* preset = nullptr) {
    if (!Alive() || closing_) return;
    // Goes first so that the old load's abort and loading end are queued ahead of the new load's
    // loading start.
    AbortPending(true);
    // Gives each navigation its own number. From 0, a first load gets 1. A second one started
    // meanwhile makes AbortPending step to 2 and then takes 3, so a late result carrying 1 no
    // longer matches and is dropped.
    uint64_t id = ++navId_;
    pending_ = true;
    pendingUrl_ = url;
    // Each navigation gets a fresh flag. A worker of an earlier one keeps its own, already set,
    // and resetting a shared flag would let that worker carry on.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    CefRefPtr<BrowserImpl> self(this);
    // Copied because preset points to an object of the caller that is gone by the time the queued
    // task runs.
    std::shared_ptr<Loaded> given = preset ? std::make_shared<Loaded>(*preset) : nullptr;
    Later([self, id, url, transition, given] { self->BeginNavigation(id, url, transition, given); });
  }

  void BeginNavigation(uint64_t id, const std::string& url, cef_transition_type_t transition,
                       std::shared_ptr<Loaded> given) {
    // The navigation was stopped or replaced while this task waited in the queue.
    if (id != navId_) return;
    LoadingState(true);
    std::string scheme = SchemeOf(url);
    // Ends a navigation that brings no new document, where code 0 means no error to report.
    // pending_ is cleared before the handler runs, so a load started from OnLoadError isn't taken
    // for a replacement of this one.
    auto finish = [this](int code, const std::string& u) {
      pending_ = false;
      if (code) LoadError(main_, code, u);
      LoadingState(false);
    };
    // Needs no fetch, so the empty page is committed right here, within this step and without a
    // worker.
    if (!given && scheme == "about") {
      Loaded blank;
      blank.url = url;
      blank.result.finalUrl = url;
      pending_ = false;
      Commit(main_, blank, transition);
      if (info_.windowless_rendering_enabled) Paint();
      LoadingState(false);
      return;
    }
    if (given || scheme == "http" || scheme == "https" || scheme == "file") {
      if (auto rr = Resources(main_.get(), url)) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(CefString(url));
        // The client is asked on the UI thread before any worker starts. RV_CANCEL ends the
        // navigation as aborted and leaves the current document in place.
        if (rr->OnBeforeResourceLoad(this, main_.get(), request, nullptr) == RV_CANCEL) {
          finish(ERR_ABORTED, url);
          return;
        }
      }
      InProcessEngine* engine = engine_;
      std::shared_ptr<std::atomic<bool>> cancel = cancel_;
      CefRefPtr<BrowserImpl> self(this);
      engine_->StartJob(
          [engine, url, cancel, given] {
            // The most iframes loaded for the whole tree, not for each page. The worker may use
            // the bare engine pointer because Stop joins it before the engine goes away.
            int budget = 20;
            if (!given) return engine->LoadTree(url, 0, budget, cancel.get());
            // A page given by the caller isn't fetched itself, only its iframes are. They are
            // added to a copy, so the shared original stays as it was.
            Loaded node = *given;
            engine->FetchChildren(node, 0, budget, cancel.get());
            return node;
          },
          [self, id, transition](const Loaded& loaded) {
            // The browser may have closed while the worker ran. OnFetched then checks whether this
            // navigation is still the current one.
            if (self->Alive()) self->OnFetched(id, loaded, transition);
          });
      return;
    }
    if (scheme.empty()) {
      finish(ERR_INVALID_URL, url);
      return;
    }
    // Schemes that belong to a browser itself. They are refused here so that they never reach
    // OnProtocolExecution below as if another program handled them.
    static const char* kInternal[] = {"data", "javascript", "blob", "ws", "wss", "ftp", "chrome", "view-source"};
    for (const char* s : kInternal) {
      if (scheme == s) {
        finish(ERR_DISALLOWED_URL_SCHEME, url);
        return;
      }
    }
    // A scheme for another program.
    bool allow = false;
    // Without a handler allow stays false and the load fails with ERR_UNKNOWN_URL_SCHEME. If the
    // handler allows a mailto: address, for example, it is noted in externalProtocols and the load
    // ends without an error. The current document stays in both cases.
    if (auto rr = Resources(main_.get(), url)) {
      CefRefPtr<CefRequest> request = CefRequest::Create();
      request->SetURL(CefString(url));
      rr->OnProtocolExecution(this, main_.get(), request, allow);
    }
    if (allow) record_.externalProtocols.push_back(url);
    finish(allow ? 0 : ERR_UNKNOWN_URL_SCHEME, url);
  }

  void OnFetched(uint64_t id, const Loaded& loaded, cef_transition_type_t transition) {
    // The result belongs to a navigation that was stopped or replaced. Its loading end has been
    // dealt with by AbortPending already.
    if (id != navId_ || !pending_) return;
    pending_ = false;
    const FetchResult& r = loaded.result;
    std::string fileName;
    if (r.error) {
      LoadError(main_, r.error, loaded.url);
    } else if (IsAttachment(r.contentDisposition, fileName)) {
      // A download doesn't replace the page: the navigation is reported as aborted, and since
      // Commit isn't called the old document stays with its contexts.
      LoadError(main_, ERR_ABORTED, loaded.url);
      if (fileName.empty()) {
        std::string path = r.finalUrl.substr(0, r.finalUrl.find_first_of("?#"));
        fileName = path.substr(path.find_last_of('/') + 1);
      }
      Download(r.finalUrl, fileName.empty() ? "download" : fileName, r.body);
    } else {
      Commit(main_, loaded, transition);
      if (info_.windowless_rendering_enabled) Paint();
    }
    // The handlers called above may have stopped the engine, and then no further callback may go
    // out.
    if (Alive()) LoadingState(false);
  }

  void CreateContext(CefRefPtr<FrameImpl> frame) {
    CefRefPtr<CefV8Context> context = new CefV8Context(this, frame.get());
    // This engine's documents have the origin of the address they loaded.
    context->SetOrigin(CefString(OriginOf(frame->GetURL().ToString())));
    frame->context_ = context;
    if (engine_->renderer_) engine_->renderer_->OnContextCreated(this, frame.get(), context);
  }

  // The handler hears of the release while the context is still valid, so it can clean up in it.
  // Only then is it invalidated. A frame without a context is skipped, so repeated calls report a
  // release once.
  void ReleaseContext(CefRefPtr<FrameImpl> frame) {
    CefRefPtr<CefV8Context> context = frame->context_;
    if (!context) return;
    if (engine_->renderer_) engine_->renderer_->OnContextReleased(this, frame.get(), context);
    context->Invalidate();
    frame->context_ = nullptr;
  }

  // Ends the current document, sub-frames first. They are detached for good, which makes a load
  // still running for one of them drop its result on valid_. The main frame loses only its context
  // and serves the next document.
  void ReleaseDocument() {
    for (auto& f : subs_) {
      ReleaseContext(f);
      f->Detach();
    }
    subs_.clear();
    ReleaseContext(main_);
  }

  // A finished document: script context, title, sub-frames, load end.
  void Commit(CefRefPtr<FrameImpl> frame, const Loaded& loaded, cef_transition_type_t transition) {
    const FetchResult& r = loaded.result;
    if (frame->main_) {
      ReleaseDocument();
    } else {
      ReleaseContext(frame);
    }
    // The address after redirects, since the origin and OnAddressChange must reflect where the
    // page really came from.
    frame->url_ = r.finalUrl.empty() ? loaded.url : r.finalUrl;
    if (frame->main_) {
      hasDocument_ = true;
      // The text belonged to the previous document. If it stayed, leaving the new page would raise
      // the old page's question.
      beforeUnload_.clear();
      if (auto d = Display()) d->OnAddressChange(this, frame.get(), CefString(frame->url_));
    }
    if (auto h = Load()) h->OnLoadStart(this, frame.get(), transition);
    // A handler may have stopped the engine during the callback. After that neither a context nor
    // a frame may be made, hence the repeated test here and below.
    if (!Alive()) return;
    CreateContext(frame);
    if (frame->main_) {
      std::string title;
      // A page without a title goes by its address. The handler is called only when the title
      // differs from the last one, so reloading the same page reports no change.
      if (!ExtractTitle(r.body, title)) title = frame->url_;
      if (title != title_) {
        title_ = title;
        if (auto d = Display()) d->OnTitleChange(this, CefString(title));
      }
    }
    for (const Loaded& child : loaded.children) {
      if (!Alive()) return;
      CefRefPtr<FrameImpl> sub = new FrameImpl(this, engine_->nextFrameId_++, false, frame, child.url, child.name);
      // Added before its load is reported, so a handler can find the frame by its identifier. A
      // child that failed to load becomes a frame too, but it gets an error and no script context.
      subs_.push_back(sub);
      if (child.result.error) {
        LoadError(sub, child.result.error, child.url);
      } else {
        Commit(sub, child, TT_LINK);
      }
    }
    if (!Alive()) return;
    if (auto h = Load()) h->OnLoadEnd(this, frame.get(), r.status);
  }

  void Paint() {
    CefRefPtr<CefRenderHandler> rh = Render();
    if (!rh) return;
    CefRect rect;
    rh->GetViewRect(this, rect);
    if (rect.IsEmpty()) return;
    // Four bytes for each pixel, all 0xFF, which is opaque white: 800 by 600 takes 1,920,000
    // bytes. The cast makes the whole product size_t, so a large view doesn't overflow int.
    std::vector<uint8_t> white(static_cast<size_t>(rect.width) * rect.height * 4, 0xFF);
    rh->OnPaint(this, PET_VIEW, {CefRect(0, 0, rect.width, rect.height)}, white.data(), rect.width, rect.height);
  }
  void PostPaint() {
    CefRefPtr<BrowserImpl> self(this);
    Later([self] { self->Paint(); });
  }

  // A key goes first to OnPreKeyEvent, and true there means it was used up. Otherwise it counts as
  // having reached the page, recorded as type and key code ("0:13" for type 0 and code 13), and
  // then goes to OnKeyEvent.
  void PostKey(const CefKeyEvent& event) {
    CefRefPtr<BrowserImpl> self(this);
    Later([self, event] {
      CefRefPtr<CefKeyboardHandler> kh = self->Keyboard();
      bool shortcut = false;
      if (kh && kh->OnPreKeyEvent(self.get(), event, nullptr, &shortcut)) return;
      self->record_.pageKeys.push_back(std::to_string(event.type) + ":" + std::to_string(event.windows_key_code));
      if (kh) kh->OnKeyEvent(self.get(), event, nullptr);
    });
  }

  // Lets the client decide later where a download goes. It owns the bytes because the fetched
  // result is gone by then. Only the first Continue counts, and an empty path marks the download
  // as continued without writing a file.
  class DownloadCallback : public CefBeforeDownloadCallback {
   public:
    DownloadCallback(CefRefPtr<BrowserImpl> browser, size_t index, std::string body)
        : browser_(browser), index_(index), body_(std::move(body)) {}
    void Continue(const CefString& path, bool showDialog) override {
      if (done_) return;
      done_ = true;
      // Looked up by index because a reference kept since the download began would dangle once the
      // list grew and moved its elements.
      cef_testing::DownloadRecord& r = browser_->record_.downloads[index_];
      r.continued = true;
      r.path = path.ToString();
      r.showDialog = showDialog;
      if (!r.path.empty()) {
        std::ofstream out(r.path, std::ios::binary);
        out.write(body_.data(), static_cast<std::streamsize>(body_.size()));
      }
    }

   private:
    CefRefPtr<BrowserImpl> browser_;
    size_t index_;
    std::string body_;
    bool done_ = false;
  };

  void Download(const std::string& url, const std::string& name, const std::string& body) {
    cef_testing::DownloadRecord rec;
    rec.url = url;
    rec.suggestedName = name;
    // Recorded before the client is asked, so a download that nobody accepts shows up too, just
    // not as continued.
    record_.downloads.push_back(rec);
    CefRefPtr<CefDownloadHandler> dh = client_ ? client_->GetDownloadHandler() : nullptr;
    if (!dh) return;  // no handler: the download is cancelled
    CefRefPtr<CefDownloadItem> item =
        new CefDownloadItem(CefString(url), CefString(name), CefString(), static_cast<int64_t>(body.size()));
    dh->OnBeforeDownload(this, item, CefString(name),
                         new DownloadCallback(this, record_.downloads.size() - 1, body));
  }

  // Setting closing_ blocks new navigations at once, while the close itself is queued so that its
  // callbacks don't run inside the caller. A load in progress is dropped without a report.
  void BeginClose() {
    closing_ = true;
    AbortPending(false);
    CefRefPtr<BrowserImpl> self(this);
    Later([self] { self->FinishClose(); });
  }

  // Runs the closing callbacks in order: DoClose, context releases, OnBrowserDestroyed,
  // OnBeforeClose. Teardown must follow them, as it clears the client and ends Alive. keep holds
  // the browser while Remove drops the engine's reference.
  void FinishClose() {
    CefRefPtr<BrowserImpl> keep(this);
    CefRefPtr<CefLifeSpanHandler> ls = LifeSpan();
    if (ls) ls->DoClose(this);
    ReleaseDocument();
    if (engine_->renderer_) engine_->renderer_->OnBrowserDestroyed(this);
    if (ls) ls->OnBeforeClose(this);
    Teardown();
    engine_->Remove(this);
  }

  // The native child window of a windowed browser, inside its parent.
  void CreateView();
  void DestroyView();

  // Breaks every reference cycle; no callback runs afterwards.
  void Teardown() {
    DestroyView();
    if (cancel_) cancel_->store(true);
    for (auto& f : subs_) f->Detach();
    subs_.clear();
    main_->Detach();
    closed_ = true;
    record_.closed = true;
    client_ = nullptr;
  }

  // Not owned, and it may outlive what it points to, so Alive comes before each late use.
  InProcessEngine* engine_;
  int generation_;
  int id_;
  CefWindowInfo info_;
  CefBrowserSettings settings_;
  CefRefPtr<CefClient> client_;
  bool popup_;
  CefRefPtr<FrameImpl> main_;
  std::vector<CefRefPtr<FrameImpl>> subs_;
  cef_testing::BrowserRecord record_;
  bool closing_ = false;
  bool closed_ = false;
  bool devTools_ = false;
  bool loading_ = false;
  bool hasDocument_ = false;
  std::string title_;
  std::string beforeUnload_;
  uint64_t navId_ = 0;
  // True from StartNavigation until the load is committed, fails or is dropped. It is what tells
  // AbortPending that there is something to abort.
  bool pending_ = false;
  std::string pendingUrl_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  HWND view_ = nullptr;
};

const wchar_t kViewClass[] = L"KorvelBrowserView";
const wchar_t kViewProp[] = L"KorvelBrowser";

// Keys typed into a windowed page reach the browser's own window first.
LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CefKeyEvent e;
  if (KeyEventFromMessage(msg, wParam, lParam, e)) {
    // Null once the property is removed, or before it is set. Such a key gets the default
    // handling, as does any message that isn't a key.
    auto* b = static_cast<BrowserImpl*>(GetPropW(hwnd, kViewProp));
    if (b && b->Alive()) {
      b->PostKey(e);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void BrowserImpl::CreateView() { view_ = CreatePageView(info_, kViewClass, &ViewProc, kViewProp, this); }

// view_ is cleared before the window is destroyed, so GetWindowHandle no longer hands it out while
// the destruction is under way.
void BrowserImpl::DestroyView() { DestroyPageView(std::exchange(view_, nullptr), kViewProp); }

FrameImpl::FrameImpl(BrowserImpl* browser, int64_t id, bool main, CefRefPtr<FrameImpl> parent, std::string url,
                     std::string name)
    : browser_(browser), id_(id), main_(main), parent_(parent), url_(std::move(url)), name_(std::move(name)) {}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_.get(); }

// The main frame takes the full navigation path with its checks and numbering. A sub-frame is
// loaded directly by a worker, and the result is committed into this same frame. The call is
// recorded in both cases.
void FrameImpl::LoadURL(const CefString& url) {
  if (!browser_) return;
  browser_->record_.loadedUrls.push_back(url.ToString());
  if (!browser_->Alive()) return;
  if (main_) {
    browser_->Navigate(url.ToString(), TT_EXPLICIT);
    return;
  }
  CefRefPtr<BrowserImpl> b = browser_;
  CefRefPtr<FrameImpl> self(this);
  std::string u = url.ToString();
  InProcessEngine* engine = b->engine_;
  engine->StartJob(
      [engine, u] {
        int budget = 20;
        // Starts at depth 1, as an iframe of a main page does, so its own iframes load at depths 2
        // and 3. No cancel flag is passed: the load runs to its end and the result is dropped if
        // the frame has gone.
        return engine->LoadTree(u, 1, budget, nullptr);
      },
      [b, self](const Loaded& loaded) {
        if (!b->Alive() || !self->valid_) return;
        if (loaded.result.error) {
          b->LoadError(self, loaded.result.error, loaded.url);
        } else {
          b->Commit(self, loaded, TT_EXPLICIT);
        }
      });
}

// No script is run. The code is only noted in the record, together with whether it was meant for
// the main frame.
void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) {
  if (!browser_) return;
  browser_->record_.scripts.push_back({code.ToString(), scriptUrl.ToString(), startLine, main_});
}

// Both sides live in this process, so the message is queued for the other side's handler. The
// process named in that callback is the sender, the opposite of targetProcess.
void FrameImpl::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) {
  if (!browser_ || !message || !browser_->Alive()) return;
  CefRefPtr<BrowserImpl> b = browser_;
  CefRefPtr<FrameImpl> self(this);
  if (targetProcess == PID_BROWSER) {
    // Read now because the current context exists only while the sending script runs and is gone
    // when the task runs. The origin is filled in only if that context belongs to this frame. A
    // message sent from anywhere else gets an empty one.
    CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
    CefRefPtr<CefFrame> from = current ? current->GetFrame() : nullptr;
    message->SetSourceOrigin(from.get() == this ? current->GetOrigin() : CefString());
    b->Later([b, self, message] {
      if (b->client_) b->client_->OnProcessMessageReceived(b.get(), self.get(), PID_RENDERER, message);
    });
  } else {
    b->Later([b, self, message] {
      if (b->engine_->renderer_) b->engine_->renderer_->OnProcessMessageReceived(b.get(), self.get(), PID_BROWSER, message);
    });
  }
}

// Each operation is queued and true means just that: callbacks run in a later step, in the order
// of the calls, so a visit sees cookies set just before it. On false nothing is queued and the
// callback isn't called.
class CookieManagerImpl : public CefCookieManager {
 public:
  explicit CookieManagerImpl(InProcessEngine* engine) : engine_(engine), generation_(engine->generation_) {}
  bool Alive() const { return g_inproc == engine_ && g_generation == generation_; }

  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
    if (!Alive() || !visitor) return false;
    InProcessEngine* e = engine_;
    engine_->Post([e, visitor] { Visit(e, e->jar_->All(), visitor); });
    return true;
  }
  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override {
    std::string scheme = SchemeOf(url.ToString());
    if (!Alive() || !visitor || (scheme != "http" && scheme != "https")) return false;
    InProcessEngine* e = engine_;
    std::string u = url.ToString();
    engine_->Post([e, u, includeHttpOnly, visitor] { Visit(e, e->jar_->ForUrl(u, includeHttpOnly), visitor); });
    return true;
  }
  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
    if (!Alive()) return false;
    InProcessEngine* e = engine_;
    std::string u = url.ToString();
    engine_->Post([e, u, cookie, callback] {
      bool ok = e->jar_->Set(u, cookie);
      if (callback) callback->OnComplete(ok);
    });
    return true;
  }
  bool DeleteCookies(const CefString& url, const CefString& name, CefRefPtr<CefDeleteCookiesCallback> callback) override {
    if (!Alive()) return false;
    InProcessEngine* e = engine_;
    std::string u = url.ToString(), n = name.ToString();
    engine_->Post([e, u, n, callback] {
      int count = e->jar_->Delete(u, n);
      if (callback) callback->OnComplete(count);
    });
    return true;
  }
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    if (!Alive()) return false;
    InProcessEngine* e = engine_;
    engine_->Post([e, callback] {
      e->SaveCookies();
      if (callback) callback->OnComplete();
    });
    return true;
  }

 private:
  // Walks a copy of the list, so removing cookies doesn't shift the index or change the total the
  // visitor sees. A removal is carried out even when the same call asks to stop. With no cookies
  // the visitor isn't called at all.
  static void Visit(InProcessEngine* e, const std::vector<CefCookie>& cookies, CefRefPtr<CefCookieVisitor> visitor) {
    int total = static_cast<int>(cookies.size());
    for (int i = 0; i < total; ++i) {
      bool remove = false;
      bool more = visitor->Visit(cookies[i], i, total, remove);
      if (remove) e->jar_->Remove(cookies[i]);
      if (!more) break;
    }
  }
  InProcessEngine* engine_;
  int generation_;
};

bool InProcessEngine::Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine>,
                            LoopWaker& waker) {
  // The order matters: Post needs the waker, and the cookie manager copies generation_ when it is
  // made, so both are set before anything uses them.
  waker_ = &waker;
  generation_ = ++g_generation;
  g_inproc = this;
  settings_ = settings;
  app_ = app;
  renderer_ = app ? app->GetRenderProcessHandler() : nullptr;
  jar_ = std::make_unique<CookieJar>();
  cookies_ = new CookieManagerImpl(this);
  if (!settings.cache_path.empty()) jar_->LoadFile(CookieFile());
  if (renderer_) {
    CefRefPtr<CefRenderProcessHandler> r = renderer_;
    // Queued first, so the render-process handler hears this before any callback about a browser.
    Post([r] { r->OnWebKitInitialized(); });
  }
  return true;
}

// One step of the UI loop: joins finished workers, takes over their results, then runs the tasks
// that are waiting.
void InProcessEngine::DoWork() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : incoming_) tasks_.push_back(std::move(t));
    incoming_.clear();
  }
  // Only tasks present now are run, and those they add wait for the next step, so a task that
  // keeps posting can't hold up the UI loop. With two waiting and one added by the first, two run
  // and one remains.
  size_t n = tasks_.size();
  for (size_t i = 0; i < n && !tasks_.empty() && g_inproc == this; ++i) {
    // Taken out of the queue before it runs, because the task may post more, call DoWork again or
    // stop the engine, which empties tasks_.
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }
}

// Takes things down in the order of use: workers are told to stop and joined, then queued work is
// dropped, browsers are torn down, and the jar is saved before it is freed.
void InProcessEngine::Stop() {
  stopping_ = true;
  for (auto& b : browsers_) {
    if (b->cancel_) b->cancel_->store(true);
  }
  // Done without holding mutex_: a finishing worker needs it to queue its result, so joining under
  // the lock would deadlock.
  for (auto& j : jobs_) j.thread.join();
  jobs_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_.clear();
  }
  tasks_.clear();
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  browsers.swap(browsers_);
  for (auto& b : browsers) b->Teardown();
  g_inproc = nullptr;
  cookies_ = nullptr;
  SaveCookies();
  jar_.reset();
  renderer_ = nullptr;
  app_ = nullptr;
}

void InProcessEngine::StartJob(std::function<Loaded()> work, std::function<void(const Loaded&)> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the thread starts, so PumpUntilIdle can't see an idle engine between this
    // call and the worker's first step.
    ++inflight_;
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::thread t([this, work, done, flag] {
    Loaded loaded = work();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The result is queued and the count lowered under one lock. At each moment the job shows up
      // in one of the two, so HasPendingWork never misses it.
      incoming_.push_back([done, loaded] { done(loaded); });
      --inflight_;
    }
    flag->store(true);
    cond_.notify_all();
    // Comes after the result and the flag, so the step it triggers can both run the result and
    // join this thread.
    waker_->Wake();
  });
  jobs_.push_back({std::move(t), flag});
}

// Runs on a worker thread and returns the page with its iframes, to the limits of depth and
// budget. budget is shared by reference through the whole recursion. A failed page or a download
// is returned without children.
Loaded InProcessEngine::LoadTree(const std::string& url, int depth, int& budget, const std::atomic<bool>* cancel) {
  Loaded node;
  node.url = url;
  FetchRequest request;
  request.url = url;
  request.userAgent = settings_.user_agent.empty()
                          ? "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36"
                          : settings_.user_agent.ToString();
  request.acceptLanguage = settings_.locale.ToString();
  request.caFile = settings_.ca_file.ToString();
  {
    // Held only for the lookup and the copy. Holding it during Fetch would block the UI thread in
    // DoWork for the length of a transfer.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = served_.find(url);
    if (it != served_.end()) node.result = it->second;
  }
  // An empty final address shows that no stored page was found, since CommitPage fills it in.
  if (node.result.finalUrl.empty()) node.result = Fetch(request, *jar_, cancel);
  std::string ignored;
  if (!node.result.error && !IsAttachment(node.result.contentDisposition, ignored))
    FetchChildren(node, depth, budget, cancel);
  return node;
}

// Pages at depths 0 to 2 have their iframes loaded, so one at depth 3 is fetched but not scanned.
// This also ends a page that includes itself.
void InProcessEngine::FetchChildren(Loaded& node, int depth, int& budget, const std::atomic<bool>* cancel) {
  if (depth >= 3 || !LooksLikeHtml(node.result)) return;
  std::string base = node.result.finalUrl.empty() ? node.url : node.result.finalUrl;
  for (const IframeRef& ref : ExtractIframes(node.result.body)) {
    // What was loaded so far is kept and the remaining iframes are left out. Nested ones draw on
    // the same budget: of 20, a first iframe with three of its own uses 4, leaving 16 for the rest
    // of the page.
    if (budget <= 0 || (cancel && cancel->load())) return;
    --budget;
    std::string src = ref.src.empty() ? "about:blank" : ResolveUrl(base, ref.src);
    Loaded child;
    // The reference couldn't be resolved. It is kept as written, so the error reported for the
    // frame names what the page contained.
    if (src.empty()) {
      child.url = ref.src;
      child.result.error = ERR_INVALID_URL;
    } else if (SchemeOf(src) == "about") {
      child.url = src;
      child.result.finalUrl = src;
    } else if (SchemeOf(src) == "file" && SchemeOf(base) != "file") {
      // A web page may not show local files.
      child.url = src;
      child.result.error = ERR_ACCESS_DENIED;
    } else {
      child = LoadTree(src, depth + 1, budget, cancel);
    }
    // Set last because the result of LoadTree replaces the whole child, name included.
    child.name = ref.name;
    node.children.push_back(std::move(child));
  }
}

CefRefPtr<BrowserImpl> InProcessEngine::NewBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                   const std::string& url, const CefBrowserSettings& settings,
                                                   bool popup) {
  CefRefPtr<BrowserImpl> b = new BrowserImpl(this, nextBrowserId_++, windowInfo, client, settings, popup);
  b->record_.windowInfo = windowInfo;
  b->record_.settings = settings;
  b->record_.initialUrl = url;
  browsers_.push_back(b);
  b->CreateView();
  CefRefPtr<CefRenderProcessHandler> r = renderer_;
  // Queued before the navigation below, so the client learns of the browser before the first
  // callback about its load.
  b->Later([b, r] {
    if (auto ls = b->LifeSpan()) ls->OnAfterCreated(b.get());
    if (r) r->OnBrowserCreated(b.get(), nullptr);
  });
  if (!url.empty()) b->Navigate(url, TT_EXPLICIT);
  return b;
}

CefRefPtr<CefBrowser> InProcessEngine::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                     const CefString& url, const CefBrowserSettings& settings) {
  return NewBrowser(windowInfo, client, url.ToString(), settings, false).get();
}

CefRefPtr<CefCookieManager> InProcessEngine::CookieManager() { return cookies_; }

void InProcessEngine::Remove(BrowserImpl* browser) {
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    if (it->get() == browser) {
      browsers_.erase(it);
      return;
    }
  }
}

// Work can be in three places: queued here, delivered by a worker but not taken over, or still
// running. tasks_ isn't covered by the lock, so this too belongs on the UI thread.
bool InProcessEngine::HasPendingWork() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !tasks_.empty() || !incoming_.empty() || inflight_ > 0;
}

void InProcessEngine::PumpUntilIdle() {
  // A task run by DoWork may stop the engine, which ends the loop.
  while (g_inproc == this) {
    DoWork();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!tasks_.empty() || !incoming_.empty()) continue;
    if (inflight_ == 0) break;
    // Loads end on their own: every fetch is bounded by the transfer's
    // time-outs, so this wait is too.
    cond_.wait(lock, [this] { return !incoming_.empty() || inflight_ == 0; });
  }
}

// Gives null for a null pointer and for a browser of another class, so callers test the result.
BrowserImpl* AsBrowser(CefRefPtr<CefBrowser> browser) { return dynamic_cast<BrowserImpl*>(browser.get()); }
FrameImpl* AsFrame(CefRefPtr<CefFrame> frame) { return dynamic_cast<FrameImpl*>(frame.get()); }

// Queues task for the frame's browser; nothing when either is gone.
void ForBrowser(CefRefPtr<CefBrowser> browser, std::function<void(BrowserImpl*)> task) {
  // Checked here because Later needs a running engine, and again when the task runs. The captured
  // reference keeps the pointer given to task valid.
  CefRefPtr<BrowserImpl> b = AsBrowser(browser);
  if (!b || !b->Alive()) return;
  b->Later([b, task] { task(b.get()); });
}

}  // namespace

std::unique_ptr<Engine> MakeInProcessEngine() { return std::make_unique<InProcessEngine>(); }

}  // namespace cef_engine

namespace cef_testing {

using namespace cef_engine;

std::vector<CefRefPtr<CefBrowser>> Browsers() {
  std::vector<CefRefPtr<CefBrowser>> out;
  if (g_inproc) {
    for (auto& b : g_inproc->browsers_) out.push_back(b.get());
  }
  return out;
}

// A browser of another class gets one shared empty record in place of an error. The reference
// lasts as long as the browser object, which includes the time after its close if the caller still
// holds it.
BrowserRecord& Record(CefRefPtr<CefBrowser> browser) {
  static BrowserRecord none;
  BrowserImpl* b = AsBrowser(browser);
  return b ? b->record_ : none;
}

bool HasPendingWork() { return g_inproc && g_inproc->HasPendingWork(); }

void PumpUntilIdle() {
  if (g_inproc) g_inproc->PumpUntilIdle();
}

// Loads html as if it had come from url. The main frame goes through StartNavigation with the page
// as preset, so no before-unload question is asked, and the result arrives in later steps. A
// sub-frame is committed directly once its iframes are loaded.
void CommitPage(CefRefPtr<CefFrame> frame, const std::string& url, const std::string& html, int status) {
  FrameImpl* f = AsFrame(frame);
  if (!f || !f->browser_ || !f->browser_->Alive()) return;
  Loaded page;
  page.url = url;
  page.result.finalUrl = url;
  page.result.status = status;
  page.result.body = html;
  {
    std::lock_guard<std::mutex> lock(g_inproc->mutex_);
    // Kept so that a reload of this address finds the page again. Workers read the map, hence the
    // lock.
    g_inproc->served_[url] = page.result;
  }
  if (f->main_) {
    f->browser_->StartNavigation(url, TT_EXPLICIT, &page);
    return;
  }
  CefRefPtr<BrowserImpl> b = f->browser_;
  CefRefPtr<FrameImpl> self(f);
  InProcessEngine* engine = b->engine_;
  engine->StartJob(
      [engine, page] {
        int budget = 20;
        Loaded node = page;
        engine->FetchChildren(node, 1, budget, nullptr);
        return node;
      },
      [b, self](const Loaded& loaded) {
        if (b->Alive() && self->valid_) b->Commit(self, loaded, TT_EXPLICIT);
      });
}

// The frame is listed and returned at once, while its load callbacks follow in a later step.
// Nothing is fetched: the context gets the origin of url, and the load is reported with status
// 200.
CefRefPtr<CefFrame> AddSubFrame(CefRefPtr<CefFrame> parent, const std::string& url) {
  FrameImpl* p = AsFrame(parent);
  if (!p || !p->browser_ || !p->browser_->Alive()) return nullptr;
  CefRefPtr<BrowserImpl> b = p->browser_;
  CefRefPtr<FrameImpl> sub = new FrameImpl(b.get(), b->engine_->nextFrameId_++, false, p, url, "");
  b->subs_.push_back(sub);
  b->Later([b, sub] {
    // The document may have been replaced before this step, which detaches the frame.
    if (!sub->valid_) return;
    if (auto h = b->Load()) h->OnLoadStart(b.get(), sub.get(), TT_LINK);
    b->CreateContext(sub);
    if (auto h = b->Load()) h->OnLoadEnd(b.get(), sub.get(), 200);
  });
  return sub.get();
}

// Runs the function right away, unlike the queued calls around it. called is true even if the
// function threw, and exception then holds the message. It stays false when there is no context or
// no such function.
ScriptCall CallFunction(CefRefPtr<CefFrame> frame, const std::string& name, const CefV8ValueList& args) {
  ScriptCall call;
  FrameImpl* f = AsFrame(frame);
  CefRefPtr<CefV8Context> context = f ? f->context_ : nullptr;
  if (!context || !context->IsValid()) {
    call.exception = "no script context";
    return call;
  }
  CefRefPtr<CefV8Value> fn = context->GetGlobal()->GetValue(CefString(name));
  if (!fn || !fn->IsFunction()) {
    call.exception = "TypeError: " + name + " is not a function";
    return call;
  }
  // Makes this the current context during the call, so a message the function sends through the
  // frame is stamped with its origin.
  context->Enter();
  call.retval = fn->ExecuteFunction(context->GetGlobal(), args);
  context->Exit();
  call.called = true;
  if (fn->HasException()) {
    call.exception = fn->GetException()->GetMessage().ToString();
    fn->ClearException();
  }
  return call;
}

void SetGlobal(CefRefPtr<CefFrame> frame, const std::string& name, CefRefPtr<CefV8Value> value) {
  FrameImpl* f = AsFrame(frame);
  if (!f || !f->context_) return;
  // A null value removes the global.
  if (value) {
    f->context_->GetGlobal()->SetValue(CefString(name), value, V8_PROPERTY_ATTRIBUTE_NONE);
  } else {
    f->context_->GetGlobal()->DeleteValue(CefString(name));
  }
}

void FireTitleChange(CefRefPtr<CefBrowser> browser, const std::string& title) {
  ForBrowser(browser, [title](BrowserImpl* b) {
    // Remembered so that the next Commit compares its title with what the handler was last told.
    b->title_ = title;
    if (auto d = b->Display()) d->OnTitleChange(b, CefString(title));
  });
}

void FireLoadEnd(CefRefPtr<CefFrame> frame, int status) {
  CefRefPtr<FrameImpl> f = AsFrame(frame);
  if (!f) return;
  ForBrowser(f->GetBrowser(), [f, status](BrowserImpl* b) {
    if (auto h = b->Load()) h->OnLoadEnd(b, f.get(), status);
  });
}

void FireLoadError(CefRefPtr<CefFrame> frame, cef_errorcode_t code) {
  CefRefPtr<FrameImpl> f = AsFrame(frame);
  if (!f) return;
  ForBrowser(f->GetBrowser(), [f, code](BrowserImpl* b) { b->LoadError(f, code, f->url_); });
}

void FirePopup(CefRefPtr<CefFrame> frame, const std::string& url, cef_window_open_disposition_t disposition) {
  CefRefPtr<FrameImpl> f = AsFrame(frame);
  if (!f) return;
  ForBrowser(f->GetBrowser(), [f, url, disposition](BrowserImpl* b) {
    CefWindowInfo info;
    info.SetAsPopup(nullptr, CefString());
    // The popup starts with its opener's client, and the handler may change the client, window
    // info and settings before they are used. It blocks the popup by returning true. Without a
    // client no browser is made.
    CefRefPtr<CefClient> client = b->client_;
    CefBrowserSettings settings;
    CefRefPtr<CefDictionaryValue> extra;
    CefPopupFeatures features;
    bool noScript = false;
    CefRefPtr<CefLifeSpanHandler> ls = b->LifeSpan();
    if (ls && ls->OnBeforePopup(b, f.get(), CefString(url), CefString(), disposition, true, features, info, client,
                                settings, extra, &noScript))
      return;
    if (client) b->engine_->NewBrowser(info, client, url, settings, true);
  });
}

void FireKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) {
  BrowserImpl* b = AsBrowser(browser);
  // PostKey queues by itself. Going through ForBrowser as well would delay the key by a second
  // step.
  if (b && b->Alive()) b->PostKey(event);
}

void FireRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status) {
  ForBrowser(browser, [status](BrowserImpl* b) {
    // The contexts are released before the client is told. With hasDocument_ false no
    // before-unload question is asked for the lost page, while the main frame keeps its address,
    // so the handler can reload it.
    b->ReleaseDocument();
    b->hasDocument_ = false;
    if (auto r = b->Requests()) r->OnRenderProcessTerminated(b, status);
  });
}

void FirePaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const std::vector<uint8_t>& bgra,
               int width, int height) {
  ForBrowser(browser, [type, bgra, width, height](BrowserImpl* b) {
    // A buffer too short for the size is dropped, since the handler would read past its end: 2 by
    // 2 needs 16 bytes. A longer one is accepted.
    if (bgra.size() < static_cast<size_t>(width) * height * 4) return;
    if (auto r = b->Render()) r->OnPaint(b, type, {CefRect(0, 0, width, height)}, bgra.data(), width, height);
  });
}

void FireCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor) {
  ForBrowser(browser, [cursor](BrowserImpl* b) {
    if (auto r = b->Render()) r->OnCursorChange(b, cursor);
  });
}

void FireSetFocus(CefRefPtr<CefBrowser> browser, cef_focus_source_t source) {
  ForBrowser(browser, [source](BrowserImpl* b) {
    CefRefPtr<CefFocusHandler> h = b->client_ ? b->client_->GetFocusHandler() : nullptr;
    // True from the handler refuses the focus, and then none is recorded.
    if (h && h->OnSetFocus(b, source)) return;
    b->RecordFocus(true);
  });
}

void FireDownload(CefRefPtr<CefBrowser> browser, const std::string& url, const std::string& suggestedName) {
  // There are no bytes to save, so continuing the download with a path creates an empty file.
  ForBrowser(browser, [url, suggestedName](BrowserImpl* b) { b->Download(url, suggestedName, std::string()); });
}

void FireJSDialog(CefRefPtr<CefBrowser> browser, cef_jsdialog_type_t type, const std::string& message) {
  ForBrowser(browser, [type, message](BrowserImpl* b) {
    CefRefPtr<CefJSDialogHandler> h = b->Dialogs();
    bool suppress = false;
    CefRefPtr<CefJSDialogCallback> cb = new BrowserImpl::DialogCallback([] {});
    // A handler that returns true shows the dialog itself. The counter covers only those left to
    // the engine. Nothing waits for the answer, so the callback has nothing to do.
    if (h && h->OnJSDialog(b, CefString(b->main_->url_), type, CefString(message), CefString(), cb, suppress)) return;
    ++b->record_.jsDialogsShown;
  });
}

void FireContextMenu(CefRefPtr<CefBrowser> browser) {
  ForBrowser(browser, [](BrowserImpl* b) {
    CefRefPtr<CefContextMenuHandler> h = b->client_ ? b->client_->GetContextMenuHandler() : nullptr;
    if (h) h->OnBeforeContextMenu(b, b->main_.get(), new CefContextMenuParams(), new CefMenuModel());
  });
}

void SetBeforeUnload(CefRefPtr<CefBrowser> browser, const std::string& message) {
  // Takes effect at once and lasts until the main frame commits its next document, so it is set
  // after the page has loaded. An empty text turns the question off.
  if (BrowserImpl* b = AsBrowser(browser)) b->beforeUnload_ = message;
}

void SetDefaultBeforeUnloadAnswer(bool leave) {
  // Kept by the running engine, so a newly made one starts again with the answer to stay.
  if (g_inproc) g_inproc->defaultLeave_ = leave;
}

}  // namespace cef_testing
