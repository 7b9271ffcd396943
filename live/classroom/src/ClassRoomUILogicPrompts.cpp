// Animations, toasts and prompts: each builds its heap record and hands it to
// the live window, which frees it; without a window the switch frees it.
#include "ClassRoomServices.h"
#include "GLog.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/UserModels.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "rewards/FilesCacheManager.h"
#include "rewards/RequestTaskManager.h"
#include "rewards/RewardDataManager.h"
#include "shell/SControlCenter.h"
#include "soui/SResProvider.h"
#include "soui/SString.h"

namespace {

std::wstring Text(const wchar_t* id) { return SOUI::SResProviderMgr::Strings().Resolve(id); }

std::wstring BuiltinResPath(const std::wstring& folder, const std::wstring& file) {
  return CFilesCacheManager::GetBuiltinResPath(folder, file);
}

void LogPaths(const char* banner, const sAnimationInfo& info) {
  GLog::InfoLog(banner);
  GLog::InfoLog("-- animate --");
  GLog::InfoLog(WideStringToUtf8(info.animationPath).c_str());
  GLog::InfoLog("-- music --");
  GLog::InfoLog(WideStringToUtf8(info.audioPath).c_str());
}

// Puts the one argument where the table's text has its "%s"; the name is
// never read as a format.
std::wstring FillOneText(const std::wstring& format, const std::wstring& value) {
  const size_t at = format.find(L"%s");
  if (at == std::wstring::npos) return format;
  return format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace

void CClassRoomUILogic::ShowThumbupAni(sAnimationInfo* info) {
  if (info == nullptr) return;
  LogPaths("----------------ShowThumbupAni()--------------", *info);
  PostToHost(47, reinterpret_cast<std::intptr_t>(info));
}

void CClassRoomUILogic::ShowStarAni() {
  auto* info = new sAnimationInfo();
  info->showTimeMs = 2000;
  info->flags = 1;
  PostToHost(51, reinterpret_cast<std::intptr_t>(info));
}

void CClassRoomUILogic::ShowOtherStuRewardAni(std::int32_t uid, std::int32_t /*rewardId*/) {
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> student = model ? model->FindStudentByUid(uid) : nullptr;
  if (!student) return;
  auto* info = new sAnimationInfo();
  info->showTimeMs = 2000;
  info->flags = 3;
  info->animationPath = BuiltinResPath(L"/rewards/tip/", L"reward_tip.png");
  info->comment = FillOneText(Text(L"@string/live_congratulations_otherstu_got_reward"), student->GetName());
  LogPaths("----------------ShowOtherStuRewardAni()--------------", *info);
  PostToHost(49, reinterpret_cast<std::intptr_t>(info));
}

void CClassRoomUILogic::ShowAttendentRewardAni() {
  CClassRoomModel* model = classroom::CenterModel();
  if (model == nullptr) return;
  const std::int32_t id = model->GetLessonInfo().num;
  auto* info = new sAnimationInfo();
  info->showTimeMs = 5000;
  info->flags = 29;
  const std::wstring folder = SOUI::SFormat(L"/rewards/%d/", id);
  info->animationPath = BuiltinResPath(folder, SOUI::SFormat(L"%d.png", id));
  info->audioPath = BuiltinResPath(folder, SOUI::SFormat(L"%d.mp3", id));
  if (!FileExists(info->audioPath)) info->audioPath = BuiltinResPath(L"/rewards/", L"award_voice.mp3");
  LogPaths("----------------ShowAttendentRewardAni()--------------", *info);
  ShowThumbupAni(info);
}

void CClassRoomUILogic::ShowRewardToAllAni() {
  auto* info = new sAnimationInfo();
  info->showTimeMs = 2000;
  info->flags = 15;
  info->animationPath = BuiltinResPath(L"/rewards/toall/", L"toall.png");
  info->audioPath = BuiltinResPath(L"/rewards/toall/", L"toall.mp3");
  info->comment = Text(L"@string/live_congratulations_got_reward_all");
  ShowThumbupAni(info);
}

// The reward's sound and animation are fetched by the reward request chain,
// which then plays the animation.
void CClassRoomUILogic::OnRewardToPersonal(std::int32_t uid, std::int32_t rewardId) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model || !model->FindStudentByUid(uid)) return;
  OnRewardToAll(rewardId);
}

// The reward's chain: its sound, then its animation (each only with a URL),
// then the play step, which may run on the download worker that brought the
// last file; it only posts to the live window.
void CClassRoomUILogic::OnRewardToAll(std::int32_t rewardId) {
  SControlCenter* centre = SControlCenter::GetInstance();
  CRewardDataManager* rewards = centre ? centre->GetRewardDataManager() : nullptr;
  if (rewards == nullptr) return;
  std::shared_ptr<CRewardItemModel> item = rewards->GetItem(rewardId, false);
  CRequestTaskManager* tasks = centre->GetRequestTaskManager();
  if (!item || !tasks) return;
  tasks->StartRewardChain(item->GetAnimationId());
}

void CClassRoomUILogic::ShowToast(const std::wstring& text) {
  auto* toast = new _ToastMsgData();
  toast->showTimeMs = 3000;
  toast->text = text;
  PostToHost(46, reinterpret_cast<std::intptr_t>(toast));
}

void CClassRoomUILogic::_ShowPrompt(std::int32_t hostCommand, std::int32_t kind, const std::wstring& promptId,
                                    const std::wstring& message) {
  auto* prompt = new _ErrorShowData();
  prompt->promptId = promptId;
  prompt->kind = kind;
  prompt->title = Text(L"@string/live_stu_msg_prompt");
  prompt->message = message;
  SendToHost(hostCommand, reinterpret_cast<std::intptr_t>(prompt));
}

void CClassRoomUILogic::ShowRetryPrompt(const std::wstring& promptId, const std::wstring& message) {
  _ShowPrompt(52, 0, promptId, message);
}

void CClassRoomUILogic::ShowErrorPrompt(const std::wstring& promptId, const std::wstring& message) {
  _ShowPrompt(54, 1, promptId, message);
}

void CClassRoomUILogic::CloseEnteringWnd(const std::wstring& text) {
  SendToHost(53, reinterpret_cast<std::intptr_t>(new std::wstring(text)));
}
