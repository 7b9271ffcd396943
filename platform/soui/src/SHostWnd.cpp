/*
 * Ties native windows to C++ objects and hosts a tree of windowless controls in one of them. The
 * object pointer travels through CreateWindowExW into the window's user data, where the window
 * procedures find it until WM_DESTROY cuts the link. SHostWnd builds its tree from layout XML
 * during WM_CREATE, feeds size and input messages into it and tears it down with the native
 * window. SHostDialog adds a modal run in which DoModal disables the owner, runs a message loop
 * and returns the code left by EndDialog.
 */
#include "soui/SHostWnd.h"

#include <set>

#include "GLog.h"
#include "win32/display.h"

namespace SOUI {

namespace {
constexpr UINT_PTR kTimelineTimer = 0x7FFF0001;
constexpr UINT kTimelineMs = 10;

HINSTANCE AppInstance() {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->GetInstance() : nullptr;
}

// Keeps the names already registered, so later windows of a class skip the call. The first
// procedure given for a name stays in force; a class that exists already counts as success.
bool RegisterOnce(const SStringW& name, WNDPROC proc) {
  static std::set<SStringW> done;
  if (done.count(name)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, which SCaption counts.
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = AppInstance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  done.insert(name);
  return true;
}

// Returns the object behind a window, storing it on the first creation message. m_hWnd is set here
// because handlers run before CreateWindowExW returns. Messages sent before WM_NCCREATE find no
// object, and the callers pass them to DefWindowProcW.
template <class T>
T* FromCreate(HWND hwnd, UINT msg, LPARAM lp) {
  auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self && (msg == WM_NCCREATE || msg == WM_CREATE) && lp) {
    self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (self) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->m_hWnd = hwnd;
    }
  }
  return self;
}
}  // namespace

// ---------------------------------------------------------------- simple window

CSimpleWnd::~CSimpleWnd() {
  if (::IsWindow(m_hWnd)) {
    // Cuts the link first, so the messages of the destruction below do not reach an object whose
    // derived part is already gone.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    ::DestroyWindow(m_hWnd);
  }
}

HWND CSimpleWnd::Create(LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HWND parent) {
  if (!RegisterOnce(L"CSimpleWnd", &CSimpleWnd::WndProc)) return nullptr;
  HWND h = CreateWindowExW(exStyle, L"CSimpleWnd", title ? title : L"", style, x, y, cx, cy, parent, nullptr,
                           AppInstance(), this);
  // Creation can fail after FromCreate stored the handle, so the stale value is cleared.
  if (!h) m_hWnd = nullptr;
  return h;
}

BOOL CSimpleWnd::DestroyWindow() { return ::IsWindow(m_hWnd) ? ::DestroyWindow(m_hWnd) : FALSE; }

BOOL CSimpleWnd::ModifyStyleEx(DWORD remove, DWORD add) {
  if (!::IsWindow(m_hWnd)) return FALSE;
  DWORD ex = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE));
  // Removal comes before adding, so a bit named in both ends up set.
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>((ex & ~remove) | add));
  return TRUE;
}

BOOL CSimpleWnd::ModifyStyle(DWORD remove, DWORD add) {
  if (!::IsWindow(m_hWnd)) return FALSE;
  DWORD st = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
  SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>((st & ~remove) | add));
  return TRUE;
}

BOOL CSimpleWnd::IsWindow() const { return ::IsWindow(m_hWnd); }

BOOL CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

LRESULT CALLBACK CSimpleWnd::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CSimpleWnd* self = FromCreate<CSimpleWnd>(hwnd, msg, lp);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT res = 0;
  BOOL handled = self->ProcessWindowMessage(hwnd, msg, wp, lp, res);
  if (!handled) res = DefWindowProcW(hwnd, msg, wp, lp);
  // Even a handled WM_DESTROY ends the link. OnFinalMessage comes last because an override may
  // delete the object; only the local result is used after it.
  if (msg == WM_DESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hwnd);
  }
  return res;
}

// ---------------------------------------------------------------- host

SHostWnd::SHostWnd(const wchar_t* layout) : layout_(layout ? layout : L"") {
  SApplication* app = SApplication::getSingletonPtr();
  scale_ = app ? app->GetDefaultScale() : 100;
}

SHostWnd::~SHostWnd() {
  // The window is still linked here, so WM_DESTROY runs HandleMessage with the overrides of
  // SHostWnd, not those of derived classes. It takes down the tree, and the next line matters only
  // for a tree left without a native window.
  if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (root_) root_->DestroyWindow();
}

