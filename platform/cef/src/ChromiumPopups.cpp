// Windows a page opens: the client's life-span handler decides on each; a
// refused one is closed, an allowed one becomes a pop-up browser of the
// client the handler chose. The child tells the request (on the page's
// session) and the new target (on the browser's) apart, so the two are
// paired in the order they come.
#include "ChromiumEngine.h"

#include <cstdlib>

#include "GLog.h"

namespace cef_engine::chromium {
namespace {

// The size and place a page asked for ("width=300", ...).
CefPopupFeatures FeaturesOf(const cJSON* list) {
  CefPopupFeatures f;
  if (!cJSON_IsArray(list)) return f;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, list) {
    if (!cJSON_IsString(item) || !item->valuestring) continue;
    std::string text = item->valuestring;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text.substr(0, eq);
    int value = std::atoi(text.c_str() + eq + 1);
    if (key == "left" || key == "screenx") f.x = value, f.xSet = 1;
    else if (key == "top" || key == "screeny") f.y = value, f.ySet = 1;
    else if (key == "width") f.width = value, f.widthSet = 1;
    else if (key == "height") f.height = value, f.heightSet = 1;
  }
  return f;
}

}  // namespace

void ChromiumBrowser::WindowOpen(const cJSON* params) {
  if (closed_ || !g_chromium) return;
  const cJSON* features = cJSON_GetObjectItemCaseSensitive(params, "windowFeatures");
  // The child lists a plain window's features too; a size, a place or
  // "popup" asks for a pop-up window.
  CefPopupFeatures asked = FeaturesOf(features);
  bool sized = asked.xSet || asked.ySet || asked.widthSet || asked.heightSet;
  const cJSON* item = nullptr;
  if (cJSON_IsArray(features)) {
    cJSON_ArrayForEach(item, features) {
      if (cJSON_IsString(item) && item->valuestring && std::string(item->valuestring).rfind("popup", 0) == 0) sized = true;
    }
  }
  PopupAnswer answer;
  answer.allow = true;
  answer.client = client_;
  answer.info.SetAsPopup(nullptr, CefString());
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extra;
  bool noScriptAccess = false;
  if (auto h = LifeSpan()) {
    answer.allow = !h->OnBeforePopup(this, main_.get(), CefString(Str(params, "url")), CefString(Str(params, "windowName")),
                                     sized ? WOD_NEW_POPUP : WOD_NEW_FOREGROUND_TAB,
                                     cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(params, "userGesture")),
                                     asked, answer.info, answer.client, settings, extra,
                                     &noScriptAccess);
  }
  answer.info.popup = true;
  popupAnswers_.push_back(std::move(answer));
  SettlePopups();
}

void ChromiumBrowser::OpenedTarget(const std::string& targetId) {
  popupTargets_.push_back(targetId);
  SettlePopups();
}

void ChromiumBrowser::SettlePopups() {
  while (!popupAnswers_.empty() && !popupTargets_.empty() && g_chromium) {
    PopupAnswer answer = std::move(popupAnswers_.front());
    popupAnswers_.pop_front();
    std::string target = popupTargets_.front();
    popupTargets_.pop_front();
    if (!answer.allow) {
      cJSON* p = cJSON_CreateObject();
      cJSON_AddStringToObject(p, "targetId", target.c_str());
      g_chromium->Send("Target.closeTarget", p, "");
      continue;
    }
    CefRefPtr<ChromiumBrowser> popup = g_chromium->AddBrowser(answer.info, answer.client);
    // Its document is the opener's doing: every load is reported.
    popup->started_ = true;
    g_chromium->Adopt(popup, target);
  }
}

}  // namespace cef_engine::chromium
