// The entry into the class: the live mode, the class information of that
// mode (three queries at once for the own classroom), then the signalling
// and the RTC joins, with the entering progress and a prompt for every way
// it can fail.
#include <cstdint>

#include "GLog.h"
#include "rewards/RewardDataManager.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/WebRequest.h"
#include "common/TestMode.h"
#include "ClassRoomServices.h"
#include "signalling/MessageHandler.h"

namespace {

struct QueryBitName {
  std::int32_t bit;
  const char* name;
};
constexpr QueryBitName kQueryBitNames[] = {
    {kQueryRtcInfo, "Query_RtcInfo"},         {kQueryRtmInfo, "Query_RtmInfo"},
    {kQueryLessonInfo, "Query_LessonInfo"},   {kQueryTeacherInfo, "Query_TeacherInfo"},
    {kQueryStudentInfo, "Query_StudentInfo"}, {kQueryLiveMode, "Query_LiveMode"},
    {kQueryUserId, "Query_UserId"},
};

int CountBits(std::int32_t flags) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit) n += (flags >> bit) & 1;
  return n;
}

}  // namespace

void CClassRoomLogic::QueryLiveMode() {
  classroom::AskAboutLesson([](CWebRequest& web, const std::wstring& lessonId) {
    web.QueryLiveMode(lessonId, &CWebRequest::OnLiveModeReply);
  });
}

void CClassRoomLogic::_OnLiveModeReply(bool ok) {
  if (!ok) {
    ShowErrorPrompt(kPromptQueryClassInfoFailed, kTextQueryClassInfoFailed);
    return;
  }
  ReportEnterProgress(1, 0);
  RaiseUICommand(41);
}

void CClassRoomLogic::QueryClassroomInfo() {
  classroom::AskAboutLesson([](CWebRequest& web, const std::wstring& lessonId) {
    web.QueryClassroomInfo(lessonId, &CWebRequest::OnClassroomInfoReply);
    web.QueryLessonStudent(lessonId, false, &CWebRequest::OnLessonStudentReply);
    web.QueryRewardAnimations(&CWebRequest::OnRewardAnimationsReply);
  });
}

void CClassRoomLogic::_OnClassInfoQueried(bool ok) {
  if (!ok) {
    ShowErrorPrompt(kPromptQueryClassInfoFailed, kTextQueryClassInfoFailed);
    return;
  }
  CClassRoomModel* model = classroom::CenterModel();
  if (!model || !GetUI()) return;
  const std::int32_t flags = model->GetQueryFlags();
  if (flags == kQueryAll) {
    // The last answer of the set; only one reply gets to hand the rest on.
    if (m_completionHanded.exchange(true)) return;
    ReportEnterProgress(2, 100);
    // The managers and the engine live on the UI thread.
    _RunOnUI([] {
      if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->_OnClassInfoComplete();
    });
    return;
  }
  for (const QueryBitName& q : kQueryBitNames) {
    GLog::InfoLogFmt("%s  -> %s", q.name, (flags & q.bit) ? "OK" : "NG");
  }
  ReportEnterProgress(2, CountBits(flags) * 10);
}

void CClassRoomLogic::_OnClassInfoComplete() {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  model->ApplyClassInfo();
  // An entry never stops silently: without a teacher or the own student the
  // class cannot be shown, and the user must learn that.
  if (!model->GetTeacher() || !model->GetSelfStudent()) {
    GLog::ErrorLogFmt("CClassRoomLogic: class information incomplete (teacher %d, own student %d)",
                      model->GetTeacher() ? 1 : 0, model->GetSelfStudent() ? 1 : 0);
    ShowErrorPrompt(kPromptQueryClassInfoFailed, kTextQueryClassInfoFailed);
    return;
  }
  StartSignalling();
  SControlCenter* centre = SControlCenter::GetInstance();
  if (CRewardDataManager* rewards = centre ? centre->GetRewardDataManager() : nullptr) rewards->PrefetchFiles();
}

void CClassRoomLogic::QueryWebCastInfo() {
  classroom::AskAboutLesson([](CWebRequest& web, const std::wstring& lessonId) {
    web.QuerySYBJYClassroomInfo(lessonId, &CWebRequest::OnWebCastClassroomReply);
  });
}

void CClassRoomLogic::QueryThirdPartyLiveUrl() {
  classroom::AskAboutLesson([](CWebRequest& web, const std::wstring& lessonId) {
    web.QueryCZegoUrl(lessonId, &CWebRequest::OnZegoUrlReply);
  });
}

void CClassRoomLogic::_OnWebCastInfoReply(bool ok) {
  if (!ok) {
    ShowErrorPrompt(kPromptQueryClassInfoFailed, kTextQueryClassInfoFailed);
    return;
  }
  CClassRoomModel* model = classroom::CenterModel();
  if (model && GetUI() && model->IsWebLiveQueried()) RaiseUICommand(45);
}

void CClassRoomLogic::_OnThirdPartyLiveReply(bool ok) { _OnWebCastInfoReply(ok); }

void CClassRoomLogic::OnRtmJoinResult(bool ok, int code) {
  // Test mode runs without a signalling service behind the canned lesson.
  if (ok || IsTestMode()) {
    if (IClassRoomUI* ui = GetUI()) ui->CloseEnteringWnd(std::wstring());
    ReportEnterProgress(3, 0);
    StartRtc();
    return;
  }
  if (m_entered && (code == 1 || code == 5)) ShowErrorPrompt(kPromptEnterClassroomFailed, kTextNetErrorAndExit);
  else if (code == 2) ShowErrorPrompt(kPromptEnterClassroomFailed, kTextRtmInvalidToken);
  else ShowErrorPrompt(kPromptEnterClassroomFailed, kTextEnterClassroomFailed);
}

void CClassRoomLogic::OnRtcJoinResult(bool ok, int code) {
  if (ok) {
    CClassRoomModel* model = classroom::CenterModel();
    if (!model || !model->IsRtcConnected()) return;
    ReportEnterProgress(4, 0);
    if (!m_entered) {
      m_entered = true;
      RaiseUICommand(45);
    }
    _OnEnteredClassRoom();
    return;
  }
  if (m_entered && code == 1) ShowErrorPrompt(kPromptEnterClassroomFailed, kTextNetErrorAndExit);
  else if (code == 2) ShowErrorPrompt(kPromptEnterClassroomFailed, kTextRtcInvalidToken);
  else ShowErrorPrompt(kPromptEnterClassroomFailed, kTextEnterClassroomFailed);
}

void CClassRoomLogic::_OnEnteredClassRoom() {
  SetVideoPushMode(4);
  if (IClassRoomUI* ui = GetUI()) ui->CloseEnteringWnd(std::wstring());
  CClassRoomModel* model = classroom::CenterModel();
  // During class a re-entry keeps what the class granted; the preview (which
  // sends nothing) is for before the class only.
  if (model && model->IsClassStarted()) _ApplyOwnStreamRule();
  else SetLocalCameraPreview(true);
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (self) {
    RaiseUICommand(17, self->GetUid());
    RaiseUICommand(19, self->GetUid());
    if (!model->GetLessonInfo().rewardMessage) QueryStarCount({self->GetUid()}, false);
  }
  RaiseUICommand(33);
  RaiseUICommand(13);
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->SendNotifyUserLogin();
}
