#include "win32/viewcontent.h"

#include <memory>
#include <mutex>
#include <utility>

namespace win32 {

namespace {
std::mutex g_queryMutex;  // guards g_query
std::shared_ptr<const VideoViewQuery> g_query;
std::shared_ptr<const PageViewQuery> g_pageQuery;  // guarded by g_queryMutex
}  // namespace

void SetVideoViewQuery(VideoViewQuery query) {
  auto next = query ? std::make_shared<const VideoViewQuery>(std::move(query)) : nullptr;
  std::lock_guard<std::mutex> lock(g_queryMutex);
  g_query = std::move(next);
}

std::optional<std::uint32_t> VideoViewShows(HWND hwnd) {
  std::shared_ptr<const VideoViewQuery> query;
  {
    std::lock_guard<std::mutex> lock(g_queryMutex);
    query = g_query;
  }
  // Run outside the lock: the query takes the media kit's own locks.
  return query ? (*query)(hwnd) : std::nullopt;
}

void SetPageViewQuery(PageViewQuery query) {
  auto next = query ? std::make_shared<const PageViewQuery>(std::move(query)) : nullptr;
  std::lock_guard<std::mutex> lock(g_queryMutex);
  g_pageQuery = std::move(next);
}

bool PageViewPixels(HWND hwnd, ViewPixels& out) {
  std::shared_ptr<const PageViewQuery> query;
  {
    std::lock_guard<std::mutex> lock(g_queryMutex);
    query = g_pageQuery;
  }
  return query && (*query)(hwnd, out);
}

}  // namespace win32
