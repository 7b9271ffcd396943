/*
 * Runs the live class window: it takes in numbered commands, builds either a web page or the
 * layered classroom, and shows prompts. PostUICommand and SendUICommand wrap a command in a heap
 * record and pass it to the window as a message; OnCommand then acts on it and, unless the case
 * keeps it, hands it on to the timer, the recorder and the layers. OnInitDialog asks for the live
 * mode, command 42 starts the queries for that mode and command 44 builds the matching view. Once
 * the native window is destroyed, m_closed is set and the child pointers are null.
 */
#include "ui/RtcLiveHostWnd.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "GLog.h"
#include "common/Convert.h"
#include "common/WinHelper.h"
#include "soui/SApp.h"
#include "soui/SEvents.h"
#include "ui/CommandChildren.h"
#include "ui/FrameButtons.h"
#include "ui/LiveEnteringClassRoom.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/LiveMessageBoxNew.h"
#include "ui/LivePictures.h"
#include "ui/VideoSlotRegistry.h"

namespace {

constexpr UINT kShowEnteringDialogMsg = WM_USER + 4;
constexpr UINT kLeaveQuestionPictureMsg = WM_USER + 40;
// Timer ids 1002 to 1004 belong to the title bar's controls, which OnTimer tries first, so an id
// added here must not repeat one of them.
constexpr UINT_PTR kAttendanceRewardTimer = 1005;
constexpr UINT kAttendanceRewardMs = 50;
// Timers come only once every posted message has been handled: a picture
// taken on one shows the window caught up, not halfway through its work.
constexpr UINT_PTR kStagePictureTimer = 1006;
// Each command 35 sets the timer anew, so a run of them closer together than this ends in one
// picture.
constexpr UINT kStagePictureMs = 50;

// Indexed by layer number. Entry 0 is null because layer 0 is a child element made by
// _CreateLayer0, so _CreateNativeLayer takes only 1 to 4. The %ls in each entry receives the
// position text.
const wchar_t* const kLayerElements[CRtcLiveHostWnd::kLayerCount] = {
    nullptr,
    L"<realwnd name=\"liveLayer1\" pos=\"%ls\" focusable=\"0\" wndclass=\"LiveLayer1\" wndname=\"liveLayerWnd1\" />",
    L"<realwnd name=\"liveLayer2\" pos=\"%ls\" focusable=\"0\" wndclass=\"LiveLayer2\" wndname=\"liveLayerWnd2\" />",
    L"<realwnd name=\"liveLayer3\" pos=\"%ls\" focusable=\"0\" wndclass=\"LiveLayer3\" wndname=\"liveLayerWnd3\" />",
    L"<realwnd name=\"liveLayer4\" pos=\"%ls\" focusable=\"0\" wndclass=\"LiveLayer4\" wndname=\"liveLayerWnd4\" />",
};

SOUI::SStringW ResolveString(const wchar_t* ref) { return SOUI::SResProviderMgr::Strings().Resolve(ref); }

}  // namespace

CRtcLiveHostWnd::CRtcLiveHostWnd() : CRtcLiveHostWnd(MakeControlCenterHostServices()) {}

CRtcLiveHostWnd::CRtcLiveHostWnd(std::unique_ptr<ILiveHostServices> services)
    : SHostWnd(L"LAYOUT:XML_LIVE_HOSTWND"), m_services(std::move(services)) {}

CRtcLiveHostWnd::~CRtcLiveHostWnd() {
  // The prompt boxes are created with a null parent, so they do not go when the host's window goes
  // and are destroyed here.
  for (auto* box : {m_promptBox.get(), m_fatalPromptBox.get()}) {
    if (box && box->IsWindow()) box->DestroyWindow();
  }
}

CLiveMessageBoxNew* CRtcLiveHostWnd::GetPromptBox(bool fatal) const {
  return fatal ? m_fatalPromptBox.get() : m_promptBox.get();
}

// Gives the modal dialogs their owner: layer 4 while its window exists, otherwise the host itself,
// as in the web page modes, which create no layers.
HWND CRtcLiveHostWnd::GetTopLayerHwnd() const {
  SOUI::SHostWnd* top = m_layerWnds[4];
  return top && top->IsWindow() ? top->m_hWnd : m_hWnd;
}