void SHostWnd::SetLayoutXml(pugi::xml_node soui) {
  layoutDoc_.reset();
  if (soui) layoutDoc_.append_copy(soui);
}

HWND SHostWnd::Create(HWND parent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
  if (::IsWindow(m_hWnd)) return m_hWnd;
  // The layout is loaded by name only when SetLayoutXml has not supplied one. A failed load is
  // logged, and creation goes on with an empty document.
  if (!layout_.empty() && !layoutDoc_.child("SOUI")) {
    if (!SResProviderMgr::LoadXmlDoc(layoutDoc_, layout_) || !layoutDoc_.child("SOUI")) {
      GLog::ErrorLogFmt("host layout %s has no SOUI element", ToUtf8(layout_).c_str());
    }
  }
  pugi::xml_node soui = layoutDoc_.child("SOUI");
  SStringW title = SResProviderMgr::Strings().Resolve(FromUtf8(soui.attribute("title").value()));
  // One missing dimension makes both come from the layout: a request for 300 by 0 does not keep
  // the 300.
  if (cx == 0 || cy == 0) {
    cx = SLayoutSize::fromString(FromUtf8(soui.attribute("width").value())).toPixelSize(scale_);
    cy = SLayoutSize::fromString(FromUtf8(soui.attribute("height").value())).toPixelSize(scale_);
  }
  SApplication* app = SApplication::getSingletonPtr();
  SStringW cls = app ? app->GetHostClassName() : SStringW(L"SOUIHOST");
  if (!RegisterOnce(cls, &SHostWnd::WndProc)) return nullptr;
  HWND h = CreateWindowExW(exStyle, cls.c_str(), title.c_str(), style, x, y, cx, cy, parent, nullptr, AppInstance(), this);
  if (!h) m_hWnd = nullptr;
  return h;
}

bool SHostWnd::BuildTree(const CRect& client) {
  // Attach takes over the reference from new. Container and size are set before the XML is read,
  // so the controls are built inside a host with a known area.
  root_.Attach(new SWindow());
  root_->SetContainer(this);
  root_->Move(&client);
  pugi::xml_node rootNode = layoutDoc_.child("SOUI").child("root");
  if (!root_->InitFromXml(rootNode)) return false;
  // A title on the root element replaces the one from the SOUI element used at creation.
  SStringW title = root_->GetAttribute(L"title");
  if (!title.empty()) SetWindowTextW(m_hWnd, SResProviderMgr::Strings().Resolve(title).c_str());
  return true;
}

BOOL SHostWnd::DestroyWindow() { return ::IsWindow(m_hWnd) ? ::DestroyWindow(m_hWnd) : FALSE; }
BOOL SHostWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL SHostWnd::SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}
BOOL SHostWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) { return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
BOOL SHostWnd::GetClientRect(LPRECT rc) const { return ::GetClientRect(m_hWnd, rc); }
BOOL SHostWnd::GetWindowRect(LPRECT rc) const { return ::GetWindowRect(m_hWnd, rc); }
BOOL SHostWnd::IsWindow() const { return ::IsWindow(m_hWnd); }
BOOL SHostWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
LRESULT SHostWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp) { return ::SendMessageW(m_hWnd, msg, wp, lp); }
BOOL SHostWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp) { return ::PostMessageW(m_hWnd, msg, wp, lp); }
UINT_PTR SHostWnd::SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
BOOL SHostWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

void SHostWnd::SetScale(int scale) {
  scale_ = scale;
  if (root_) root_->UpdateChildrenPosition();
}

