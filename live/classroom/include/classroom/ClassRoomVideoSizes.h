// The shown sizes of the classroom's videos, which the live window's layout
// metrics and slot registry know. The classroom library cannot link the live
// window's, so the control centre registers an adapter here as it starts;
// without one every size reads as empty (the small quality). Registration
// from any thread; the sizes are read on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

struct VideoSize {
  int width = 0;
  int height = 0;
  // width × height, a reversed side counting as empty.
  std::int64_t Area() const {
    return width > 0 && height > 0 ? std::int64_t(width) * std::int64_t(height) : 0;
  }
};

class IClassRoomVideoSizes {
 public:
  virtual ~IClassRoomVideoSizes() = default;
  virtual VideoSize GetCoursewareSize() = 0;
  virtual VideoSize GetTeacherVideoSize() = 0;
  // The document camera's rectangle as the teacher placed it.
  virtual VideoSize GetHighMeterSize() = 0;
  // The student's rectangle as the teacher placed it; empty without one.
  virtual VideoSize GetStudentSize(std::int32_t uid) = 0;
  // Forgets every student's rectangle.
  virtual void ClearStudentRects() = 0;
};

// Null clears the registration.
void SetClassRoomVideoSizes(std::shared_ptr<IClassRoomVideoSizes> sizes);
// A copy of the registration (null: none), kept by the caller while it uses it.
std::shared_ptr<IClassRoomVideoSizes> GetClassRoomVideoSizes();

// A video larger than 480 × 360 is received at the high quality.
inline constexpr std::int64_t kLargeVideoArea = 480 * 360;
inline bool IsLargeVideo(const VideoSize& size) { return size.Area() > kLargeVideoArea; }
