// A worker refreshes the lesson (replies parsed into the model, users rebuilt
// and renamed) while the UI thread reads the model; the thread sanitizer build
// reports any unguarded access, and every read sees a consistent record.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsers.h"
#include "rtc/RtcUserModel.h"

namespace {

std::string StudentsReply(int round) {
  std::string students;
  const int count = 3 + round % 4;
  for (int i = 0; i < count; ++i) {
    if (i) students += ",";
    const std::string n = std::to_string(i);
    students += R"({"studentId":)" + std::to_string(28000 + i) + R"(,"studentUid":)" + std::to_string(1001 + i) +
                R"(,"studentName":"S)" + n + "-" + std::to_string(round) + R"(","studentCamId":)" +
                std::to_string(1101 + i) + "}";
  }
  return R"({"code":0,"data":{"teacherRoomVo":{"teacherUid":2001,"teacherName":"T)" + std::to_string(round) +
         R"(","teacherCamId":3001},"studentRoomVos":[)" + students + "]}}";
}

std::string ClassroomReply(int round) {
  return R"({"code":0,"data":{"lessonId":)" + std::to_string(round) +
         R"(,"lessonName":"L","uid":1001,"liveMode":"2","zyStartTime":1000,"ts":900,)"
         R"("roomInfo":{"roomId":"r)" + std::to_string(round) + R"("},"signInfo":[{"signType":1,"url":"ws://h"}]}})";
}

TEST(ModelStress, WorkerRefreshesWhileTheUiThreadReads) {
  CClassRoomModel model;
  model.SetUid(1001);
  ASSERT_TRUE(webreply::ParseLessonStudents(StudentsReply(0), model));
  model.ApplyClassInfo();
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  std::thread worker([&] {
    // Start together with the reader (bounded: the reads overlap anyway).
    for (int spin = 0; spin < 10000000 && !reading.load(); ++spin) std::this_thread::yield();
    for (int round = 1; round <= 300; ++round) {
      webreply::ParseLessonStudents(StudentsReply(round), model);
      if (round % 10 == 0) model.ApplyClassInfo();
      else model.RefreshClassInfo();
      webreply::ParseClassroomInfo(ClassroomReply(round), model);
      std::vector<std::int32_t> uids;
      webreply::ParseStudentStars(R"({"code":0,"data":{"28001":)" + std::to_string(round) + "}}", &model, uids);
      model.SetClassStarted(round % 3 != 0);
    }
    done = true;
  });
  long reads = 0;
  reading = true;
  // At least a few hundred reads, and on until the worker is done.
  for (int i = 0; i < 1000000 && (i < 300 || !done.load()); ++i) {
    for (const auto& student : model.GetStudents()) {
      const std::wstring name = student->GetName();
      EXPECT_EQ(name[0], L'S');
      student->IsOnline();
      student->GetStarCount();
    }
    if (auto teacher = model.GetTeacher()) {
      EXPECT_EQ(teacher->GetName()[0], L'T');
    }
    // The RTC events set the online state on the UI thread.
    model.GetRtcUser(1101 + i % 6)->SetOnline(i % 2 == 0);
    model.FindStudentByCamUid(1102);
    model.FindStudentByVideoIndex(0);
    model.GetSelfStudent();
    model.GetStudentIdByUid(1003);
    model.GetUidByStudentId(28002);
    int total = 0, online = 0;
    model.CountOnlineStudents(total, online);
    EXPECT_LE(online, total);
    const RoomInfo room = model.GetRoomInfo();
    EXPECT_TRUE(room.roomId.empty() || room.roomId[0] == 'r');
    model.GetLessonInfo();
    model.GetSignInfos();
    model.GetClassState();
    model.GetLiveMode();
    ++reads;
  }
  worker.join();
  EXPECT_TRUE(done.load());
  EXPECT_GE(reads, 300);
  EXPECT_EQ(model.GetTeacher()->GetName(), L"T300");
}

}  // namespace
