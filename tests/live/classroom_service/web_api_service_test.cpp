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
#include <thread>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/LoginLogic.h"
#include "classroom/WebRequest.h"
#include "common/Convert.h"
#include "common/ServiceSettings.h"
#include "common/WebDomainSetting.h"
#include "rewards/FilesCacheManager.h"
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
  // Every web API request carries the cookie; reward files come from
  // content hosts and carry none.
  std::istringstream lines(seen);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"/wx-live/") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("\"cookie\":true")) << line;
    }
    if (line.find("\"path\":\"/gen/") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("\"cookie\":false")) << line;
    }
  }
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

// The teacher's log request (command 101) asks the service who the login
// user is, with the login cookie, and keeps the answer for the upload.
TEST(WebApiAgainstTheLocalService, TheLogRequestFetchesTheLoginUser) {
  ASSERT_TRUE(Shared().svc->ok()) << Shared().svc->error();
  classroom_test::ScopedControlCenter center(classroom_test::LaunchLine(L"10088"));
  std::shared_ptr<CLoginUserInfo> user = center->GetLoginLogic()->GetLoginUserInfo();
  ASSERT_FALSE(user->IsValid());
  center->GetClassRoomUILogic()->OnCommand(101, 0);
  for (int waited = 0; waited < 30000 && !user->IsValid(); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(user->IsValid()) << "no login user within 30 s";
  EXPECT_EQ(user->Get().userId, 5001);
  EXPECT_EQ(user->Get().logName, "student-one");
  const std::string record = ReadAll(Shared().record);
  EXPECT_THAT(record, testing::HasSubstr("\"path\":\"/wx-live/getLoginUserInfo.json\""));
  EXPECT_THAT(record, testing::ContainsRegex("getLoginUserInfo.json[^\n]*\"cookie\":true"));
}

// A reward's request chain against the service's files: its sound first,
// then its animation (each only when the reward names it), then the play
// step with the files it fetched.
struct ChainRow {
  const char* name;
  bool animation;
  bool audio;
};

void PrintTo(const ChainRow& row, std::ostream* os) { *os << row.name; }

class RewardChainTest : public ::testing::TestWithParam<ChainRow> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Shared().svc->ok()) << Shared().svc->error();
    center_ = std::make_unique<classroom_test::ScopedControlCenter>(classroom_test::LaunchLine(L"10088"));
    root_ = std::string(KORVEL_TEST_BINARY_DIR) + "/reward-cache-" + std::to_string(getpid()) + "-" +
            std::to_string(++s_rootCount);
    std::filesystem::remove_all(root_);
    (*center_)->GetFilesCacheManager()->SetCacheRoot(Utf8StringToWide(root_));
  }
  void TearDown() override {
    center_.reset();
    std::filesystem::remove_all(root_);
  }

  // The reward of id 12 with the given file URLs (empty: none).
  void Reward(const std::string& animation, const std::string& audio) {
    std::shared_ptr<CRewardItemModel> item = (*center_)->GetRewardDataManager()->GetItem(12, true);
    item->SetTeacherAnimation(animation);
    item->SetAnimationAudio(audio);
  }
  std::string Url(const std::string& path) const { return "https://" + Shared().svc->HttpsHost() + path; }

  // The paths the play step logged, once it played (limit for a hang).
  bool WaitForPlay(std::string& animation, std::string& audio) {
    for (int waited = 0; waited < 30000; waited += 20) {
      const std::vector<std::string> lines = log_.Lines();
      for (size_t i = 0; i + 4 < lines.size(); ++i) {
        if (lines[i].find("----------------ShowThumbupAni()--------------") == std::string::npos) continue;
        animation = lines[i + 2];
        audio = lines[i + 4];
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The order of the record's requests for these paths.
  std::vector<std::string> Fetched(const std::vector<std::string>& paths) {
    std::vector<std::string> order;
    std::istringstream record(ReadAll(Shared().record));
    for (std::string line; std::getline(record, line);) {
      for (const std::string& path : paths)
        if (line.find("\"path\":\"" + path + "\"") != std::string::npos) order.push_back(path);
    }
    return order;
  }

  static inline int s_rootCount = 0;
  glog_testing::LogCapture log_;
  std::unique_ptr<classroom_test::ScopedControlCenter> center_;
  std::string root_;
};

TEST_P(RewardChainTest, FetchesTheSoundThenTheAnimationThenPlays) {
  const ChainRow& row = GetParam();
  const std::string tag = std::to_string(getpid() % 1000 + 1000 * s_rootCount);
  const std::string animationPath = "/gen/4" + tag;
  const std::string audioPath = "/gen/3" + tag;
  Reward(row.animation ? Url(animationPath) : "", row.audio ? Url(audioPath) : "");
  (*center_)->GetClassRoomUILogic()->OnRewardToAll(12);
  std::string animation, audio;
  ASSERT_TRUE(WaitForPlay(animation, audio)) << "the reward never played";
  std::vector<std::string> expected;
  if (row.audio) expected.push_back(audioPath);
  if (row.animation) expected.push_back(animationPath);
  EXPECT_THAT(Fetched({animationPath, audioPath}), testing::ElementsAreArray(expected));
  EXPECT_EQ(!animation.empty(), row.animation) << animation;
  EXPECT_EQ(!audio.empty(), row.audio) << audio;
  if (row.animation) {
    EXPECT_THAT(animation, testing::StartsWith(root_ + "/reward/12/"));
    EXPECT_THAT(animation, testing::EndsWith(".png"));
    EXPECT_TRUE(std::filesystem::exists(animation));
  }
  if (row.audio) {
    EXPECT_THAT(audio, testing::EndsWith(".mp3"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rewards, RewardChainTest,
                         ::testing::Values(ChainRow{"SoundAndAnimation", true, true},
                                           ChainRow{"OnlyTheSound", false, true},
                                           ChainRow{"OnlyTheAnimation", true, false},
                                           ChainRow{"NoFilesPlaysAtOnce", false, false}),
                         [](const ::testing::TestParamInfo<ChainRow>& info) { return info.param.name; });

// Files already in the cache play inside the call, with no request.
TEST_F(RewardChainTest, CachedFilesPlayAtOnceWithoutARequest) {
  const std::string path = "/gen/7" + std::to_string(getpid() % 1000);
  Reward(Url(path), "");
  (*center_)->GetClassRoomUILogic()->OnRewardToAll(12);
  std::string animation, audio;
  ASSERT_TRUE(WaitForPlay(animation, audio));
  log_.Clear();
  const size_t fetched = Fetched({path}).size();
  (*center_)->GetClassRoomUILogic()->OnRewardToAll(12);
  EXPECT_TRUE(log_.Contains("----------------ShowThumbupAni()--------------")) << "not played within the call";
  EXPECT_EQ(Fetched({path}).size(), fetched);
}

// Reward files come from content hosts: the login cookie goes with none of
// them, whatever the host.
TEST_F(RewardChainTest, NoRewardFileCarriesTheLoginCookie) {
  Reward(Url("/echo?own"), "https://" + Shared().svc->HttpsHost("127.0.0.1") + "/echo?other");
  (*center_)->GetClassRoomUILogic()->OnRewardToAll(12);
  std::string animation, audio;
  ASSERT_TRUE(WaitForPlay(animation, audio));
  EXPECT_THAT(ReadAll(animation), Not(HasSubstr("placeholder-not-a-credential")));
  EXPECT_THAT(ReadAll(audio), Not(HasSubstr("placeholder-not-a-credential")));
}

// A reward the store does not know, or a file that never comes, plays nothing.
TEST_F(RewardChainTest, AnUnknownRewardOrAMissingFilePlaysNothing) {
  (*center_)->GetClassRoomUILogic()->OnRewardToAll(99);
  Reward(Url("/status/404"), "");
  (*center_)->GetClassRoomUILogic()->OnRewardToAll(12);
  bool failed = false;
  for (int waited = 0; waited < 30000 && !failed; waited += 20) {
    failed = Fetched({"/status/404"}).size() >= 3;  // the first try and its retries
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(log_.Contains("ShowThumbupAni"));
}

}  // namespace
