// All nine web API requests through the real request engine to the local
// service's default lesson over verified HTTPS, and the model afterwards; and
// the lesson id of LessonID.ini against the launch command line.
#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <sstream>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/LoginLogic.h"
#include "classroom/WebRequest.h"
#include "common/Convert.h"
#include "common/ServiceSettings.h"
#include "common/WebDomainSetting.h"
#include "rewards/RewardDataManager.h"
#include "service/LocalService.h"
#include "support/Launch.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Counts the replies the parsers have finished with.
class Replies {
 public:
  UploadReplyCallback Wrap(void (*parser)(long, const std::string&, const std::string&, const std::string&, void*)) {
    return [this, parser](long status, const std::string& host, const std::string& path, const std::string& reply,
                          void* user) {
      parser(status, host, path, reply, user);
      std::lock_guard<std::mutex> guard(mutex_);
      statuses_[path] = status;
      ++done_;
      changed_.notify_all();
    };
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done_ >= count; });
  }
  std::map<std::string, long> Statuses() {
    std::lock_guard<std::mutex> guard(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int done_ = 0;
  std::map<std::string, long> statuses_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One service for the process: the web host is read once per process. It
// plays the default lesson with a slow classroom-information reply.
struct SharedService {
  std::string record = std::string(KORVEL_TEST_BINARY_DIR) + "/webapi-record-" + std::to_string(getpid()) + ".jsonl";
  std::string lesson = std::string(KORVEL_TEST_BINARY_DIR) + "/webapi-lesson-" + std::to_string(getpid()) + ".json";
  std::unique_ptr<service::LocalService> svc;

  SharedService() {
    cJSON* root = cJSON_Parse(ReadAll(service::LocalService::DefaultLessonFile()).c_str());
    cJSON* info = cJSON_GetObjectItem(cJSON_GetObjectItem(root, "replies"), "/wx-live/getClassroomInfo.json");
    cJSON_AddNumberToObject(info, "delayMs", 300);
    char* text = cJSON_Print(root);
    std::ofstream(lesson) << text;
    cJSON_free(text);
    cJSON_Delete(root);
    service::LocalServiceOptions options;
    options.recordFile = record;
    options.lessonFile = lesson;
    svc = std::make_unique<service::LocalService>(options);
    KRV::CServiceSettings::Instance().SetWebHost(svc->HttpsHost());
    KRV::CServiceSettings::Instance().SetCaBundle(svc->caFile());
  }
  ~SharedService() {
    svc.reset();
    std::remove(record.c_str());
    std::remove(lesson.c_str());
  }
};

SharedService& Shared() {
  static SharedService shared;
  return shared;
}

TEST(WebApiAgainstTheLocalService, NineRequestsFillTheModel) {
  const service::LocalService& svc = *Shared().svc;
  const std::string& record = Shared().record;
  ASSERT_TRUE(svc.ok()) << svc.error();
  ASSERT_EQ(std::string(COnlineWebDomainSetting::GetInstance().GetWebHost()), svc.HttpsHost())
      << "the web host was read before the test could set it";

  glog_testing::LogCapture log;
  classroom_test::ScopedControlCenter center(classroom_test::LaunchLine(L"10088"));
  CWebRequest* web = center->GetWebRequest();
  CClassRoomModel* model = center->GetClassRoomModel();
  ASSERT_NE(web, nullptr);
  const std::wstring lesson = model->GetLessonId();
  Replies replies;

  // The entry of a live-mode-3 class.
  web->QueryLiveMode(lesson, replies.Wrap(&CWebRequest::OnLiveModeReply));
  ASSERT_TRUE(replies.WaitFor(1)) << "no live-mode reply";
  EXPECT_EQ(model->GetLiveMode(), 3);
  web->QueryClassroomInfo(lesson, replies.Wrap(&CWebRequest::OnClassroomInfoReply));
  web->QueryLessonStudent(lesson, false, replies.Wrap(&CWebRequest::OnLessonStudentReply));
  web->QueryRewardAnimations(replies.Wrap(&CWebRequest::OnRewardAnimationsReply));
  ASSERT_TRUE(replies.WaitFor(4)) << testing::PrintToString(replies.Statuses());
  EXPECT_TRUE(model->IsAllQueried()) << std::hex << model->GetQueryFlags();
  ASSERT_TRUE(model->ApplyClassInfo());

  EXPECT_EQ(model->GetUid(), 1001);
  EXPECT_EQ(model->GetUserId(), 5001);
  EXPECT_EQ(model->GetLessonInfo().lessonId, 10088);
  EXPECT_EQ(model->GetRoomInfo().roomId, "room-10088");
  ASSERT_EQ(model->GetSignInfos().size(), 1u);
  EXPECT_EQ(model->GetSignInfos()[0].url, "ws://127.0.0.1:" + std::to_string(svc.wsPort()) + "/sig");
  ASSERT_NE(model->GetTeacher(), nullptr);
  EXPECT_EQ(model->GetTeacher()->GetCamId(), 3001);
  ASSERT_EQ(model->GetStudents().size(), 3u);
  ASSERT_NE(model->GetSelfStudent(), nullptr);
  EXPECT_EQ(model->GetSelfStudent()->GetName(), L"Student One");
  EXPECT_EQ(center->GetRewardDataManager()->GetCount(), 2);

  // After the entry, and the pages of the other live modes.
  web->QueryStudentStars(lesson, {1001, 1002}, true, replies.Wrap(&CWebRequest::OnStudentStarsReply));
  web->AddStudentAttendanceTime(lesson, true, replies.Wrap(&CWebRequest::OnAttendanceReply));
  web->QueryLoginUserInfo(1, replies.Wrap(&CWebRequest::OnLoginUserInfoReply));
  web->QuerySYBJYClassroomInfo(lesson, replies.Wrap(&CWebRequest::OnWebCastClassroomReply));
  web->QueryCZegoUrl(lesson, replies.Wrap(&CWebRequest::OnZegoUrlReply));
  ASSERT_TRUE(replies.WaitFor(9)) << testing::PrintToString(replies.Statuses());

  EXPECT_EQ(model->FindStudentByUid(1001)->GetStarCount(), 5);
  EXPECT_EQ(model->FindStudentByUid(1002)->GetStarCount(), 2);
  ASSERT_TRUE(center->GetLoginLogic()->GetLoginUserInfo()->IsValid());
  const LoginUserInfo user = center->GetLoginLogic()->GetLoginUserInfo()->Get();
  EXPECT_EQ(user.userId, 5001);
  EXPECT_EQ(user.logName, "student-one");
  // The requests run one after another: the external page answered last.
  EXPECT_EQ(model->GetLiveMode(), 4);
  EXPECT_EQ(model->GetLessonInfo().liveUrl,
            "https://localhost:" + std::to_string(svc.httpsPort()) + "/echo?page=external&sign=placeholder");
  for (const auto& [path, status] : replies.Statuses()) EXPECT_EQ(status, 3) << path;

  // The service saw each request with the cookie; the log shows no secret.
  const std::string seen = ReadAll(record);
  for (const char* path : {"getLiveMode.json", "getClassroomInfo.json", "getLessonStudent.json", "star/animation/get.json",
                           "star/get.json", "addStudentAttendanceTime.json", "getLoginUserInfo.json",
                           "getSYBJYClassroomInfo.json", "getCZegoUrl.json"}) {
    EXPECT_THAT(seen, HasSubstr(std::string("\"path\":\"/wx-live/") + path + "\",")) << path;
  }
  // Every web API request carries the cookie; the reward files the entry
  // prefetches come from content hosts and carry none.
  std::istringstream lines(seen);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"/wx-live/") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("\"cookie\":true")) << line;
    }
    if (line.find("\"path\":\"/gen/") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("\"cookie\":false")) << line;
    }
  }
  EXPECT_THAT(seen, HasSubstr("\"path\":\"/gen/512\"")) << "the reward files are prefetched";
  EXPECT_THAT(seen, Not(HasSubstr("\"status\":40")));
  EXPECT_THAT(log.Lines(), testing::Each(Not(HasSubstr("placeholder-token"))));
  EXPECT_THAT(log.Lines(), testing::Each(Not(HasSubstr("placeholder-not-a-credential"))));
  EXPECT_THAT(log.Lines(), testing::Each(Not(HasSubstr("555-0100"))));
  EXPECT_TRUE(log.Contains("[web] [resp] /wx-live/getClassroomInfo.json"));
}

