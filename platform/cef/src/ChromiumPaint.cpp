#include "ChromiumPaint.h"

#include <cjson/cJSON.h>

#include <algorithm>

#include "ChromiumEngine.h"
#include "GLog.h"

namespace cef_engine {

bool Base64Decode(const std::string& text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=' && text.size() - end < 2) --end;
  for (size_t i = 0; i < end; ++i) {
    char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xff));
      out.push_back(static_cast<char>((bits >> 8) & 0xff));
      out.push_back(static_cast<char>(bits & 0xff));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1) return false;
  if (count == 2) out.push_back(static_cast<char>((bits >> 4) & 0xff));
  if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xff));
    out.push_back(static_cast<char>((bits >> 2) & 0xff));
  }
  return true;
}

bool ReadPagePicture(const cJSON* params, int maxWidth, int maxHeight, PagePicture& out, std::string& why) {
  const cJSON* data = cJSON_GetObjectItemCaseSensitive(params, "data");
  if (!cJSON_IsString(data) || !data->valuestring) {
    why = "a page picture without data";
    return false;
  }
  const cJSON* session = cJSON_GetObjectItemCaseSensitive(params, "sessionId");
  out.ackId = 0;
  if (session) {
    if (!cJSON_IsNumber(session) || !(session->valuedouble >= 1 && session->valuedouble <= 2147483647.0)) {
      why = "a page picture with a bad session number";
      return false;
    }
    out.ackId = static_cast<int>(session->valuedouble);
  }
  std::string png;
  if (!Base64Decode(data->valuestring, png)) {
    why = "a page picture whose data is not base64";
    return false;
  }
  if (!cef_picture::DecodePng(png, out.pixels, &why)) return false;
  if (out.pixels.width > maxWidth || out.pixels.height > maxHeight) {
    why = "a page picture of " + std::to_string(out.pixels.width) + " x " + std::to_string(out.pixels.height) +
          " pixels for a view of " + std::to_string(maxWidth) + " x " + std::to_string(maxHeight);
    out.pixels = {};
    return false;
  }
  return true;
}

}  // namespace cef_engine

namespace cef_engine::chromium {

void ChromiumBrowser::CastAtSize(int width, int height) {
  if (closed_ || width <= 0 || height <= 0) return;
  width = std::min(width, cef_picture::kMaxSide);
  height = std::min(height, cef_picture::kMaxSide);
  if (width == viewWidth_ && height == viewHeight_) return;
  // The screencast keeps the size it started with.
  const bool resized = viewWidth_ > 0;
  if (resized) Command("Page.stopScreencast", cJSON_CreateObject());
  viewWidth_ = width;
  viewHeight_ = height;
  askedForViewSize_ = false;
  resizeSettlesBy_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  cJSON* cast = cJSON_CreateObject();
  cJSON_AddStringToObject(cast, "format", "png");
  cJSON_AddNumberToObject(cast, "maxWidth", width);
  cJSON_AddNumberToObject(cast, "maxHeight", height);
  cJSON_AddNumberToObject(cast, "everyNthFrame", 1);
  Command("Page.startScreencast", cast);
  // A page that took its new size before the cast began sends no frame
  // until it changes again: ask for a picture, which comes at that size.
  if (resized && Repaint()) askedForViewSize_ = true;
}

bool ChromiumBrowser::Repaint(int triesLeft) {
  // Before the page is there, its screencast's first frame paints it anyway.
  if (closed_ || sessionId_.empty() || enabling_ > 0 || !g_chromium || viewWidth_ == 0)
    return false;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "format", "png");
  CefRefPtr<ChromiumBrowser> self(this);
  g_chromium->Send("Page.captureScreenshot", p, sessionId_, [self, triesLeft](const DevToolsMessage& reply) {
    if (reply.isError || !reply.result) {
      GLog::ErrorLogFmt("browser engine: no picture of a page: %s", reply.errorText.c_str());
      return;
    }
    // Taken before the page took a new size: ask again, a few times, and
    // for a while after a size change (each answer waits for a frame).
    if (!self->Paint(reply.result) &&
        (triesLeft > 1 || std::chrono::steady_clock::now() < self->resizeSettlesBy_))
      self->Repaint(triesLeft - 1);
  });
  return true;
}

void ChromiumBrowser::PaintFrame(const cJSON* params) {
  // Acknowledged whatever it holds: the child sends no next frame before.
  int ack = Int(params, "sessionId");
  if (ack > 0) {
    cJSON* p = cJSON_CreateObject();
    cJSON_AddNumberToObject(p, "sessionId", ack);
    Command("Page.screencastFrameAck", p);
  }
  // A frame made before the page took the view's size comes smaller, and a
  // page that does not change sends no next one: ask once for a picture,
  // which the child takes after the size it was given.
  if (!Paint(params) && !askedForViewSize_) {
    askedForViewSize_ = true;
    Repaint();
  }
}

bool ChromiumBrowser::Paint(const cJSON* picture) {
  if (closed_) return true;
  PagePicture got;
  std::string why;
  if (!ReadPagePicture(picture, viewWidth_, viewHeight_, got, why)) {
    GLog::ErrorLogFmt("browser engine: dropped a page picture: %s", why.c_str());
    return true;
  }
  const int w = got.pixels.width, h = got.pixels.height;
  // The client paints buffers of its view's size: a picture of an older
  // size (made before the page took the view's size) is not handed on.
  if (w != viewWidth_ || h != viewHeight_) return false;
  if (!info_.windowless_rendering_enabled) {
    viewPixels_ = std::move(got.pixels);
    return true;
  }
  CefRefPtr<CefRenderHandler> r = Render();
  if (!r) return true;
  r->OnPaint(this, PET_VIEW, {CefRect(0, 0, w, h)}, got.pixels.bgra.data(), w, h);
  return true;
}

bool ChromiumBrowser::ViewPicture(win32::ViewPixels& out) const {
  if (closed_ || viewPixels_.width <= 0 || viewPixels_.height <= 0) return false;
  out.width = viewPixels_.width;
  out.height = viewPixels_.height;
  out.bgra = viewPixels_.bgra;
  return true;
}

}  // namespace cef_engine::chromium
