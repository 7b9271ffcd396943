// Which video a native window shows, for pictures of windows: the media
// kit's stand-in answers, the toolkit asks. Not a platform call; it lets the
// toolkit learn it without linking the media kit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "win32/types.h"

namespace win32 {

// The uid whose video a view shows, if any. Called on any thread.
using VideoViewQuery = std::function<std::optional<std::uint32_t>(HWND view)>;

// Sets the query of the process (empty: none); any thread.
void SetVideoViewQuery(VideoViewQuery query);
// The uid hwnd shows, asked of the query; none without a query. Any thread;
// the query runs on the caller's thread.
std::optional<std::uint32_t> VideoViewShows(HWND hwnd);

}  // namespace win32
