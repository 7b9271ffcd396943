#include "browser/ClientAppEx.h"

#include "GLog.h"
#include "browser/BridgeOrigin.h"

CCEFV8HandlerEx::CCEFV8HandlerEx()
    : names_{CefString("openPages"), CefString("enterClassroom"), CefString("exitApp"), CefString("exitClassroom"),
             CefString("NotifyError")} {}

bool CCEFV8HandlerEx::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>&, CefString&) {
  int index = -1;
  for (int i = 0; i < kNameCount && index < 0; ++i) {
    if (name == names_[i]) index = i;
  }
  if (index < 0) return false;
  // Other counts are accepted and dropped, without a page error.
  if (arguments.size() != 1) return true;
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  if (!frame) return true;
  // The calling script's own origin, as the engine reports it for its
  // context; the frame's address may name another document.
  std::string origin = context->GetOrigin().ToString();
  if (!Korvel::BridgeOrigin::IsTrusted(origin)) {
    // The arguments may carry page data: never logged.
    GLog::ErrorLogFmt("CCEFV8HandlerEx: %s dropped from %s", names_[index].ToString().c_str(),
                      Korvel::BridgeOrigin::OriginOf(origin).c_str());
    return true;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(names_[index]);
  // A non-string argument gives the empty text.
  message->GetArgumentList()->SetString(0, arguments[0] ? arguments[0]->GetStringValue() : CefString());
  frame->SendProcessMessage(PID_BROWSER, message);
  return true;
}