void SHostWnd::CenterWindow(HWND over) {
  RECT me{};
  if (!::GetWindowRect(m_hWnd, &me)) return;
  // Over itself, over nothing, or over a window not shown: over the work area
  // of the monitor the window is on.
  if (over == m_hWnd || (over && (!::IsWindowVisible(over) || ::IsIconic(over)))) over = nullptr;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work{};
  if (!::GetMonitorInfoW(::MonitorFromWindow(over ? over : m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) {
    ::GetWindowRect(GetDesktopWindow(), &work);
  } else {
    work = info.rcWork;
  }
  // Centres on the owner when there is a usable one, otherwise on the work area.
  RECT area = work;
  if (over) ::GetWindowRect(over, &area);
  int w = me.right - me.left, h = me.bottom - me.top;
  int x = (area.left + area.right) / 2 - w / 2;
  int y = (area.top + area.bottom) / 2 - h / 2;
  // Kept on the work area where it fits.
  if (x + w > work.right) x = work.right - w;
  // Left and top are corrected last and so win when the window does not fit. On a work area from 0
  // to 1000, a window 1200 wide is first moved to -200 and then to 0, keeping its upper left
  // corner in view.
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  POINT at{x, y};
  HWND parent = ::GetParent(m_hWnd);
  // A child window is positioned in its parent's client coordinates, while the sums above are in
  // screen coordinates.
  if ((static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)) & WS_CHILD) && parent) ::ScreenToClient(parent, &at);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

BOOL SHostWnd::_HandleEvent(EventArgs*) { return FALSE; }

BOOL SHostWnd::OnFireEvent(EventArgs& evt) {
  // The host's own handler comes first; when it returns nonzero the event goes no further.
  if (_HandleEvent(&evt)) return TRUE;
  return SwndContainerImpl::OnFireEvent(evt);
}

BOOL SHostWnd::RegisterTimelineHandler(ITimelineHandler* handler) {
  BOOL r = SwndContainerImpl::RegisterTimelineHandler(handler);
  // One timer serves all handlers. It starts with a registration made while the native window
  // exists and is stopped when the last handler leaves.
  if (r && !timelineTimer_ && ::IsWindow(m_hWnd)) timelineTimer_ = ::SetTimer(m_hWnd, kTimelineTimer, kTimelineMs, nullptr) != 0;
  return r;
}

BOOL SHostWnd::UnregisterTimelineHandler(ITimelineHandler* handler) {
  BOOL r = SwndContainerImpl::UnregisterTimelineHandler(handler);
  if (timelines_.empty() && timelineTimer_) {
    ::KillTimer(m_hWnd, kTimelineTimer);
    timelineTimer_ = false;
  }
  return r;
}

SWindow* SHostWnd::OnSetSwndCapture(SWindow* wnd) {
  // The native capture is needed as well, or moves and releases outside the window would not
  // arrive for the capturing control.
  if (::IsWindow(m_hWnd)) ::SetCapture(m_hWnd);
  return SwndContainerImpl::OnSetSwndCapture(wnd);
}

BOOL SHostWnd::OnReleaseSwndCapture() {
  // Checked first so that a capture held by another window is not taken away.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  return SwndContainerImpl::OnReleaseSwndCapture();
}

void SHostWnd::OnSwndDestroyed(SWindow* wnd) {
  SwndContainerImpl::OnSwndDestroyed(wnd);
  if (hover_ == wnd) hover_ = nullptr;
}

void SHostWnd::PaintTo(IRenderTarget* rt) {
  if (root_ && rt) root_->PaintTree(rt);
}

SHostWnd* SHostWnd::FromHwnd(HWND hwnd) {
  // Only host windows run this procedure, and it keeps its host in the user data.
  if (!::IsWindow(hwnd) || GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&SHostWnd::WndProc))
    return nullptr;
  return reinterpret_cast<SHostWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Finds the control for a mouse message: the capturing one, else the one under the point. Hover
// changes only on a move, with the leave sent before the new control is told.
void SHostWnd::OnMouse(UINT msg, WPARAM wp, LPARAM lp) {
  if (!root_) return;
  CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
  SWindow* target = capture_;
  if (!target && msg != WM_MOUSEWHEEL) target = root_->SwndFromPoint(pt);
  // The wheel message carries screen coordinates, so it is not hit-tested. It goes to the focused
  // control, or to the hovered one when nothing has focus.
  if (msg == WM_MOUSEWHEEL) target = focus_ ? focus_ : hover_;
  if (msg == WM_MOUSEMOVE && target != hover_) {
    if (hover_) {
      // The leave handler may destroy the very control it runs in.
      SWindow::DispatchGuard g(hover_);
      hover_->SSendMessage(WM_MOUSELEAVE);
    }
    hover_ = target;
    if (hover_) hover_->SSendMessage(WM_MOUSEHOVER, wp, lp);
  }
  if (!target) return;
  SWindow::DispatchGuard guard(target);
  // Focus is set before the press is delivered, so the control already has it while handling the
  // press.
  if (msg == WM_LBUTTONDOWN && target->IsFocusable()) target->SetFocus();
  target->SSendMessage(msg, wp, lp);
}

LRESULT SHostWnd::DefaultHandling(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  handled = TRUE;
  switch (msg) {
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before
      // comparing.
      switch (wp & 0xFFF0) {
        case SC_MINIMIZE: ::ShowWindow(m_hWnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ::ShowWindow(m_hWnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ::ShowWindow(m_hWnd, SW_RESTORE); return 0;
        case SC_CLOSE: ::DestroyWindow(m_hWnd); return 0;
        default: handled = FALSE; return 0;
      }
    case WM_CLOSE: ::DestroyWindow(m_hWnd); return 0;
    case WM_TIMER:
      // Other timers are left unhandled and go on to DefWindowProcW.
      if (wp == kTimelineTimer) {
        RunTimelineFrame();
        return 0;
      }
      handled = FALSE;
      return 0;
    case WM_INITDIALOG: return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_CHAR:
      if (focus_) {
        SWindow::DispatchGuard g(focus_);
        return focus_->SSendMessage(msg, wp, lp);
      }
      handled = FALSE;
      return 0;
    case WM_PAINT: return 0;
    default:
      if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE) {
        // A leave has no point to test, so it goes straight to the hovered control.
        if (msg == WM_MOUSELEAVE) {
          if (hover_) hover_->SSendMessage(WM_MOUSELEAVE);
          hover_ = nullptr;
        } else {
          OnMouse(msg, wp, lp);
        }
        return 0;
      }
      handled = FALSE;
      return 0;
  }
}

namespace {
// Pop-up native windows of the tree sit on the screen: they follow the host.
void PlaceRealWindows(SWindow* wnd) {
  for (SWindow* c : wnd->Children()) {
    // Goes on into the children in either case, as native windows may sit at any depth.
    if (c->IsClass(SRealWnd::GetClassName())) static_cast<SRealWnd*>(c)->ShowRealWindow();
    PlaceRealWindows(c);
  }
}
}  // namespace

// Order matters here: the tree follows size and move messages first, then ProcessWindowMessage may
// claim the message, then DefaultHandling, and DefWindowProcW takes what is left. WM_CREATE and
// WM_DESTROY have paths of their own.
LRESULT SHostWnd::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT res = 0;
  // A disabled window takes no mouse input (a modal dialog's owner).
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && !::IsWindowEnabled(m_hWnd)) return 0;
  if (msg == WM_CREATE) {
    CRect rc;
    ::GetClientRect(m_hWnd, &rc);
    // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return null.
    if (!BuildTree(rc)) return -1;
    if (ProcessWindowMessage(m_hWnd, msg, wp, lp, res)) return res;
    return 0;
  }
  // Tree size and teardown follow the native window whatever own handlers
  // say; own size handlers see the tree already laid out.
  if (msg == WM_SIZE && root_) {
    CRect rc(0, 0, LOWORD(lp), HIWORD(lp));
    root_->Move(&rc);
  }
  if (msg == WM_MOVE && root_) PlaceRealWindows(root_);
  BOOL own = ProcessWindowMessage(m_hWnd, msg, wp, lp, res);
  if (msg == WM_DESTROY) {
    // Comes before the teardown, so a dialog ends its message loop first.
    OnNativeDestroy();
    if (root_) {
      // The local reference keeps the tree alive while root_ is already null, so paint or mouse
      // calls made during the teardown find no tree.
      SAutoRefPtr<SWindow> root = root_;
      root_ = nullptr;
      root->DestroyWindow();
    }
    if (timelineTimer_) ::KillTimer(m_hWnd, kTimelineTimer);
    timelineTimer_ = false;
    capture_ = focus_ = hover_ = nullptr;
    if (SApplication* app = SApplication::getSingletonPtr()) app->NotifyHostDestroyed(m_hWnd);
    return own ? res : DefWindowProcW(m_hWnd, msg, wp, lp);
  }
  if (own) return res;
  BOOL handled = FALSE;
  res = DefaultHandling(msg, wp, lp, handled);
  return handled ? res : DefWindowProcW(m_hWnd, msg, wp, lp);
}

