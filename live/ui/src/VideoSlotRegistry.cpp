/*
 * Gives each user a numbered video slot, keeps the stacking order of the slots, and stores the
 * layout rectangles as fractions of a shared pixel area. Rectangles and area sit under one lock
 * and the stacking order under another. Readers copy what they need under the lock and compute
 * pixels after it.
 */
#include "ui/VideoSlotRegistry.h"

#include <algorithm>
#include <numeric>
#include <utility>

CVideoSlotRegistry& CVideoSlotRegistry::GetInstance() {
  static CVideoSlotRegistry instance;
  return instance;
}

CVideoSlotRegistry::CVideoSlotRegistry() { ResetForTesting(); }

void CVideoSlotRegistry::ResetForTesting() {
  freeSlots_.resize(kSlotCount);
  std::iota(freeSlots_.begin(), freeSlots_.end(), 0);
  slotOwners_.clear();
  {
    KRV::CAutoLock lock(&rectLock_);
    studentRects_.clear();
    highMeterRect_ = VideoFreeRect(FreeRect(0, 0, 1, 1));
    area_ = std::make_shared<const CVideoRect>();
  }
  KRV::CAutoLock lock(&zOrderLock_);
  zOrder_.resize(kSlotCount);
  std::iota(zOrder_.begin(), zOrder_.end(), 0);
}

int CVideoSlotRegistry::GetOrAssignSlot(std::uint32_t uid) {
  for (const auto& [slot, owner] : slotOwners_) {
    if (owner == uid) return slot;
  }
  // Out of slots gives -1, which BringSlotToTop ignores.
  if (freeSlots_.empty()) return -1;
  // Slots are taken from the back, so a fresh registry hands out the highest number first.
  const int slot = freeSlots_.back();
  freeSlots_.pop_back();
  slotOwners_[slot] = uid;
  return slot;
}

void CVideoSlotRegistry::BringSlotToTop(int slot) {
  if (slot < 0) return;
  KRV::CAutoLock lock(&zOrderLock_);
  auto it = std::find(zOrder_.begin(), zOrder_.end(), slot);
  // Erased before it is inserted in front, so a slot is listed once: 0, 1, 2 with 2 raised becomes
  // 2, 0, 1.
  if (it != zOrder_.end()) zOrder_.erase(it);
  zOrder_.insert(zOrder_.begin(), slot);
}

std::vector<int> CVideoSlotRegistry::GetZOrder() {
  KRV::CAutoLock lock(&zOrderLock_);
  return zOrder_;
}

void CVideoSlotRegistry::SetStudentRects(std::map<std::uint32_t, VideoFreeRect> rects) {
  KRV::CAutoLock lock(&rectLock_);
  studentRects_.swap(rects);
  // The old map is released after the lock (rects leaves scope last).
}

void CVideoSlotRegistry::ClearStudentRects() {
  // Declared before the lock, so the old entries are destroyed after it is released.
  std::map<std::uint32_t, VideoFreeRect> old;
  KRV::CAutoLock lock(&rectLock_);
  studentRects_.swap(old);
}

std::shared_ptr<const CVideoRect> CVideoSlotRegistry::Area() {
  KRV::CAutoLock lock(&rectLock_);
  return area_;
}

SOUI::CRect CVideoSlotRegistry::GetStudentRect(std::uint32_t uid) {
  VideoFreeRect relative;
  std::shared_ptr<const CVideoRect> area;
  {
    KRV::CAutoLock lock(&rectLock_);
    auto it = studentRects_.find(uid);
    if (it != studentRects_.end()) relative = it->second;
    // The shared pointer keeps this area alive even if SetAreaRect swaps in another one meanwhile.
    area = area_;
  }
  // A user without a stored rectangle gets an empty one.
  if (!relative) return SOUI::CRect();
  return area->ToAbsolute(*relative);
}

void CVideoSlotRegistry::SetHighMeterRect(VideoFreeRect rect) {
  KRV::CAutoLock lock(&rectLock_);
  highMeterRect_.swap(rect);
}

SOUI::CRect CVideoSlotRegistry::GetHighMeterRect() {
  VideoFreeRect relative;
  std::shared_ptr<const CVideoRect> area;
  {
    KRV::CAutoLock lock(&rectLock_);
    relative = highMeterRect_;
    area = area_;
  }
  if (!relative) return SOUI::CRect();
  return area->ToAbsolute(*relative);
}

void CVideoSlotRegistry::SetAreaRect(int left, int top, int right, int bottom) {
  auto area = std::make_shared<const CVideoRect>(left, top, right, bottom);
  KRV::CAutoLock lock(&rectLock_);
  area_.swap(area);
}

// The full fraction range 0 to 1 maps back to the area itself.
SOUI::CRect CVideoSlotRegistry::GetAreaRect() { return Area()->ToAbsolute(FreeRect(0, 0, 1, 1)); }
