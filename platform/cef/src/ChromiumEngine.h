// The engine over a browser child spoken to with its debugging protocol.
// The public calls first; the engine's own classes below are shared by its
// source files only (engine and child, browser and its events, frames and
// the bridge).
#pragma once

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DevToolsPipe.h"
#include "Engine.h"
#include "cef/CefApp.h"
#include "cef/CefPicture.h"
#include "cef/CefV8.h"
#include "win32/viewcontent.h"

namespace cef_engine {

// The browser program: KORVEL_CHROMIUM when set, else the system's; empty
// when it is not installed.
std::string ChromiumProgram();

// The child's argument vector: the program, its fixed switches, the
// settings' and the command line's switches in the browser's forms. Lists the
// browser keeps only once (disabled and enabled features) are merged.
std::vector<std::string> ChromiumArguments(const std::string& program, const CefSettings& settings,
                                           const CefCommandLine& commandLine, const std::string& userDataDir,
                                           bool runAsRoot);

// Maps a network error name ("net::ERR_...") to its negative code;
// ERR_FAILED for names it does not know.
int ErrorCodeOf(const std::string& name);

// A download's suggested name as a file name of one folder: its last
// element, control characters replaced, at most 255 bytes cut on a
// character boundary (the extension kept).
std::string DownloadFileName(const std::string& suggested);
// name with " (n)" before its extension (n > 0), cut the same way.
std::string NumberedName(const std::string& name, int n);

// The running Chromium engine's child process, or -1.
int ChromiumChildPid();

namespace chromium {

// The one binding every bridge function's stub calls.
constexpr const char* kBinding = "__korvelBridge";
// The binding through which the main document tells its title.
constexpr const char* kTitleBinding = "__korvelTitle";
constexpr size_t kMaxTitle = 4096;

// Fields of a protocol object, empty or zero when missing or of another type.
std::string Str(const cJSON* object, const char* name);
const cJSON* Obj(const cJSON* object, const char* name);
int Int(const cJSON* object, const char* name);
// text as a JSON string literal, for scripts.
std::string JsonString(const std::string& text);

class ChromiumEngine;
class ChromiumBrowser;
// The running engine, or null. UI thread.
extern ChromiumEngine* g_chromium;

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
  // The main frame exists from the start, like the other engine's; it learns
  // its page's id once the page is made.
  ChromiumBrowser(int id, const CefWindowInfo& info, CefRefPtr<CefClient> client, int64_t mainFrameId)
      : id_(id), info_(info), client_(client), main_(new ChromiumFrame(this, mainFrameId, "", true)) {}

  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  bool IsLoading() override { return main_ && main_->loading_; }
  void Reload() override { Reload(false); }
  void ReloadIgnoreCache() override { Reload(true); }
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
  CefWindowHandle GetWindowHandle() override { return view_ ? view_ : info_.parent_window; }
  CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return CefRequestContext::GetGlobalContext(); }
  bool IsWindowRenderingDisabled() override { return info_.windowless_rendering_enabled; }
  void WasResized() override;
  void WasHidden(bool) override {}
  void Invalidate(cef_paint_element_type_t type) override {
    if (type == PET_VIEW) Repaint();
  }
  void SendKeyEvent(const CefKeyEvent& event) override;
  void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t button, bool mouseUp,
                           int clickCount) override;
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override;
  void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override;
  void SendFocusEvent(bool) override {}
  void SendCaptureLostEvent() override {}
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) override {}
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }

  // Engine side.
  CefRefPtr<CefLoadHandler> Load() { return client_ ? client_->GetLoadHandler() : nullptr; }
  CefRefPtr<CefDisplayHandler> Display() { return client_ ? client_->GetDisplayHandler() : nullptr; }
  CefRefPtr<CefLifeSpanHandler> LifeSpan() { return client_ ? client_->GetLifeSpanHandler() : nullptr; }
  CefRefPtr<CefJSDialogHandler> Dialogs() { return client_ ? client_->GetJSDialogHandler() : nullptr; }
  CefRefPtr<CefKeyboardHandler> Keyboard() { return client_ ? client_->GetKeyboardHandler() : nullptr; }
  CefRefPtr<CefRenderHandler> Render() { return client_ ? client_->GetRenderHandler() : nullptr; }
  CefRefPtr<CefRequestHandler> Requests() { return client_ ? client_->GetRequestHandler() : nullptr; }

  // Sends a command on this page's session, or holds it until attached.
  void Command(const std::string& method, cJSON* params);
  void Navigate(const std::string& url);
  void Reload(bool ignoreCache);
  void Attached(const std::string& sessionId);
  void Enable(const char* method, cJSON* params = nullptr);
  void OnEvent(const DevToolsMessage& m);
  void OnTargetInfo(const cJSON* info);
  void TitleIs(const std::string& title);
  // Reads the main document's title once its content is there.
  void AskTitle();
  void WatchTitle();
  void TitleCalled(const cJSON* params);
  void Closed();
  // The page's renderer ended; status as the child names it ("crashed",
  // "killed", "oom", ...). Told once per renderer.
  void RendererEnded(const std::string& status);
  // Lets go of held commands, contexts and frames (closed or engine stopped).
  void DropState();
  // Registers the renderer side's functions as stubs over the binding.
  void InstallBridge();

  CefRefPtr<ChromiumFrame> FrameFor(const std::string& devId, bool main);
  void FrameNavigated(const cJSON* frame);
  void FrameStopped(const std::string& devId);
  void DocumentResponse(const cJSON* params);
  void DocumentFailed(const cJSON* params);
  void RemoveFrame(const std::string& devId);
  // Forgets the frames of the document top replaces.
  void DropFramesBelow(ChromiumFrame* top);
  void ContextCreated(const cJSON* context);
  void ContextGone(int id);
  void BindingCalled(const cJSON* params);

  // Dialogs and before-unload (ChromiumDialogs.cpp).
  void DialogOpening(const cJSON* params);
  // Pop-ups (ChromiumPopups.cpp): the page asked for a window, and a target
  // this page opened; each request is paired with its target in order.
  void WindowOpen(const cJSON* params);
  void OpenedTarget(const std::string& targetId);
  void SettlePopups();
  // Input and size (ChromiumInput.cpp): the child window that stands for the
  // page in its parent, and the page's size following it.
  void CreateView();
  void DestroyView();
  void Resize(int width, int height);
  // Off-screen pages (ChromiumPaint.cpp): the screencast at the view's size,
  // each frame painted, a picture taken on Invalidate.
  void CastAtSize(int width, int height);
  // Asks for a picture of the page; false when it cannot yet.
  bool Repaint(int triesLeft = 3);
  void PaintFrame(const cJSON* params);
  // False for a picture not of the view's size, which is not painted.
  bool Paint(const cJSON* picture);
  // The windowed page's last picture; false before the first. UI thread.
  bool ViewPicture(win32::ViewPixels& out) const;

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
  bool engineGone_ = false;  // its child ended; the close is on its way
  bool reloading_ = false;  // a reload was asked for and has not committed
  bool rendererGone_ = false;  // its renderer ended and no document committed since
  HWND view_ = nullptr;  // windowed pages only
  // Answers to the page's window requests (true: let it open, with the
  // client and window the handler chose) and opened targets, not yet paired.
  struct PopupAnswer {
    bool allow = false;
    CefRefPtr<CefClient> client;
    CefWindowInfo info;
  };
  std::deque<PopupAnswer> popupAnswers_;
  std::deque<std::string> popupTargets_;
  // A windowed page is cast too: its last picture is what its view shows in
  // pictures of windows.
  cef_picture::Pixels viewPixels_;
  int viewWidth_ = 0;  // the size a page is cast at; 0: not casting
  int viewHeight_ = 0;
  bool askedForViewSize_ = false;  // a picture was asked for since the cast started
  // Until then a picture of an older size is asked for again: a busy child
  // can take the new size after several pictures, and a page that does not
  // change sends no frame after it.
  std::chrono::steady_clock::time_point resizeSettlesBy_{};
};

