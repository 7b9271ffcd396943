// Image decoding for image skins and image windows (PNG).
#pragma once

#include <string>

#include "soui/SRender.h"

namespace SOUI {

// A new bitmap (one reference) from PNG bytes, or null for data that is not a
// PNG, is damaged, or is larger than 4096 x 4096.
IBitmap* DecodePng(const std::string& bytes);
// The image resource "IMG:name" (or "TYPE:name") decoded; null when missing or bad.
IBitmap* LoadImageResource(const SStringW& resId);

}  // namespace SOUI
