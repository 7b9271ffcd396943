/*
 * Routes numbered UI commands: the switch either forwards one to the live window or runs a handler
 * that works on the models and streams first, and handlers raise further commands through the same
 * switch. A command reaches the window as a heap record, posted without waiting or sent and waited
 * for. A record the window did not get is freed here.
 */
#include "classroom/ClassRoomUILogic.h"

#include <windows.h>

#include <memory>

#include "GLog.h"
#include "soui/SNotifyCenter.h"

// The constructing thread is taken as the UI thread, so build the object there. m_alive is a
// token: work queued for later holds it weakly and can tell that the object went.
CClassRoomUILogic::CClassRoomUILogic() : m_uiThreadId(GetCurrentThreadId()), m_alive(std::make_shared<int>(0)) {}

// The settle timer's table holds a plain pointer to this object, so its entry must go first.
CClassRoomUILogic::~CClassRoomUILogic() { _StopDevicesSettle(); }

void CClassRoomUILogic::SetHost(ILiveUIHost* host) {
  m_host.store(host);
  // The handle is kept beside the host, so posting needs no call into the host. A null host clears
  // both, and later commands are freed instead of delivered.
  m_hostHwnd.store(host ? host->GetHostHwnd() : nullptr);
}

// True means queued, not handled. The caller gives param up in both cases: it goes to the window
// or to FreeUICommandRecord.
bool CClassRoomUILogic::PostToHost(std::int32_t command, std::intptr_t param) {
  const HWND hwnd = m_hostHwnd.load();
  if (hwnd != nullptr) {
    auto* record = new UICmdParams{command, param};
    // Once posted, the record belongs to the window and must not be touched here.
    if (PostMessageW(hwnd, kUICommandPostMsg, reinterpret_cast<WPARAM>(record), 0)) return true;
    delete record;
  }
  FreeUICommandRecord(command, param);
  return false;
}

// SendMessageTimeoutW without a limit tells a handled command from one whose
// window went first; the plain send answers 0 for both.
bool CClassRoomUILogic::SendToHost(std::int32_t command, std::intptr_t param) {
  const HWND hwnd = m_hostHwnd.load();
  if (hwnd != nullptr) {
    auto* record = new UICmdParams{command, param};
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(hwnd, kUICommandSendMsg, reinterpret_cast<WPARAM>(record), 0, SMTO_NORMAL, INFINITE,
                            &result))
      return true;
    delete record;
  }
  FreeUICommandRecord(command, param);
  return false;
}

HWND CClassRoomUILogic::GetHostWnd() const {
  ILiveUIHost* host = m_host.load();
  return host ? host->GetTopLayerHwnd() : nullptr;
}

bool CClassRoomUILogic::_IsUIThread() const { return GetCurrentThreadId() == m_uiThreadId; }

int CClassRoomUILogic::OnCommand(std::int32_t command, std::intptr_t param) {
  // Good only for commands that carry a uid. Command 25 carries a pointer, which this cast would
  // cut to 32 bits in a 64-bit build, so it reads param itself.
  const auto uid = static_cast<std::int32_t>(param);
  switch (command) {
    case 5:
      _OnResetCentral();
      break;
    case 6:
      _OnToggleLayout();
      break;
    case 13:
    case 31:
    case 33:
    case 59:
    case 94:
    case 102:
    case 103:
      // The window gets these without a value, whatever param was.
      PostToHost(command, 0);
      break;
    case 17:
    case 19:
    case 65:
    case 66:
    case 92:
    case 95:
    case 98:
    case 104:
      PostToHost(command, param);
      break;
    case 25:
      // The screen-share button's request ends here.
      if (param != 0) {
        // Takes the request over and frees it at the end of this block; the handler only borrows
        // it.
        std::unique_ptr<ScreenShareRequest> request(reinterpret_cast<ScreenShareRequest*>(param));
        GLog::InfoLogFmt("CClassRoomUILogic screen share request active=%d kind=%d", request->active, request->kind);
        _OnScreenShareRequest(*request);
      }
      _OnShowHighMeter();
      break;
    case 26:
      _OnShowHighMeter();
      break;
    case 41:
      _OnLiveModeKnown(42);
      break;
    case 45:
      _OnLiveModeKnown(44);
      break;
    case 54:
      PostToHost(54, param);
      break;
    case 56:
      _OnClassStarted();
      break;
    case 58:
      _OnClassEnded();
      break;
    case 67:
    case 68:
      _OnAllMicphones(command == 67);
      break;
    case 70:
      _OnToggleSort();
      break;
    case 74:
      _OnTeacherJoined(uid);
      break;
    case 75:
      _OnTeacherLeft();
      break;
    case 76:
      if (_IsUIThread()) {
        _OnStudentJoined(uid);
        break;
      }
      // It switches the student's streams on the engine, which lives on the
      // UI thread: the whole handler moves there, in one piece.
      if (SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr()) {
        // Captured weakly, so the queued call neither prolongs the object's life nor runs after it
        // ended.
        std::weak_ptr<int> alive = m_alive;
        if (centre->RunOnUI([this, alive, uid] {
              if (alive.lock()) _OnStudentJoined(uid);
            }))
          break;
      }
      GLog::ErrorLogFmt("CClassRoomUILogic: student join of uid %d dropped, no UI thread to run it", uid);
      break;
    case 78:
      _OnOwnMicphonePermission();
      break;
    case 79:
      _OnOwnCameraPermission();
      break;
    case 80:
      _OnDevicesSavedOff();
      break;
    case 81:
      _OnDevicesSavedApply();
      break;
    case 82:
      _OnDevicesSavedOn();
      break;
    case 83:
    case 88:
      // 83 and 88 share a handler because the uid decides whether teacher or student is meant, not
      // the number raised.
      _OnCameraState(uid);
      break;
    case 84:
    case 89:
      _OnMicphoneState(uid);
      break;
    case 85:
    case 90:
      _OnUserValue(85, 90, uid);
      break;
    case 86:
    case 91:
      _OnUserValue(86, 91, uid);
      break;
    case 87:
      _OnTeacherVideoMoved();
      break;
    case 96:
      _OnRefreshStage();
      break;
    case 101:
      _OnUploadLogRequest();
      break;
    default:
      // 69 and 77 collect or report nothing here; 14, 16, 32, 55 and 57
      // are raised without effect; everything else is unknown.
      break;
  }
  return 0;
}