BOOL CRtcLiveHostWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_CREATE:
      // From here on the intake methods have a target. Before this they refuse a command and free
      // its param.
      m_commandTarget.store(hwnd);
      // Commands still queued when the window goes are freed with it.
      win32::SetDroppedMessageHook(hwnd, [](const MSG& queued) {
        if (queued.message != kUICommandPostMsg) return;
        std::unique_ptr<UICmdParams> record(reinterpret_cast<UICmdParams*>(queued.wParam));
        if (record) FreeUICommandRecord(record->command, record->param);
      });
      return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
    case WM_INITDIALOG:
      res = OnInitDialog();
      return TRUE;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wp));
      return FALSE;
    case WM_MOVE:
      OnMove();
      res = 0;
      return TRUE;
    case WM_TIMER:
      OnTimer(wp);
      return FALSE;
    case WM_SHOWWINDOW:
      // WM_SHOWWINDOW comes for hiding as well as showing; wp is nonzero only for a show, and
      // m_shownOnce limits the picture to the first one.
      if (wp && !m_shownOnce) {
        m_shownOnce = true;
        _SavePicture("entering");
      }
      return FALSE;
    case kUICommandPostMsg:
    case kUICommandSendMsg:
      OnUICommandMessage(wp);
      res = 0;
      return TRUE;
    case kShowEnteringDialogMsg:
      OnShowEnteringDialog();
      res = 0;
      return TRUE;
    case kLeaveQuestionPictureMsg:
      // The question may be over by the time this message is handled; m_leaveBox is then null and
      // no picture is taken.
      if (m_leaveBox && m_leaveBox->IsWindow()) _SavePicture("leave-question", m_leaveBox->m_hWnd);
      res = 0;
      return TRUE;
    case WM_CLOSE:
      // A close from outside (a stop signal) leaves the class as the close
      // button does.
      _CloseLiveWindow();
      res = 0;
      return TRUE;
    default:
      return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  }
}

// The native window goes: the layers go with it (the real-window handler
// deletes them), so nothing may reach them from here on.
void CRtcLiveHostWnd::OnNativeDestroy() {
  m_closed = true;
  m_classTimer = m_videoRecorder = m_enteringProgress = nullptr;
  for (int i = 0; i < kLayerCount; ++i) {
    m_layers[i] = nullptr;
    m_layerWnds[i] = nullptr;
    m_layerHolders[i] = nullptr;
  }
  m_background = m_selfClient = m_webClient = m_classLoading = m_toolbarOld = m_toolbarNew = nullptr;
  m_classPage = nullptr;
  SHostWnd::OnNativeDestroy();
}

// ---------------------------------------------------------------- intake

bool CRtcLiveHostWnd::PostUICommand(std::int32_t command, std::intptr_t param) {
  auto* record = new UICmdParams{};
  record->command = command;
  record->param = param;
  // A null handle would post to the caller's own queue: refused as well.
  HWND target = m_commandTarget.load();
  if (target && ::PostMessageW(target, kUICommandPostMsg, reinterpret_cast<WPARAM>(record), 0)) return true;
  FreeUICommandRecord(command, param);
  delete record;
  return false;
}

// Follows the same ownership rule as PostUICommand, but returns only after the window has handled
// the command or is gone; the wait has no time limit.
LRESULT CRtcLiveHostWnd::SendUICommand(std::int32_t command, std::intptr_t param) {
  HWND target = m_commandTarget.load();
  if (target == nullptr || !::IsWindow(target)) {
    FreeUICommandRecord(command, param);
    return 0;
  }
  auto* record = new UICmdParams{};
  record->command = command;
  record->param = param;
  // Not handled (the window went while the send waited): nobody took it.
  DWORD_PTR result = 0;
  if (::SendMessageTimeoutW(target, kUICommandSendMsg, reinterpret_cast<WPARAM>(record), 0, SMTO_NORMAL, INFINITE,
                            &result))
    return static_cast<LRESULT>(result);
  FreeUICommandRecord(command, param);
  delete record;
  return 0;
}

// Both routes end here. The record is just the envelope and is freed on return, while whatever
// param refers to is left to the handler that takes the command.
void CRtcLiveHostWnd::OnUICommandMessage(WPARAM wp) {
  std::unique_ptr<UICmdParams> record(reinterpret_cast<UICmdParams*>(wp));
  if (record) OnCommand(record->command, record->param);
}

int CRtcLiveHostWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  // Commands are passed on unless a case clears this flag. A case that clears it for a command
  // carrying a record must settle the record itself: 51 and 53 free it, 52 and 54 hand it to
  // _ShowPromptBox.
  bool forward = true;
  switch (command) {
    case 0:
      _PlaceNativeLayers();
      _RefreshHandsState();
      break;
    case 42:
      _StartLessonQueries();
      forward = false;
      break;
    case 44:
      _BuildClassRoom();
      forward = false;
      break;
    case 51:  // the record says nothing the star needs
      _PlayStarAnimation();
      FreeUICommandRecord(command, param);
      forward = false;
      break;
    case 53:
      _HidePromptBox();
      FreeUICommandRecord(command, param);
      forward = false;
      break;
    case 52:
    case 54:
      _ShowPromptBox(param, command == 54);
      forward = false;
      break;
    case 56:
      _OnClassStarted();
      break;
    case 58:
      _OnClassOver();
      break;
    case 59:
      // The window is normally destroyed by the time this returns. The forwarding below then finds
      // only null receivers and just frees the param.
      _CloseLiveWindow();
      break;
    case 65:
      _ShowTeacherAgreed();
      break;
    case 89:
    case 92:
      _RefreshHandsState();
      break;
    case 98:
      _ShowStarCount();
      break;
    case 102:
      GLog::InfoLog("GetUpdateLogInfoFailed");
      forward = false;
      break;
    case 103:
      _UploadLogs();
      forward = false;
      break;
    case 104:
      if (m_enteringProgress) m_enteringProgress->OnCommand(104, param);
      forward = false;
      break;
    default:
      break;
  }
  if (forward) _ForwardCommand(command, param);
  // The class start's own refresh (command 0 after 56) brings every layer
  // up to date: the picture waits for it.
  if (command == 56) m_classStartedSeen = true;
  // OnCommand(0, 0) also runs on each resize, so this line is reached often; _SaveInClassPicture
  // itself makes sure that only one picture results.
  if (command == 0 && m_classStartedSeen) _SaveInClassPicture();
  // The stage as last arranged: its stacking comes after its placing.
  if (command == 35 && m_classroomBuilt && !LivePicturesDir().empty()) SetTimer(kStagePictureTimer, kStagePictureMs);
  return 0;
}

// The records handed on (the toast 46, the animations 47 and 49) belong to
// the control layer, which frees them: without it they are freed here, as
// their owner is not there.
void CRtcLiveHostWnd::_ForwardCommand(std::int32_t command, std::intptr_t param) {
  // Layer 4 must stay last: it frees the records it owns, so the other receivers have to see param
  // before it does.
  ICommandHandler* const receivers[] = {m_classTimer, m_videoRecorder, m_layers[0], m_layers[1],
                                        m_layers[2],  m_layers[3],     m_layers[4]};
  for (ICommandHandler* receiver : receivers) {
    if (receiver) receiver->OnCommand(command, param);
  }
  if (m_layers[4] == nullptr) FreeUICommandRecord(command, param);
}

// ---------------------------------------------------------------- start

LRESULT CRtcLiveHostWnd::OnInitDialog() {
  const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG>(WS_CAPTION));
  AcceptPointerFromDesktop(m_hWnd);
  if (IsVistaSp2OrGreater()) SetWindowAppUserModelId(m_hWnd, L"KorvelStudentApp");
  // Resizing sends WM_SIZE at once, while m_initialised is still false, so OnSize ignores it; the
  // elements that a layout works on are looked up only below.
  _FitWorkArea();
  ::SetForegroundWindow(m_hWnd);

  // _Find returns null for an element the layout does not have, so the uses of these pointers
  // check them first.
  m_selfClient = _Find(L"wnd_selfclient");
  m_classLoading = _Find(L"wnd_classloading");
  m_webClient = _Find(L"wnd_webclient");
  m_toolbarOld = _Find(L"wnd_toolbar_old");
  m_toolbarNew = _Find(L"wnd_toolbar_new");
  m_enteringProgress = _FindHandler(L"wnd_entering_progress", L"liveEnteringClassRoom");
  if (m_enteringProgress) m_enteringProgress->OnCommand(104, 0);

  _QueryLiveMode();
  m_initialised = true;
  return 0;
}