LRESULT CALLBACK SHostWnd::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  SHostWnd* self = FromCreate<SHostWnd>(hwnd, msg, lp);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT res = self->HandleMessage(msg, wp, lp);
  if (msg == WM_DESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    // Last, because an override may delete the host; the result is already in a local.
    self->OnFinalMessage(hwnd);
  }
  return res;
}

// ---------------------------------------------------------------- dialog

namespace {
// A local static is built on first use, whatever the order of start-up.
std::function<void(SHostDialog*)>& ModalStartHook() {
  static std::function<void(SHostDialog*)> hook;
  return hook;
}
}  // namespace

void SHostDialog::SetModalStartHook(std::function<void(SHostDialog*)> hook) { ModalStartHook() = std::move(hook); }

SHostDialog::SHostDialog(const wchar_t* layout) : SHostWnd(layout) {}

SHostDialog::~SHostDialog() {
  // Deleted from a message its own modal run serves: DoModal must not touch it again.
  if (modal_) {
    // modal_ points to a ModalState on the stack of DoModal, which outlives this object and is how
    // the run learns the code and that the dialog is gone.
    modal_->deleted = true;
    modal_->code = code_;
  }
  if (loop_) loop_->Quit(static_cast<int>(code_));
}

BOOL SHostDialog::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// A window closed without EndDialog ends the loop too, with the IDCANCEL that DoModal set
// beforehand.
void SHostDialog::OnNativeDestroy() {
  if (loop_) loop_->Quit(static_cast<int>(code_));
}

