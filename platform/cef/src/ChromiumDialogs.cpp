// A page's JavaScript dialogs and its before-unload prompt: the client's
// dialog handler answers, or the engine's default when it has none. A page
// waits while a dialog is open, so every dialog gets exactly one answer.
#include "ChromiumEngine.h"

#include "GLog.h"

namespace cef_engine::chromium {
namespace {

// Answers one open dialog once; released unanswered it is dismissed, so the
// page never waits for ever. UI thread.
class DialogAnswer : public CefJSDialogCallback {
 public:
  DialogAnswer(CefRefPtr<ChromiumBrowser> browser, bool beforeUnload)
      : browser_(browser), beforeUnload_(beforeUnload) {}
  ~DialogAnswer() override { Answer(false, ""); }
  void Continue(bool success, const CefString& userInput) override { Answer(success, userInput.ToString()); }

 private:
  void Answer(bool accept, const std::string& text) {
    if (done_) return;
    done_ = true;
    if (browser_->closed_ || !g_chromium) return;
    // A kept page stays open after a close, and is not reloaded, after
    // either asked first.
    if (beforeUnload_ && !accept) {
      browser_->closing_ = false;
      browser_->reloading_ = false;
    }
    cJSON* p = cJSON_CreateObject();
    cJSON_AddBoolToObject(p, "accept", accept);
    if (accept && !text.empty()) cJSON_AddStringToObject(p, "promptText", text.c_str());
    g_chromium->Send("Page.handleJavaScriptDialog", p, browser_->sessionId_);
  }

  CefRefPtr<ChromiumBrowser> browser_;
  bool beforeUnload_;
  bool done_ = false;
};

}  // namespace

void ChromiumBrowser::DialogOpening(const cJSON* params) {
  if (closed_ || !g_chromium) return;
  std::string type = Str(params, "type");
  std::string message = Str(params, "message");
  bool beforeUnload = type == "beforeunload";
  CefRefPtr<DialogAnswer> answer = new DialogAnswer(this, beforeUnload);
  CefRefPtr<CefJSDialogHandler> h = Dialogs();
  if (beforeUnload) {
    if (h && h->OnBeforeUnloadDialog(this, CefString(message), reloading_, answer.get())) return;
    // With no one to ask the page stays, as when a user keeps it.
    answer->Continue(false, CefString());
    return;
  }
  cef_jsdialog_type_t kind = type == "confirm" ? JSDIALOGTYPE_CONFIRM
                             : type == "prompt" ? JSDIALOGTYPE_PROMPT
                                                : JSDIALOGTYPE_ALERT;
  bool suppress = false;
  if (h && h->OnJSDialog(this, CefString(Str(params, "url")), kind, CefString(message),
                         CefString(Str(params, "defaultPrompt")), answer.get(), suppress))
    return;
  // No dialog to show: an alert is acknowledged, a question is declined.
  answer->Continue(kind == JSDIALOGTYPE_ALERT && !suppress, CefString());
}

}  // namespace cef_engine::chromium
