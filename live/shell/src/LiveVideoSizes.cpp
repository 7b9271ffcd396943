/*
 * Answers the classroom's questions about video sizes from the live window's current layout:
 * courseware and teacher from the layout metrics, high meter and students from the slot registry.
 * Nothing is cached, so each answer follows the latest rectangles.
 */
#include "shell/LiveVideoSizes.h"

#include "ui/LiveLayoutMetrics.h"
#include "ui/VideoSlotRegistry.h"

namespace {

// Plain differences of the edges: left 100 and right 420 give a width of 320.
VideoSize SizeOf(const SOUI::CRect& rect) { return VideoSize{int(rect.Width()), int(rect.Height())}; }

// No state of its own.
class LiveWindowVideoSizes : public IClassRoomVideoSizes {
 public:
  VideoSize GetCoursewareSize() override { return SizeOf(CLiveLayoutMetrics::GetInstance().GetCoursewareRect(false)); }
  VideoSize GetTeacherVideoSize() override {
    return SizeOf(CLiveLayoutMetrics::GetInstance().GetTeacherVideoRect(false));
  }
  VideoSize GetHighMeterSize() override { return SizeOf(CVideoSlotRegistry::GetInstance().GetHighMeterRect()); }
  VideoSize GetStudentSize(std::int32_t uid) override {
    return SizeOf(CVideoSlotRegistry::GetInstance().GetStudentRect(static_cast<std::uint32_t>(uid)));
  }
  void ClearStudentRects() override { CVideoSlotRegistry::GetInstance().ClearStudentRects(); }
};

}  // namespace

std::shared_ptr<IClassRoomVideoSizes> MakeLiveWindowVideoSizes() { return std::make_shared<LiveWindowVideoSizes>(); }
