/*
 * The layer over the live window: it passes numbered commands to its child containers, plays
 * reward animations, shows prompt boxes and turns button clicks into commands for the UI logic.
 * WM_INITDIALOG finds the children and has to come before commands can reach them; OnNativeDestroy
 * forgets them again. Many commands carry a heap record, and the branch that ends a record's
 * journey must free it. Modal boxes pump messages, so the layer can be destroyed while one is
 * open; m_alive is the token that tells the code after it. With a pictures folder set, a timer
 * also saves pictures of the window.
 */
#include "ui/LiveLayerWnd4.h"

#include "GLog.h"
#include "soui/SApp.h"
#include "soui/SEvents.h"
#include "ui/CommandChildren.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/LivePictures.h"

namespace {

constexpr UINT_PTR kPictureTimer = 4001;
constexpr UINT kPictureTimerMs = 40;
constexpr int kAnimationPictures = 3;

SOUI::SStringW Resolve(const wchar_t* ref) { return SOUI::SResProviderMgr::Strings().Resolve(ref); }

void SetPos(SOUI::SWindow* wnd, const RECT& rc) {
  if (wnd) wnd->SetAttribute(L"pos", FormatPos(rc), FALSE);
}

// The class is checked before the static cast, so a layout that uses the name for another kind of
// window gives null and not a bad pointer.
template <class T>
T* FindOfClass(SOUI::SWindow* root, const wchar_t* name) {
  SOUI::SWindow* child = root ? root->FindChildByName(name) : nullptr;
  return child && child->IsClass(T::GetClassName()) ? static_cast<T*>(child) : nullptr;
}

}  // namespace

CLiveLayerWnd4::CLiveLayerWnd4() : CLiveLayerWnd4(MakeControlCenterLayerServices()) {}

CLiveLayerWnd4::CLiveLayerWnd4(std::unique_ptr<ILiveLayerServices> services)
    : SHostWnd(L"LAYOUT:XML_LIVE_LAYER_4"), m_services(std::move(services)), m_containers(4) {}

CLiveLayerWnd4::~CLiveLayerWnd4() {
  // The boxes are separate popup windows, so they are destroyed here while their objects still
  // exist.
  for (auto* box : {m_retryPromptBox.get(), m_errorPromptBox.get()}) {
    if (box && box->IsWindow()) box->DestroyWindow();
  }
}

BOOL CLiveLayerWnd4::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_INITDIALOG:
      // Handled entirely here: the message does not go on to the base class.
      _FindChildren();
      res = 0;
      return TRUE;
    case WM_TIMER:
      if (wp == kPictureTimer) {
        _OnPictureTimer();
        res = 0;
        return TRUE;
      }
      break;
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// The queues stop before the windows they play on go: a queued animation
// that has not started does not play.
void CLiveLayerWnd4::OnNativeDestroy() {
  if (m_animationQueue) m_animationQueue->Stop();
  if (m_tipAnimationQueue) m_tipAnimationQueue->Stop();
  // Expires the weak tokens held by _Ask and _OnShareScreen, so that they notice the destruction
  // when their modal loop returns.
  m_alive.reset();
  // From here on commands find null children and skip them. The base class comes last, after
  // nothing here points to a child any more.
  m_containers.Clear();
  m_teacherBkg = m_studentBkg = m_centralBkg = nullptr;
  m_sharingScreenContainer = m_startClassContainer = m_toastContainer = m_teacherTools = nullptr;
  m_animationWnd = nullptr;
  m_tipAnimationWnd = nullptr;
  SHostWnd::OnNativeDestroy();
}

void CLiveLayerWnd4::_FindChildren() {
  SOUI::SWindow* root = GetRoot();
  m_containers.Find(root);
  if (root == nullptr) return;
  m_teacherBkg = root->FindChildByName(L"teaVideoBkgWnd");
  m_studentBkg = root->FindChildByName(L"stuVideoBkgWnd");
  m_centralBkg = root->FindChildByName(L"centralBkgWnd");
  m_sharingScreenContainer = root->FindChildByName(L"sharingScreenContainer");
  m_startClassContainer = root->FindChildByName(L"startClassContainer");
  m_toastContainer = root->FindChildByName(L"toastContainer");
  m_animationWnd = FindOfClass<CPlayAnimationWnd>(root, L"animationWnd");
  m_tipAnimationWnd = FindOfClass<CPlayTipAnimationWnd>(root, L"tipAnimationWnd");
  // The controls that reach every classmate are not a student's to see.
  m_teacherTools = root->FindChildByName(L"wnd_teacher_tools");
  // Decided once, when the children are found; _OnButton checks the role again for the microphone
  // buttons.
  if (m_teacherTools) m_teacherTools->SetVisible(m_services->IsTeacherOrAssistant() ? TRUE : FALSE);
}