void CRtcLiveHostWnd::_FitWorkArea() {
  RECT work{};
  // When the work area cannot be read, the window keeps the size it was created with.
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
  // Only the size is set here; CenterWindow then places the window. A work area from x 60 to 1920
  // and y 0 to 1040 gives a window of 1860 by 1040.
  SetWindowPos(nullptr, 0, 0, work.right - work.left, work.bottom - work.top, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow();
}

void CRtcLiveHostWnd::_QueryLiveMode() {
  if (!m_services->HasLogic()) return;
  // The host is registered before the query is sent, so it is already known when an answer comes.
  m_services->SetHost(this);
  m_services->QueryLiveMode();
}

void CRtcLiveHostWnd::_StartLessonQueries() {
  if (!m_services->HasModel() || !m_services->HasLogic()) return;
  // The mode decides which single query goes out; an unknown mode sends none. For mode 3 the
  // handler managers are created before the host is set and the query is made.
  switch (m_services->GetLiveMode()) {
    case 3:
      m_services->CreateHandlerMgrs();
      m_services->SetHost(this);
      m_services->QueryClassroomInfo();
      break;
    case 1:
    case 2:
      m_services->SetHost(this);
      m_services->QueryWebCastInfo();
      break;
    case 4:
      m_services->SetHost(this);
      m_services->QueryThirdPartyLiveUrl();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- building

void CRtcLiveHostWnd::_BuildClassRoom() {
  // The command has no effect without the model and the logic, and a later command 44 can still
  // build the view.
  if (!m_services->HasModel() || !m_services->HasLogic()) return;
  const std::int32_t mode = m_services->GetLiveMode();
  if (mode == 3) {
    if (m_classLoading) m_classLoading->SetVisible(FALSE, TRUE);
    if (m_webClient) m_webClient->SetVisible(FALSE, TRUE);
    if (m_selfClient) m_selfClient->SetVisible(TRUE, TRUE);
    if (m_toolbarOld) m_toolbarOld->SetVisible(TRUE, TRUE);
    if (m_toolbarNew) m_toolbarNew->SetVisible(TRUE, TRUE);
    m_classTimer = _FindHandler(L"classTimer", L"classTimerWnd");
    m_videoRecorder = _FindHandler(L"videoRecorder", L"videoRecorderWnd");
    m_background = _Find(L"live_bkg");
    if (m_background) m_background->SetVisible(TRUE, TRUE);
    // All the layers are made before _UpdateLayout, because it sends them command 1; the
    // OnCommand(0, 0) after it then moves the native ones to the freshly measured place.
    _CreateLayer0();
    for (int i = 1; i < kLayerCount; ++i) _CreateNativeLayer(i);
    _UpdateLayout();
    _ShowClassTitle();
    OnCommand(0, 0);
    m_initialised = true;
    m_services->UILogicCommand(33, 0);
    SetTimer(kAttendanceRewardTimer, kAttendanceRewardMs);
    // Set after the OnCommand(0, 0) above, so that call cannot take the in-class picture of a
    // half-built room. If the class had already started, the next line takes the picture instead.
    m_classroomBuilt = true;
    _SaveInClassPicture();
    return;
  }
  if (mode == 1 || mode == 2 || mode == 4) {
    if (m_classLoading) m_classLoading->SetVisible(FALSE, TRUE);
    if (m_selfClient) m_selfClient->SetVisible(FALSE, TRUE);
    if (m_webClient) m_webClient->SetVisible(TRUE, TRUE);
    _CreateWebPage();
    // Posted rather than called, because the dialog is modal: a direct call would hold up this
    // command, and a sender waiting in SendUICommand, until the dialog closed.
    if (mode == 1) ::PostMessageW(m_hWnd, kShowEnteringDialogMsg, 0, 0);
  }
}

void CRtcLiveHostWnd::_CreateLayer0() {
  SOUI::SWindow* root = GetRoot();
  // A repeated build keeps the layer that is already there.
  if (root == nullptr || m_layers[0]) return;
  root->CreateChildren(L"<liveLayerWnd0 name=\"livelayer0\" pos=\"0dp, 0dp, -0dp, -0dp\" />");
  SOUI::SWindow* layer = root->FindChildByName(L"livelayer0");
  if (layer == nullptr || !layer->IsClass(L"liveLayerWnd0")) return;
  m_layers[0] = dynamic_cast<ICommandHandler*>(layer);
  // The element is created over the whole root and then moved to the position from the layout
  // metrics, the same text that the native layers get in their XML.
  layer->SetAttribute(L"pos", CLiveLayoutMetrics::GetInstance().GetLayerPos(), FALSE);
  root->UpdateChildrenPosition();
}

void CRtcLiveHostWnd::_CreateNativeLayer(int index) {
  // The holder marks a layer as made, so a repeated build does not create a second window for the
  // same index.
  if (m_selfClient == nullptr || m_layerHolders[index]) return;
  wchar_t xml[256];
  std::swprintf(xml, 256, kLayerElements[index], CLiveLayoutMetrics::GetInstance().GetLayerPos().c_str());
  auto* holder = dynamic_cast<SOUI::SRealWnd*>(m_selfClient->CreateChildren(xml));
  if (holder == nullptr) return;
  m_layerHolders[index] = holder;
  auto* window = static_cast<SOUI::SHostWnd*>(holder->GetData());
  m_layerWnds[index] = window;
  // The same window is kept under two types: m_layerWnds for placing it and m_layers for sending
  // it commands. If it does not implement ICommandHandler the cast gives null, and commands skip
  // it while it is still moved with the host.
  m_layers[index] = dynamic_cast<ICommandHandler*>(window);
}

void CRtcLiveHostWnd::_UpdateLayout() {
  SOUI::CRect client;
  GetClientRect(&client);
  CLiveLayoutMetrics& metrics = CLiveLayoutMetrics::GetInstance();
  // The order matters: the courseware area is read from the updated metrics, and command 1 goes
  // out last so that its receivers find both the metrics and the slot registry current.
  metrics.Update(client.left, client.top, client.right, client.bottom, GetScale());
  const SOUI::CRect area = metrics.GetCoursewareRect(true);
  CVideoSlotRegistry::GetInstance().SetAreaRect(area.left, area.top, area.right, area.bottom);
  OnCommand(1, 0);
}

void CRtcLiveHostWnd::_ShowClassTitle() {
  if (SOUI::SWindow* title = _Find(L"text_class_title")) title->SetWindowText(m_services->GetLessonName());
}

void CRtcLiveHostWnd::_CreateWebPage() {
  if (m_webClient == nullptr) m_webClient = _Find(L"wnd_webclient");
  // An existing page is kept, so a repeated build does not load the lesson again.
  if (m_webClient == nullptr || m_classPage) return;
  auto* holder = dynamic_cast<SOUI::SRealWnd*>(m_webClient->CreateChildren(
      L"<realwnd pos=\"1dp,0dp,-1dp,-1dp\" name=\"webclasswindow\" wndclass=\"cefWebPage\" url=\"about:blank\" />"));
  m_classPage = holder ? dynamic_cast<Korvel::CefWnd*>(static_cast<SOUI::SHostWnd*>(holder->GetData())) : nullptr;
  if (m_classPage == nullptr) return;
  m_classPage->SetHostHwnd(m_hWnd);
  m_classPage->SetShowLoading(false);
  // A bridge call from the lesson's page has no further effect here.
  m_classPage->GetEventSet()->subscribeEvent(Korvel::EventWebViewNotify::EventID,
                                             [](SOUI::EventArgs*) { return true; });
  _LoadLessonPage();
}

void CRtcLiveHostWnd::_LoadLessonPage() {
  if (m_classPage == nullptr || !m_services->HasModel()) return;
  // The address carries the page's signature: never logged.
  GLog::InfoLog("CRtcLiveHostWnd -> loading the lesson's page");
  m_classPage->LoadUrl(Utf8ToWide(m_services->GetLiveUrl().c_str()));
}

// Live mode 1: the entering dialog over the page, modal, then gone.
void CRtcLiveHostWnd::OnShowEnteringDialog() {
  CEnteringClassRoomWnd dialog;
  dialog.DoModal(GetTopLayerHwnd());
}

// ---------------------------------------------------------------- size and move

void CRtcLiveHostWnd::OnSize(UINT type) {
  if (!m_initialised) return;
  // A minimised window has an empty client area; measuring it would collapse the layout, so the
  // last measures stay until the window is shown again.
  if (type != SIZE_MINIMIZED && type != SIZE_MAXHIDE) {
    GLog::InfoLog("CLiveDlg::OnSize");
    _UpdateLayout();
    OnCommand(0, 0);
  }
  // RDW_UPDATENOW paints the window and its children before this call returns, rather than at the
  // next WM_PAINT.
  if (type == SIZE_RESTORED) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Runs for minimising too, unlike the layout above, so the maximise and restore buttons are told
  // of each size change.
  frame_buttons::FollowSize(type, GetRoot(), _Find(L"btn_maximize"), _Find(L"btn_restore"));
}

void CRtcLiveHostWnd::OnMove() {
  // The native layers are placed in screen coordinates, so they have to be moved along whenever
  // the host moves.
  _PlaceNativeLayers();
  _PostToMainClient(WM_USER + 19, reinterpret_cast<WPARAM>(m_hWnd));
}

void CRtcLiveHostWnd::_PlaceNativeLayers() {
  // The holder of layer 1 stands for all four, since they are created with the same position text.
  // Without it no classroom has been built, and there is nothing to place.
  SOUI::SRealWnd* holder = m_layerHolders[1];
  if (m_selfClient == nullptr || holder == nullptr) return;
  SOUI::CRect rc = holder->GetWindowRect();
  // The holder's rectangle is relative to the host's client area. With that area starting at
  // screen point (100, 50), a holder at (10, 40) puts the layers at (110, 90).
  POINT corner{rc.left, rc.top};
  ::ClientToScreen(m_hWnd, &corner);
  for (int i = 1; i < kLayerCount; ++i) {
    SOUI::SHostWnd* layer = m_layerWnds[i];
    if (layer == nullptr || !layer->IsWindow()) continue;
    // SWP_NOZORDER keeps the layers' stacking as it is; only their place and size follow the
    // holder.
    layer->SetWindowPos(nullptr, corner.x, corner.y, rc.Width(), rc.Height(), SWP_NOZORDER);
  }
}

void CRtcLiveHostWnd::OnTimer(UINT_PTR id) {
  if (_OnControlsTimer(id)) return;
  if (id == kStagePictureTimer) {
    // A Windows timer repeats until it is killed. Both timers handled here are meant to fire once,
    // so each is killed before its work is done.
    KillTimer(kStagePictureTimer);
    _SavePicture("on-stage");
    return;
  }
  if (id != kAttendanceRewardTimer) return;
  KillTimer(kAttendanceRewardTimer);
  m_services->ShowAttendanceRewardOnce();
}

// ---------------------------------------------------------------- prompts

void CRtcLiveHostWnd::_ShowPromptBox(std::intptr_t param, bool fatal) {
  if (fatal) m_fatal = true;
  KRV::CAutoLock lock(&m_boxLock);
  // Takes ownership of the record at once, so it is freed on each way out, including when the box
  // cannot be created.
  std::unique_ptr<_ErrorShowData> data(reinterpret_cast<_ErrorShowData*>(param));
  if (!data) return;
  GLog::InfoLogFmt("CRtcLiveHostWnd prompt %s (%s): %s", WideToUtf8(data->promptId.c_str()).c_str(),
                   fatal ? "error" : "retry", WideToUtf8(data->message.c_str()).c_str());
  // Retry and fatal prompts have a box each, so hiding the retry prompt with command 53 leaves a
  // fatal one on screen.
  std::unique_ptr<CLiveMessageBoxNew>& box = fatal ? m_fatalPromptBox : m_promptBox;
  // A box closed from outside is made again.
  if (box && !box->IsWindow()) box.reset();
  // A box is made on first use and then kept. Later prompts of the same kind only replace its
  // texts below, so two prompts in a row show the newer one.
  if (!box) {
    box = std::make_unique<CLiveMessageBoxNew>();
    if (box->Create(nullptr, WS_POPUP, 0, CW_USEDEFAULT, 0, 0, 0) == nullptr) {
      box.reset();
      return;
    }
    // The box is shown with ShowWindow and not run by DoModal, so its WM_INITDIALOG is sent by
    // hand, before the texts are set.
    box->SendMessage(WM_INITDIALOG);
    box->CenterWindow(m_hWnd);
    // Answering a fatal prompt goes through the logic as command 59, which closes the live window
    // when it reaches OnCommand. The callback holds this, so the box must not outlive the host.
    if (fatal) box->SetNotify([this] { m_services->UILogicCommand(59, 0); });
  }
  box->SetConfirmMessage(data->title, data->message, ResolveString(L"@string/live_msg_messagebox_confirm"), true,
                         fatal, data->kind != 1);
  box->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(box->m_hWnd);
  // The box has no owner to keep it in front, so it is made topmost to stay above the host and its
  // layers.
  box->SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  _SavePromptPicture(data->promptId, box->m_hWnd);
}

void CRtcLiveHostWnd::_HidePromptBox() {
  // Hidden, not destroyed, so that the next command 52 can use the same box.
  if (m_promptBox && m_promptBox->IsWindow()) m_promptBox->ShowWindow(SW_HIDE);
}

// ---------------------------------------------------------------- class state

void CRtcLiveHostWnd::_OnClassStarted() {
  if (m_classTimer) m_classTimer->OnCommand(56, 0);
}

void CRtcLiveHostWnd::_OnClassOver() {
  // Set before the prompt is requested, so that _SavePromptPicture can tell the class-over prompt
  // from an earlier one.
  m_classOverSeen = true;
  if (m_classTimer) m_classTimer->OnCommand(58, 0);
  // Ownership passes on with command 54. When it arrives at OnCommand, _ShowPromptBox frees the
  // record and shows it as a fatal prompt, whose answer then closes the window.
  auto* data = new _ErrorShowData{};
  data->kind = 1;
  data->title = ResolveString(L"@string/live_stu_msg_prompt");
  data->message = ResolveString(L"@string/live_class_finished_and_exit");
  m_services->UILogicCommand(54, reinterpret_cast<std::intptr_t>(data));
}

// Leaves the class, then the window goes; the layers are gone with it, so
// the command that closed it reaches no layer afterwards.
void CRtcLiveHostWnd::_CloseLiveWindow() {
  // Several paths lead here: command 59, WM_CLOSE and both close buttons. DestroyWindow sets
  // m_closed through OnNativeDestroy, so a later call does nothing and the class is left only
  // once.
  if (m_closed) return;
  // Only a mode 3 classroom is left explicitly, and before the window goes, while the services can
  // still reach a live host.
  if (m_services->HasModel() && m_services->GetLiveMode() == 3) m_services->LeaveClassroom();
  ShowWindow(SW_HIDE);
  DestroyWindow();
  // Sent after the window is destroyed, so the handle is of no use any more and the message
  // carries the object's address instead.
  _PostToMainClient(WM_USER + 13, reinterpret_cast<WPARAM>(this));
}

void CRtcLiveHostWnd::_PostToMainClient(UINT msg, WPARAM wp) {
  // The main window is found by its class and exact title. If either changes there, the messages
  // sent from here silently go nowhere.
  HWND main = ::FindWindowW(L"SOUIHOST", L"Korvel客户端");
  if (main && ::IsWindow(main)) ::PostMessageW(main, msg, wp, 0);
}

// ---------------------------------------------------------------- buttons

BOOL CRtcLiveHostWnd::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() != SOUI::EventCmd::EventID) return SHostWnd::_HandleEvent(evt);
  struct Button {
    const wchar_t* name;
    void (CRtcLiveHostWnd::*handler)();
  };
  static const Button kButtons[] = {
      {L"btn_close", &CRtcLiveHostWnd::OnBtnClose},         {L"btn_close_new", &CRtcLiveHostWnd::OnBtnCloseNew},
      {L"btn_refresh", &CRtcLiveHostWnd::OnBtnRefresh},     {L"btn_refresh_new", &CRtcLiveHostWnd::OnBtnRefreshNew},
      {L"btn_setting", &CRtcLiveHostWnd::OnBtnSetting},     {L"btn_setting_new", &CRtcLiveHostWnd::OnBtnSetting},
      {L"btn_minimize", &CRtcLiveHostWnd::OnBtnMinimize},   {L"btn_maximize", &CRtcLiveHostWnd::OnBtnMaximize},
      {L"btn_restore", &CRtcLiveHostWnd::OnBtnRestore},     {L"btn_hands", &CRtcLiveHostWnd::OnBtnHands},
  };
  const SOUI::SStringW& name = evt->nameFrom;
  // Buttons are matched by their name in the layout. A press on a listed button counts as handled
  // even when it is ignored, so it does not reach the base class.
  for (const Button& button : kButtons) {
    if (name != button.name) continue;
    // No button works while a leave question is open or after a fatal prompt.
    if (_IsIdle()) (this->*button.handler)();
    return TRUE;
  }
  return SHostWnd::_HandleEvent(evt);
}

// The three size buttons go through WM_SYSCOMMAND like the system's own, so the result arrives as
// WM_SIZE and OnSize updates the layout and the buttons.
void CRtcLiveHostWnd::OnBtnMinimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); }
void CRtcLiveHostWnd::OnBtnMaximize() { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE); }
void CRtcLiveHostWnd::OnBtnRestore() { SendMessage(WM_SYSCOMMAND, SC_RESTORE); }

