// The own commands: each builder fills cmdParam in its fixed key order and
// queues the command. Values are JSON numbers, flags 1 or 0.
#include <cjson/cJSON.h>

#include "signalling/MessageHandler.h"

void CMessageHandler::SendNotifyUserLogin() { SendCommand("NotifyUserLogin", 0, cJSON_CreateObject()); }

// Ahead of everything still waiting: it is the last word at logout.
void CMessageHandler::SendNotifyUserLogoff() {
  _SendCommand("NotifyUserLogoff", 0, cJSON_CreateObject(), std::string(), true);
}

// The own states: only the latest waiting one goes out.
void CMessageHandler::SendCameraState(int uid, bool on) {
  cJSON* param = cJSON_CreateObject();
  cJSON_AddNumberToObject(param, "uid", uid);
  cJSON_AddNumberToObject(param, "result", on ? 1 : 0);
  _SendCommand("CameraState", 0, param, uid == m_services->GetIdentity().uid ? "CameraState" : "", false);
}

void CMessageHandler::SendMicphoneState(int uid, bool on) {
  cJSON* param = cJSON_CreateObject();
  cJSON_AddNumberToObject(param, "uid", uid);
  cJSON_AddNumberToObject(param, "result", on ? 1 : 0);
  _SendCommand("MicphoneState", 0, param, uid == m_services->GetIdentity().uid ? "MicphoneState" : "", false);
}

void CMessageHandler::SendControlMicphone(int uid, bool allow, bool toAll) {
  cJSON* param = cJSON_CreateObject();
  if (!toAll) cJSON_AddNumberToObject(param, "uid", uid);
  cJSON_AddNumberToObject(param, "action", allow ? 1 : 0);
  SendCommand("ControlMicphone", 0, param);
}

void CMessageHandler::SendNotifyRaiseHand(int uid) {
  cJSON* param = cJSON_CreateObject();
  cJSON_AddNumberToObject(param, "uid", uid);
  SendCommand("NotifyRaiseHand", 0, param);
}

// The report uses 2 for on and 1 for off.
void CMessageHandler::SendReportInfoResponse() {
  cJSON* param = cJSON_CreateObject();
  ICommandModel* model = m_services->GetModel();
  if (ICommandStudent* own = model ? model->GetOwnStudent() : nullptr) {
    cJSON_AddNumberToObject(param, "uid", own->GetUid());
    cJSON_AddNumberToObject(param, "cameraState", own->IsCameraOn() ? 2 : 1);
    cJSON_AddNumberToObject(param, "micState", own->IsMicphoneOn() ? 2 : 1);
  }
  _SendCommand("ReportInfoResponse", 0, param, "ReportInfoResponse", false);
}

// 0 reports success, 1 failure.
void CMessageHandler::SendUploadLogResponse(bool success) {
  cJSON* param = cJSON_CreateObject();
  cJSON_AddNumberToObject(param, "result", success ? 0 : 1);
  SendCommand("UploadLogResponse", 0, param);
}
