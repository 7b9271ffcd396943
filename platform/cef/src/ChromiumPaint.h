// Off-screen pages of the Chromium engine: what the child's screencast frames
// and screenshots carry, read defensively.
#pragma once

#include <string>

#include "cef/CefPicture.h"

struct cJSON;

namespace cef_engine {

// One picture of a page as the child sent it.
struct PagePicture {
  int ackId = 0;  // the screencast frame's session number; 0 for a screenshot
  cef_picture::Pixels pixels;
};

// Base64 (standard alphabet, padding optional) to bytes; false on any other
// character or a cut-off group.
bool Base64Decode(const std::string& text, std::string& out);

// A Page.screencastFrame event's params (data: a base64 PNG, sessionId), or a
// Page.captureScreenshot reply's result (data only). A picture wider or
// higher than maxWidth x maxHeight, or data that is no PNG, gives false and
// why.
bool ReadPagePicture(const cJSON* params, int maxWidth, int maxHeight, PagePicture& out, std::string& why);

}  // namespace cef_engine