// ---------------------------------------------------------------- commands

int CLiveLayerWnd4::OnCommand(std::int32_t command, std::intptr_t param) {
  // Commands 0 and 26 reach the containers before the panels are set. Commands without a case of
  // their own go to the containers unchanged.
  switch (command) {
    case 0:
      m_containers.Dispatch(command, param);
      _ShowPanels();
      break;
    case 1:
      _Relayout();
      break;
    case 26:
      m_containers.Dispatch(command, param);
      _ShowPanels();
      break;
    case 46:
      // The class is checked because of the cast. If the toast window cannot take the record, it
      // is freed here.
      if (m_toastContainer && m_toastContainer->IsClass(CToastContainerWnd::GetClassName()) && param != 0) {
        static_cast<CToastContainerWnd*>(m_toastContainer)->OnCommand(46, param);
        _WatchForPictures();
      } else {
        FreeUICommandRecord(command, param);
      }
      break;
    case 47:
    case 49:
      _QueueAnimation(command, param);
      break;
    case 52:
    // 52 uses the retry box and 54 the error box.
    case 54:
      _ShowPromptBox(param, command == 54);
      break;
    // Only the retry box has a hide command. Its record is not needed for that, but still has to
    // be freed.
    case 53:
      _HideRetryPromptBox();
      FreeUICommandRecord(command, param);
      break;
    // Stop here: the containers do not get these two.
    case 56:
    case 58:
      break;
    default:
      m_containers.Dispatch(command, param);
      break;
  }
  return 0;
}

// The sharing-screen panel shows while the teacher shares the screen; the
// start-class panel only until the class has started.
void CLiveLayerWnd4::_ShowPanels() {
  if (m_sharingScreenContainer) {
    m_sharingScreenContainer->SetVisible(m_services->IsTeacherSharingScreen() ? TRUE : FALSE, TRUE);
  }
  if (m_startClassContainer) m_startClassContainer->SetVisible(m_services->IsClassStarted() ? FALSE : TRUE, TRUE);
}

// Positions are taken from the shared layout metrics, so those have to be up to date before
// command 1 arrives. Missing children are skipped.
void CLiveLayerWnd4::_Relayout() {
  m_containers.Relayout();
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  const RECT courseware = m.GetCoursewareRect(true);
  const RECT coursewareBox = m.GetCoursewareBoxRect(true);
  SetPos(m_toastContainer, courseware);
  SetPos(m_startClassContainer, coursewareBox);
  SetPos(m_sharingScreenContainer, coursewareBox);
  SetPos(m_centralBkg, coursewareBox);
  SetPos(m_teacherBkg, m.GetTeacherBoxRect(true));
  SetPos(m_studentBkg, m.GetHighMeterBoxRect(true));
  RECT highMeterBox = m.GetHighMeterBoxRect(true);
  // The parameter points to a local rectangle, valid only during the call; the same holds for
  // command 48 below.
  if (m_tipAnimationWnd) m_tipAnimationWnd->OnCommand(50, reinterpret_cast<std::intptr_t>(&highMeterBox));
  RECT animation = courseware;
  if (m_animationWnd) m_animationWnd->OnCommand(48, reinterpret_cast<std::intptr_t>(&animation));
  // Last, so that the positions set above take effect in one pass.
  if (SOUI::SWindow* root = GetRoot()) root->UpdateChildrenPosition();
}

// The layer is the record's last receiver: the queue keeps a copy.
void CLiveLayerWnd4::_QueueAnimation(std::int32_t command, std::intptr_t param) {
  // Taking ownership first frees the record on every way out, also when there is no window to play
  // on.
  std::unique_ptr<sAnimationInfo> record(reinterpret_cast<sAnimationInfo*>(param));
  if (!record) return;
  CPlayAnimationWnd* wnd = command == 47 ? m_animationWnd : m_tipAnimationWnd;
  if (wnd == nullptr) {
    GLog::ErrorLogFmt("CLiveLayerWnd4: no window for animation command %d", command);
    return;
  }
  // Command 47 and the tip command have a queue each, so one kind does not wait for the other. A
  // queue is made at its first use.
  std::shared_ptr<CUpdateTaskExecutor>& queue = command == 47 ? m_animationQueue : m_tipAnimationQueue;
  if (!queue) queue = std::make_shared<CUpdateTaskExecutor>();
  auto task = std::make_shared<CPlayThumbupAnimationTask>(wnd);
  // The task reports its end to the queue. Callback and data are set before AddTask, so the queue
  // receives a task that is ready to run.
  task->SetCompletedCallBack(queue.get());
  task->SetData(*record);
  queue->AddTask(task);
  if (command == 47) _WatchForPictures();
}

// ---------------------------------------------------------------- prompt boxes