// One download the child announced. UI thread.
struct ChromiumDownload {
  CefRefPtr<ChromiumBrowser> browser;
  std::string url;
  std::string name;  // suggested, made safe as a file name
  std::string path;  // where the handler wants it; empty: the download folder
  bool decided = false;
  bool accepted = false;
  bool finished = false;  // the child is done with it (whole, or cancelled)
};

class ChromiumEngine : public Engine {
 public:
  bool Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
             LoopWaker& waker) override;
  void DoWork() override;
  void Stop() override;
  CefRefPtr<CefBrowser> CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                      const CefString& url, const CefBrowserSettings& settings) override;
  CefRefPtr<CefCookieManager> CookieManager() override { return cookies_; }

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
  // A new browser, told to its client at the next step.
  CefRefPtr<ChromiumBrowser> AddBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client);
  // Attaches b to its page target and sets the session up.
  void Adopt(CefRefPtr<ChromiumBrowser> b, const std::string& targetId);
  ChromiumBrowser* ByTarget(const std::string& targetId);
  ChromiumBrowser* ByFrame(const std::string& frameId);
  void TargetCreated(const cJSON* info);

  // Downloads (ChromiumDownloads.cpp).
  void SetUpDownloads(const std::string& userData);
  void DownloadWillBegin(const cJSON* params);
  void DownloadProgress(const cJSON* params);
  void DownloadDecided(const std::string& guid, bool accept, const std::string& path);

 private:
  void Dispatch(DevToolsMessage& m);
  // Starts the child on the engine's data folder, and sets it up.
  bool StartChild();
  // The child ended: reaped at once, its pages closed (at the next step
  // when not inside one, as every callback comes).
  void ChildEnded(bool inStep);
  // A new child for the next page, unless it ended too often of late.
  bool Restart();

  // UI thread.
  CefSettings settings_;
  CefRefPtr<CefRenderProcessHandler> renderer_;
  DevToolsPipe pipe_;
  LoopWaker* waker_ = nullptr;
  std::string tempDir_;  // removed at Stop; empty when the cache folder is used
  int profileLock_ = -1;  // held on the cache folder while this engine's child uses it
  long nextId_ = 1;
  std::map<long, ReplyFn> pending_;
  std::deque<std::function<void()>> tasks_;
  std::vector<CefRefPtr<ChromiumBrowser>> browsers_;
  int nextBrowserId_ = 1;
  int64_t nextFrameId_ = 1;
  bool downLogged_ = false;  // the child stays down, said once
  std::vector<std::string> args_;  // the child's command line and environment
  std::vector<std::string> env_;
  std::string userData_;
  std::deque<std::chrono::steady_clock::time_point> deaths_;  // the child's ends within the last minute
  CefRefPtr<CefCookieManager> cookies_;
  std::string stagingDir_;   // the child stores downloads here under their ids
  std::string downloadDir_;  // where they go without a chosen place
  std::map<std::string, ChromiumDownload> downloads_;  // by the child's id
  void FinishDownload(const std::string& guid);
};

// The cookie manager over the child's cookie store (ChromiumCookies.cpp).
CefRefPtr<CefCookieManager> MakeCookieManager();

}  // namespace chromium
}  // namespace cef_engine