bool CRtcLiveHostWnd::_AskLeave(const wchar_t* message, const wchar_t* ok, const wchar_t* cancel) {
  CLiveMessageBoxNew box(ResolveString(L"@string/live_stu_msg_prompt"), ResolveString(message), ResolveString(ok),
                         ResolveString(cancel), true);
  // Its picture once its run has shown it: the run serves the post.
  if (!LivePicturesDir().empty() && ::PostMessageW(m_hWnd, kLeaveQuestionPictureMsg, 0, 0)) m_leaveBox = &box;
  // m_leaveBox points to a local object, so it is valid only while DoModal runs and is cleared as
  // soon as that returns.
  const bool leave = box.DoModal(GetTopLayerHwnd()) == CLiveMessageBoxNew::kResultOk;
  m_leaveBox = nullptr;
  return leave;
}

void CRtcLiveHostWnd::OnBtnClose() {
  // The question runs its own message loop, in which this window still gets events; m_busy keeps
  // its buttons from opening a second question.
  m_busy = true;
  const bool leave = _AskLeave(L"@string/live_msg_leave_classroom_msg", L"@string/live_msg_leave_classroom_ok",
                               L"@string/live_msg_leave_classroom_canncel");
  m_busy = false;
  // The window may have been closed by a command while the question was open; _CloseLiveWindow
  // then returns at once.
  if (leave) _CloseLiveWindow();
}

