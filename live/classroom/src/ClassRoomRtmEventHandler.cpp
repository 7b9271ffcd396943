/*
 * Turns signalling callbacks into calls on the classroom logic, its UI or the message handler. A
 * callback looks its target up through the control centre when it fires and forwards nothing if
 * there is none, so one that arrives before the centre exists or after it went is dropped. Both
 * message callbacks share one path, which hands the text and its sender over together.
 */
#include "classroom/ClassRoomRtmEventHandler.h"

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "ClassRoomServices.h"
#include "soui/SResProvider.h"
#include "signalling/MessageHandler.h"

void ClassRoomRtmEventHandler::OnSignalChannelJoined() {
  GLog::InfoLog("RTM join:  Success");
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtmJoinResult(true, 0);
}

void ClassRoomRtmEventHandler::OnSignalChannelJoinFailed(int code, SignalStateMap) {
  GLog::InfoLog("RTM join:  Failed");
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtmJoinResult(false, code);
}

void ClassRoomRtmEventHandler::OnSignalConnectionLost(int reason, bool isRetrying) {
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtmConnectionLost(isRetrying, reason);
}

void ClassRoomRtmEventHandler::OnSignalConnectionConnected() {
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtmReconnected();
}

void ClassRoomRtmEventHandler::OnSignalRelogin() {
  CClassRoomLogic* logic = classroom::CenterLogic();
  IClassRoomUI* ui = logic ? logic->GetUI() : nullptr;
  // The logic can be there while its UI is not; there is then nowhere to show the prompt.
  if (!ui) return;
  ui->ShowRetryPrompt(kPromptEnterClassroomRetrying,
                      SOUI::SResProviderMgr::Strings().Resolve(kTextEnterClassroomRetrying));
}

void ClassRoomRtmEventHandler::OnMessageChannelReceive(std::string text) {
  // This callback is told no sender, so -1 and an empty account fill the two sender fields.
  OnMessageChannelReceiveFrom(-1, std::string(), std::move(text));
}

// The sender goes with the text: the message handler accepts the teacher's
// commands only from the teacher's account.
void ClassRoomRtmEventHandler::OnMessageChannelReceiveFrom(int signalType, std::string account, std::string text) {
  CMessageHandler* messages = classroom::CenterMessages();
  if (!messages) return;
  CommandSender sender;
  sender.signalType = signalType;
  sender.account = std::move(account);
  messages->OnRecvMessage(text, sender);
}

void ClassRoomRtmEventHandler::OnSignalFailed(int) {
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->ShowErrorPrompt(kPromptEnterClassroomFailed, kTextEnterClassroomFailed);
}