void CLiveLayerWnd4::_ShowPromptBox(std::intptr_t param, bool error) {
  // Held to the end of the method. The record is owned from the next line on and freed on return.
  KRV::CAutoLock lock(&m_lock);
  std::unique_ptr<_ErrorShowData> data(reinterpret_cast<_ErrorShowData*>(param));
  if (!data) return;
  std::unique_ptr<CLiveMessageBoxNew>& box = error ? m_errorPromptBox : m_retryPromptBox;
  // A box closed from outside is made again.
  if (box && !box->IsWindow()) box.reset();
  if (!box) {
    box = std::make_unique<CLiveMessageBoxNew>();
    if (box->Create(m_hWnd, WS_POPUP, 0, 0, 0, 0, 0) == nullptr) {
      // Dropped after a failed creation, so that the next command tries again and does not find a
      // box without a window.
      box.reset();
      return;
    }
    // Create does not run the dialog's start-up as DoModal would, so the message is sent by hand.
    // A box that is used again skips this block and only gets new text.
    box->SendMessage(WM_INITDIALOG);
    box->CenterWindow(m_hWnd);
  }
  box->SetConfirmMessage(data->title, data->message, Resolve(L"@string/live_msg_messagebox_confirm"), true, false,
                         data->kind != 1);
  box->ShowWindow(SW_SHOW);
}

void CLiveLayerWnd4::_HideRetryPromptBox() {
  // Hidden and not destroyed, so the next command 52 can use it again.
  if (m_retryPromptBox && m_retryPromptBox->IsWindow()) m_retryPromptBox->ShowWindow(SW_HIDE);
}

// ---------------------------------------------------------------- buttons

BOOL CLiveLayerWnd4::_HandleEvent(SOUI::EventArgs* evt) {
  // A command event from an unknown name still reaches the base class.
  if (evt->GetID() == SOUI::EventCmd::EventID && _OnButton(evt->nameFrom)) return TRUE;
  return SHostWnd::_HandleEvent(evt);
}

// True when the name is one of the layer's buttons (handled or not).
bool CLiveLayerWnd4::_OnButton(const SOUI::SStringW& name) {
  // Both states are read once, before any question is asked, and are not read again after it.
  const bool started = m_services->IsClassStarted();
  const bool devicesOpen = m_services->IsDevicesDialogOpen();
  bool alive = true;
  if (name == L"btn_highmeter") {
    if (!started) return true;
    // While the screen is shared, the high meter needs the user's consent first. Declining returns
    // true all the same, as the click has been dealt with.
    if (m_services->IsTeacherSharingScreen() &&
        !_Ask(L"@string/live_msg_stop_sharescreen_msg", L"@string/live_msg_stop_sharescreen_ok",
              L"@string/live_msg_stop_sharescreen_canncel", alive)) {
      return true;
    }
    // After a question the layer may be gone, and m_services with it, so alive is tested before
    // the member is used. Without a question it is still true.
    if (alive) m_services->UILogicCommand(26, 0);
  } else if (name == L"btn_shareScreen") {
    if (!devicesOpen && started) _OnShareScreen();
  } else if (name == L"btn_micphone_open_all" || name == L"btn_micphone_close_all") {
    // Each reaches every classmate's microphone: a teacher's or assistant's only.
    if (!m_services->IsTeacherOrAssistant()) {
      GLog::ErrorLogFmt("CLiveLayerWnd4: %s is a teacher's button; ignored", SOUI::ToUtf8(name).c_str());
      return true;
    }
    if (started) m_services->UILogicCommand(name == L"btn_micphone_open_all" ? 67 : 68, 0);
  } else if (name == L"btn_thumbsup_all") {
    if (started) m_services->UILogicCommand(69, 0);
  } else if (name == L"btn_resetposition") {
    if (started) m_services->UILogicCommand(5, 0);
  } else if (name == L"btn_layout") {
    if (started) m_services->UILogicCommand(6, 0);
  } else if (name == L"btn_classstart") {
    // No test for a started class here, since this button is what starts it; it is only held back
    // while the devices dialog is open.
    if (!devicesOpen) m_services->UILogicCommand(55, 0);
  } else if (name == L"btn_classend") {
    if (devicesOpen || !started) return true;
    if (_Ask(L"@string/live_msg_finish_class_msg", L"@string/live_msg_finish_class_ok",
             L"@string/live_msg_finish_class_canncel", alive) &&
        alive) {
      m_services->UILogicCommand(57, 0);
    }
  } else {
    return false;
  }
  return true;
}

bool CLiveLayerWnd4::_Ask(const wchar_t* message, const wchar_t* ok, const wchar_t* cancel, bool& alive) {
  // The token is copied before the modal loop and read after it. No member may be touched after
  // DoModal until alive has been checked, so callers test both the answer and alive.
  std::weak_ptr<int> token = m_alive;
  CLiveMessageBoxNew box(Resolve(L"@string/live_stu_msg_prompt"), Resolve(message), Resolve(ok), Resolve(cancel),
                         true);
  const INT_PTR result = box.DoModal(m_hWnd);
  alive = !token.expired();
  return result == CLiveMessageBoxNew::kResultOk;
}