void CRtcLiveHostWnd::OnBtnCloseNew() {
  m_busy = true;
  // Without a model there is no class state to ask about, and the window closes without a
  // question.
  bool leave = true;
  if (m_services->HasModel()) {
    struct Texts {
      const wchar_t* message;
      const wchar_t* ok;
      const wchar_t* cancel;
    };
    static const Texts kByState[] = {
        {L"@string/live_msg_leave_classroom_msg", L"@string/live_msg_leave_classroom_ok",
         L"@string/live_msg_leave_classroom_canncel"},
        {L"@string/live_stu_before_class_exit_msg_text", L"@string/live_stu_before_class_exit_msg_ok",
         L"@string/live_stu_before_class_exit_msg_cancel"},
        {L"@string/live_stu_during_class_exit_msg_text", L"@string/live_stu_during_class_exit_msg_ok",
         L"@string/live_stu_during_class_exit_msg_cancel"},
        {L"@string/live_stu_after_class_exit_msg_text", L"@string/live_stu_after_class_exit_msg_ok",
         L"@string/live_stu_after_class_exit_msg_cancel"},
    };
    const int state = m_services->GetClassState();
    // States 1 to 3 pick the texts for before, during and after the class. Any other value falls
    // back to the general texts: state 2 takes entry 2, state 7 takes entry 0.
    const Texts& texts = kByState[state >= 1 && state <= 3 ? state : 0];
    leave = _AskLeave(texts.message, texts.ok, texts.cancel);
  }
  m_busy = false;
  if (leave) _CloseLiveWindow();
}

