// The process-wide record of the 20 student video slots: which uid owns which
// slot, the slots' stacking order (topmost first), the students' relative
// rectangles given by the teacher and the document-camera rectangle, and the
// absolute area they are mapped into on every read, so a resize moves every
// video without new messages.
//
// Locks: zOrderLock_ guards zOrder_; rectLock_ guards studentRects_,
// highMeterRect_ and area_. The two are never held together. The slot owners
// and free slots belong to the UI thread (the stage commands run there).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/AutoLock.h"
#include "ui/VideoRect.h"

class CVideoSlotRegistry {
 public:
  static CVideoSlotRegistry& GetInstance();

  int GetSlotCount() const { return slotCount_; }
  // The uid's slot; else the last free slot (19 first, then 18, ...), kept
  // for the rest of the run; -1 when all are taken. UI thread.
  int GetOrAssignSlot(std::uint32_t uid);
  // Moves the slot to the front of the stacking order (inserts it when it is
  // not there). -1, the answer when no slot was free, is ignored. Any thread.
  void BringSlotToTop(int slot);
  // A copy of the stacking order, topmost first. Any thread.
  std::vector<int> GetZOrder();

  // Replaces, or empties, all students' relative rectangles. Any thread.
  void SetStudentRects(std::map<std::uint32_t, VideoFreeRect> rects);
  void ClearStudentRects();
  // The uid's rectangle mapped into the area; (0, 0, 0, 0) when it has none.
  SOUI::CRect GetStudentRect(std::uint32_t uid);
  void SetHighMeterRect(VideoFreeRect rect);
  // The document-camera rectangle mapped into the area; empty when unset.
  SOUI::CRect GetHighMeterRect();
  // The absolute area (put in order) that relative rectangles map into.
  void SetAreaRect(int left, int top, int right, int bottom);
  // The area itself; all zero before the first SetAreaRect.
  SOUI::CRect GetAreaRect();

  // A fresh registry's state again: for tests of the one instance.
  void ResetForTesting();

 private:
  CVideoSlotRegistry();
  std::shared_ptr<const CVideoRect> Area();

  static constexpr int kSlotCount = 20;
  std::vector<int> freeSlots_;
  std::map<int, std::uint32_t> slotOwners_;
  KRV::CAutoCriticalSection rectLock_;
  std::map<std::uint32_t, VideoFreeRect> studentRects_;
  VideoFreeRect highMeterRect_;
  int slotCount_ = kSlotCount;
  std::shared_ptr<const CVideoRect> area_;
  KRV::CAutoCriticalSection zOrderLock_;
  std::vector<int> zOrder_;
};