void CLiveLayerWnd4::_OnShareScreen() {
  if (m_services->IsTeacherSharingScreen()) {
    bool alive = true;
    if (_Ask(L"@string/live_msg_stop_sharescreen_msg", L"@string/live_msg_stop_sharescreen_ok",
             L"@string/live_msg_stop_sharescreen_canncel", alive) &&
        alive) {
      // Stopping sends a default request, without setting active to 1 as the start does below. The
      // receiver owns it.
      m_services->UILogicCommand(25, reinterpret_cast<std::intptr_t>(new ScreenShareRequest{}));
    }
    return;
  }
  // The picker's modal loop still delivers clicks, so without this flag a second click could open
  // a second picker.
  if (m_pickerOpen) return;
  m_pickerOpen = true;
  std::weak_ptr<int> token = m_alive;
  ScreenShareChoice choice;
  const bool chosen = m_services->PickScreenShareSource(m_services->GetPopupOwner(), choice);
  // Leaves without resetting m_pickerOpen, because the member is gone along with the layer.
  if (token.expired()) return;
  if (chosen) {
    auto request = std::make_unique<ScreenShareRequest>();
    request->active = 1;
    // The numbering shifts between the two records: choice kind 0, an area, becomes request kind 1
    // with the rectangle, and any other kind becomes request kind 2 with the window handle.
    if (choice.kind == 0) {
      request->kind = 1;
      request->left = choice.rect.left;
      request->top = choice.rect.top;
      request->right = choice.rect.right;
      request->bottom = choice.rect.bottom;
    } else {
      request->kind = 2;
      request->wnd = choice.wnd;
    }
    // Ownership passes with release; the services free the request if there is no UI logic to take
    // it.
    m_services->UILogicCommand(25, reinterpret_cast<std::intptr_t>(request.release()));
  }
  m_pickerOpen = false;
}

// ---------------------------------------------------------------- pictures

// With a pictures folder, the live window is drawn at the first frames of
// the first reward animation and once a toast shows.
void CLiveLayerWnd4::_WatchForPictures() {
  // Does nothing while the timer already runs, without a folder, or once all pictures are taken.
  // If SetTimer fails the flag stays false, and the next animation or toast tries again.
  if (m_pictureTimer || LivePicturesDir().empty()) return;
  if (m_animationPictures >= kAnimationPictures && m_toastPictureSaved) return;
  m_pictureTimer = SetTimer(kPictureTimer, kPictureTimerMs) != 0;
}

void CLiveLayerWnd4::_OnPictureTimer() {
  // The picture is of the window that owns this layer; without an owner it is of the layer itself.
  HWND live = ::GetWindow(m_hWnd, GW_OWNER);
  if (live == nullptr) live = m_hWnd;
  if (m_animationPictures < kAnimationPictures && m_animationWnd && m_animationWnd->IsVisible()) {
    CApngAniPlayer* player = m_animationWnd->Player();
    // -1 stands for no playing frame. A frame is saved only if it differs from the last one, so
    // ticks that see 0, 0, 2 and 3 save frames 0, 2 and 3 as pictures 1 to 3.
    const int frame = player && player->IsPlaying() ? player->CurrentFrame() : -1;
    if (frame >= 0 && frame != m_lastPictureFrame) {
      m_lastPictureFrame = frame;
      ++m_animationPictures;
      SaveLiveWindowPicture(live, "animation-" + std::to_string(m_animationPictures) + "-frame-" +
                                      std::to_string(frame));
    }
  }
  if (!m_toastPictureSaved && m_toastContainer && m_toastContainer->IsVisible()) {
    // Set before saving, so the toast is tried once whatever the outcome.
    m_toastPictureSaved = true;
    SaveLiveWindowPicture(live, "toast");
  }
  // Watched only while something plays that still owes its picture.
  auto busy = [](const std::shared_ptr<CUpdateTaskExecutor>& queue) { return queue && queue->Current(); };
  const bool animationWaits = m_animationPictures < kAnimationPictures && busy(m_animationQueue);
  const bool toastWaits =
      !m_toastPictureSaved && m_toastContainer && m_toastContainer->IsClass(CToastContainerWnd::GetClassName()) &&
      busy(static_cast<CToastContainerWnd*>(m_toastContainer)->Executor());
  // The timer ends when nothing that plays still owes a picture, even if some are missing.
  // Clearing the flag lets _WatchForPictures start it again for the next animation or toast.
  if (!animationWaits && !toastWaits) {
    KillTimer(kPictureTimer);
    m_pictureTimer = false;
  }
}