// A second classroom-information request while the first is still in the
// engine is dropped and never answered; the next request is answered.
TEST(WebApiAgainstTheLocalService, DuplicateWhileTheFirstRunsIsDropped) {
  const service::LocalService& svc = *Shared().svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  ASSERT_EQ(std::string(COnlineWebDomainSetting::GetInstance().GetWebHost()), svc.HttpsHost());
  classroom_test::ScopedControlCenter center(classroom_test::LaunchLine(L"20077"));
  CWebRequest* web = center->GetWebRequest();
  Replies replies;
  web->QueryClassroomInfo(L"20077", replies.Wrap(&CWebRequest::OnClassroomInfoReply));
  web->QueryClassroomInfo(L"20077", replies.Wrap(&CWebRequest::OnClassroomInfoReply));
  // Served after the first on the same worker: once it is answered, a
  // queued second one would have been answered too.
  web->QueryLiveMode(L"20077", replies.Wrap(&CWebRequest::OnLiveModeReply));
  ASSERT_TRUE(replies.WaitFor(2)) << testing::PrintToString(replies.Statuses());
  EXPECT_EQ(replies.Statuses().size(), 2u);
  const std::string seen = ReadAll(Shared().record);
  const std::string needle = R"("path":"/wx-live/getClassroomInfo.json","query":{"lessonId":"20077"})";
  size_t asked = 0;
  for (size_t at = seen.find(needle); at != std::string::npos; at = seen.find(needle, at + 1)) ++asked;
  EXPECT_EQ(asked, 1u) << seen;
}

// LessonID.ini beside the executable names the lesson until the launch
// command line is read; the command line's lessonID always replaces it, and
// a line without one leaves no lesson.
TEST(LessonIdIni, CommandLineReplacesIt) {
  const std::string ini = GetExeFolderA() + "LessonID.ini";
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } remove{ini};
  std::ofstream(ini) << "[LessonID]\nLessonID=4321\n";
  {
    CClassRoomModel model;
    EXPECT_EQ(model.GetLessonId(), L"4321");
  }
  {
    classroom_test::ScopedControlCenter center(classroom_test::LaunchLine(L"10088"));
    EXPECT_EQ(center->GetClassRoomModel()->GetLessonId(), L"10088");
  }
  {
    classroom_test::ScopedControlCenter center(L"identity=3,osName=Linux,");
    EXPECT_EQ(center->GetClassRoomModel()->GetLessonId(), L"");
  }
}

}  // namespace
