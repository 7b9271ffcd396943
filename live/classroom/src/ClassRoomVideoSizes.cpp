/*
 * Keeps one process-wide shared pointer under a mutex; the getter returns a copy, so a caller's
 * object outlives its replacement here.
 */
#include "classroom/ClassRoomVideoSizes.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_sizesLock;
std::shared_ptr<IClassRoomVideoSizes> g_sizes;  // under g_sizesLock

}  // namespace

void SetClassRoomVideoSizes(std::shared_ptr<IClassRoomVideoSizes> sizes) {
  std::lock_guard<std::mutex> guard(g_sizesLock);
  g_sizes = std::move(sizes);
}

std::shared_ptr<IClassRoomVideoSizes> GetClassRoomVideoSizes() {
  std::lock_guard<std::mutex> guard(g_sizesLock);
  return g_sizes;
}
