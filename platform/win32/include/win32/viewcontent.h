// Which video a native window shows, for pictures of windows: the media
// kit's stand-in answers, the toolkit asks. Not a platform call; it lets the
// toolkit learn it without linking the media kit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "win32/types.h"

namespace win32 {

// The uid whose video a view shows, if any. Called on any thread.
using VideoViewQuery = std::function<std::optional<std::uint32_t>(HWND view)>;

// Sets the query of the process (empty: none); any thread.
void SetVideoViewQuery(VideoViewQuery query);
// The uid hwnd shows, asked of the query; none without a query. Any thread;
// the query runs on the caller's thread.
std::optional<std::uint32_t> VideoViewShows(HWND hwnd);

// The last picture a page's view shows: BGRA, top row first, 4 * width
// bytes a row. Asked by the toolkit's pictures of a window holding a page.
struct ViewPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};
// True with the pixels when the window is a page view with a picture.
// Called on the view's own thread.
using PageViewQuery = std::function<bool(HWND view, ViewPixels& out)>;

// Sets the page query of the process (empty: none); any thread.
void SetPageViewQuery(PageViewQuery query);
// The picture hwnd shows, asked of the query; false without a query or a
// picture. The query runs on the caller's thread.
bool PageViewPixels(HWND hwnd, ViewPixels& out);

}  // namespace win32