// ---------------------------------------------------------------- helpers

SOUI::SWindow* CRtcLiveHostWnd::_Find(const wchar_t* name) {
  SOUI::SWindow* root = GetRoot();
  return root ? root->FindChildByName(name) : nullptr;
}

ICommandHandler* CRtcLiveHostWnd::_FindHandler(const wchar_t* name, const wchar_t* cls) {
  return FindCommandChild(GetRoot(), name, cls);
}

void CRtcLiveHostWnd::_SavePicture(const std::string& stage, HWND over) {
  // After the native window is gone there is nothing left to draw, so late requests are dropped.
  if (!m_closed) SaveLiveWindowPicture(m_hWnd, stage, over);
}

// The class-over prompt is the picture after the class's commands; every
// other prompt gets one of its own, numbered, so a failed run shows its failure.
void CRtcLiveHostWnd::_SavePromptPicture(const std::wstring& promptId, HWND box) {
  if (LivePicturesDir().empty()) return;
  // The picture is taken once: a further prompt after the class is over falls through to the
  // numbered names.
  if (m_classOverSeen && m_fatal && !m_afterPictureSaved) {
    m_afterPictureSaved = true;
    _SavePicture("after-commands", box);
    return;
  }
  // Only the id's plain letters go into a file name.
  std::string id;
  for (wchar_t c : promptId) {
    // The c < 128 test has to come before std::isalnum, which is undefined for values beyond
    // unsigned char. Separators and dots are dropped, so the id cannot change the folder, and its
    // length stops at 48.
    if (id.size() < 48 && c < 128 && (std::isalnum(static_cast<int>(c)) || c == L'_' || c == L'-')) id += char(c);
  }
  // The number keeps prompts with the same id apart. With the counter at 2, the id "net err_5"
  // gives "prompt-3-neterr_5", and an id with no usable letters gives "prompt-3".
  _SavePicture("prompt-" + std::to_string(++m_promptPictures) + (id.empty() ? "" : "-" + id), box);
}

// Once the classroom is built and the class has started, whichever of the
// two comes last.
void CRtcLiveHostWnd::_SaveInClassPicture() {
  // Called from the end of the build and after each command 0 once the class has started; the call
  // that first finds both flags set takes the picture.
  if (m_inClassPictureSaved || !m_classroomBuilt || !m_classStartedSeen) return;
  m_inClassPictureSaved = true;
  _SavePicture("in-class");
}