// Returns the code given to EndDialog, or -1 when the run cannot start: no application, already
// running, no window or no message loop.
INT_PTR SHostDialog::DoModal(HWND owner) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || loop_) return -1;
  // The zero size makes Create take width and height from the layout. A window that exists already
  // is used as it is.
  if (!::IsWindow(m_hWnd) && !Create(owner, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return -1;
  RECT beforeInit{};
  GetWindowRect(&beforeInit);
  // This is not a window made by the system's dialog manager, so WM_INITDIALOG is sent by hand.
  SendMessage(WM_INITDIALOG);
  RECT afterInit{};
  GetWindowRect(&afterInit);
  // A dialog that placed itself while initialising keeps its place.
  const bool placedItself = beforeInit.left != afterInit.left || beforeInit.top != afterInit.top ||
                            beforeInit.right != afterInit.right || beforeInit.bottom != afterInit.bottom;
  // The owner is enabled again however the run ends, even when this dialog
  // is gone by then.
  struct OwnerGuard {
    HWND owner = nullptr;
    ~OwnerGuard() {
      if (owner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
    }
  } ownerGuard;
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    // Set only when this run disabled the owner. An owner that was disabled before, perhaps by an
    // outer dialog, stays disabled afterwards.
    ownerGuard.owner = owner;
  }
  if (!placedItself) CenterWindow(owner);
  ShowWindow(SW_SHOWNORMAL);
  SAutoRefPtr<IMsgLoopFactory> factory = app->GetMsgLoopFactory();
  SMessageLoop* loop = nullptr;
  if (!factory || FAILED(factory->CreateMsgLoop(&loop)) || !loop) {
    ShowWindow(SW_HIDE);
    return -1;
  }
  ModalState state;
  modal_ = &state;
  // The answer if the dialog is closed without EndDialog.
  code_ = IDCANCEL;
  loop_ = loop;
  HWND self = m_hWnd;
  // Captures handles by value and not the object, so the test still works after the dialog is
  // deleted. Losing the owner ends the run as well.
  loop->AddQuitCondition([self, owner] { return !::IsWindow(self) || (owner && !::IsWindow(owner)); });
  if (ModalStartHook()) ModalStartHook()(this);
  // The hook may already have closed or deleted the dialog; the loop would then have nothing to
  // wait for.
  if (!state.deleted && ::IsWindow(self)) loop->Run();
  factory->DestroyMsgLoop(loop);
  // The object is gone here, so only locals may be used. ownerGuard enables the owner on the way
  // out.
  if (state.deleted) return state.code;
  modal_ = nullptr;
  loop_ = nullptr;
  // The owner is enabled before the dialog is destroyed; with it still disabled, Windows would
  // activate some other window.
  if (ownerGuard.owner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  ownerGuard.owner = nullptr;
  // loop_ is null by now, so the destroy message does not touch the loop that was just freed.
  if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  return code_;
}

// Inside a modal run this stores the code and lets DoModal destroy the window. Outside one the
// window is merely hidden and the code is dropped.
void SHostDialog::EndDialog(INT_PTR code) {
  if (loop_) {
    code_ = code;
    loop_->Quit(static_cast<int>(code));
  } else if (::IsWindow(m_hWnd)) {
    ::ShowWindow(m_hWnd, SW_HIDE);
  }
}

}  // namespace SOUI
