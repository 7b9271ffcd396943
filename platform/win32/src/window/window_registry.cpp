// The window table: classes, creating and destroying windows, their texts,
// properties, and finding and enumerating them.
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <random>

#include "../wide_text.h"
#include "win32/detail/desktop.h"
#include "window_state.h"

using namespace win32::wnd;

namespace win32::wnd {

// Folds one character at a time, so the length stays the same and the result follows the C locale.
// Class keys, property names and title comparisons go through here, which makes them ignore case:
// "BUTTON" and "Button" both become "button".
std::wstring Lower(const std::wstring& s) {
  std::wstring out(s);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// Null and "" both come back empty, so callers that must tell them apart, such as FindWindowA,
// test the original pointer.
std::wstring FromNarrow(const char* s) { return s ? win32::detail::Utf8ToWideLocal(s) : std::wstring(); }

// An atom-like class name: MAKEINTRESOURCE values are kept as "#n".
std::wstring ClassKey(LPCWSTR name) {
  // Tested before anything is read through the pointer, since a value below 0x10000 is a number
  // and not an address. For example, 0x8002 becomes "#32770".
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) return L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name));
  return Lower(name);
}

// Created on first use and never freed, so it stays usable for threads and destructors that still
// run at process exit. Callers hold KernelMutex while they use what it returns.
State& S() {
  static auto* state = new State;
  return *state;
}

std::atomic<std::uint64_t> g_windowsChanged{0};

// A window marked dead counts as missing. The returned pointer keeps the Window's memory alive
// after KernelMutex is released, but not the window itself, so code that has let go of the lock
// must look the handle up again.
WindowPtr FindLocked(HWND hwnd) {
  auto& s = S();
  auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == s.windows.end() || it->second->dead) return nullptr;
  return it->second;
}

// Takes KernelMutex itself, and that mutex is not recursive: a caller that already holds it must
// use FindLocked.
WindowPtr Find(HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return FindLocked(hwnd);
}

std::vector<HWND>& SiblingsLocked(const Window& w) {
  if (w.parent) {
    // The reference stays good after p goes away because the table also holds the parent, but only
    // for as long as the caller keeps KernelMutex.
    if (auto p = FindLocked(w.parent)) return p->children;
  }
  return S().topLevel;
}

void EraseFrom(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// Topmost top-level windows stay in front of the others.
void SortTopLevelLocked() {
  auto& s = S();
  // The partition is stable, so both groups keep their own front-to-back order: A, T1, B, T2 with
  // T1 and T2 topmost becomes T1, T2, A, B.
  std::stable_partition(s.topLevel.begin(), s.topLevel.end(), [&](HWND h) {
    auto w = FindLocked(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
  });
}

RECT ScreenRectLocked(const Window& w) {
  RECT r = w.rect;
  HWND p = w.parent;
  // Each rect is relative to its parent, so the left and top of every ancestor are added on the
  // way up. A child at left 10 in a parent at 100, itself inside a window at 200, ends up at 310.
  while (p) {
    auto pw = FindLocked(p);
    if (!pw) break;
    r.left += pw->rect.left;
    r.right += pw->rect.left;
    r.top += pw->rect.top;
    r.bottom += pw->rect.top;
    p = pw->parent;
  }
  return r;
}

// Copies everything out, so the result can be used after KernelMutex is released.
win32::WindowInfo InfoLocked(const Window& w) {
  win32::WindowInfo info;
  info.hwnd = w.hwnd;
  info.className = w.className;
  info.title = w.title;
  info.processId = static_cast<DWORD>(getpid());
  info.threadId = w.threadId;
  info.parent = w.parent;
  info.owner = w.owner;
  info.style = w.style;
  info.exStyle = w.exStyle;
  info.rect = ScreenRectLocked(w);
  bool visible = (w.style & WS_VISIBLE) != 0;
  // A window shows only if all its ancestors do, so a child with WS_VISIBLE inside a hidden parent
  // is reported as not visible.
  for (HWND p = w.parent; visible && p;) {
    auto pw = FindLocked(p);
    if (!pw) break;
    visible = (pw->style & WS_VISIBLE) != 0;
    p = pw->parent;
  }
  info.visible = visible;
  info.iconic = (w.style & WS_MINIMIZE) != 0;
  info.zoomed = (w.style & WS_MAXIMIZE) != 0;
  info.enabled = (w.style & WS_DISABLED) == 0;
  info.alpha = w.alpha;
  return info;
}

std::vector<win32::WindowInfo> TopLevelInfoLocked() {
  std::vector<win32::WindowInfo> out;
  for (HWND h : S().topLevel) {
    auto w = FindLocked(h);
    // Message-only windows sit in the same list as the others and are left out here, so the
    // desktop is not told of them.
    if (w && !w->messageOnly) out.push_back(InfoLocked(*w));
  }
  return out;
}

// Tells the desktop about this process's top-level windows.
void Publish() {
  // Held across snapshot and write so an older snapshot never lands last.
  static auto* order = new std::mutex;
  // This mutex is taken before KernelMutex, which is then taken below. Calling Publish with
  // KernelMutex held would deadlock.
  std::lock_guard<std::mutex> ordered(*order);
  std::vector<win32::WindowInfo> windows;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    windows = TopLevelInfoLocked();
  }
  win32::detail::DesktopPublish(windows);
}

// A window created with WS_CHILD but no parent still counts as top-level, matching the list it was
// put in.
bool IsTopLevel(const Window& w) { return !(w.style & WS_CHILD) || !w.parent; }

LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    // Only the pointer is read under the lock. The procedure runs without it because it may call
    // back into functions that take KernelMutex, and the caller's WindowPtr keeps the record alive
    // even if the procedure destroys the window.
    proc = w->proc;
  }
  return proc ? proc(w->hwnd, msg, wParam, lParam) : DefWindowProcW(w->hwnd, msg, wParam, lParam);
}

// Marks a window and its subtree dead; collects posts that die with them.
void MarkDeadLocked(const WindowPtr& w, Dropped& dropped) {
  auto& s = S();
  // Loops over a copy, since each recursive call erases its child from w->children. Children go
  // first, while this window can still be found; otherwise SiblingsLocked would fall back to the
  // top-level list for them.
  for (HWND c : std::vector<HWND>(w->children)) {
    if (auto cw = FindLocked(c)) MarkDeadLocked(cw, dropped);
  }
  EraseFrom(SiblingsLocked(*w), w->hwnd);
  w->dead = true;
  g_windowsChanged.fetch_add(1, std::memory_order_seq_cst);
  s.windows.erase(reinterpret_cast<std::uintptr_t>(w->hwnd));
  DroppedPosts mine{std::move(w->dropHook), {}};
  if (auto& q = w->queue) {
    // After the count moved: a poster that kept this window either sees the
    // count and looks the window up again, or is waited for here, so that
    // its post is pushed before this purge.
    AwaitPostsInFlight();
    // Without a hook nobody needs the dropped posts, so null is passed and they are not collected.
    PurgePostsLocked(*q, w->hwnd, mine.hook, mine.hook ? &mine.posts : nullptr);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                    q->timers.end());
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      // Only plain messages to this window are dropped, which wakes their senders. Entries that
      // carry a task stay queued for the owner's pump.
      if ((*it)->hwnd == w->hwnd && !(*it)->task) {
        DropSentLocked(*it);
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
    SentChangedLocked(*q);
  }
  if (mine.hook) dropped.push_back(std::move(mine));  // released outside the lock
  // The shared state must not keep naming a dead window. The handles are only cleared; no message
  // is sent from here, as KernelMutex is held.
  if (s.foreground == w->hwnd) s.foreground = nullptr;
  if (s.active == w->hwnd) s.active = nullptr;
  if (s.focus == w->hwnd) s.focus = nullptr;
  if (s.capture == w->hwnd) s.capture = nullptr;
}

// Hooks are callers' code, so this must run after KernelMutex is released, as DestroyWindow does.
// A child's posts are handed over before its parent's, because MarkDeadLocked finishes the
// children first.
void CallDropHooks(const Dropped& dropped) {
  for (const auto& d : dropped)
    for (const MSG& m : d.posts) d.hook(m);
}

}  // namespace win32::wnd

namespace {

HWND NewHandleLocked() {
  auto& s = S();
  if (s.nextHandle == 0) {
    std::random_device rd;
    // Zero means not started yet. The first low part is a random 18-bit number shifted by 12, plus
    // 0x100, so it is never zero: a draw of 5 gives 0x5100, and the next handle gets 0x5104.
    s.nextHandle = ((static_cast<std::uint64_t>(rd()) & 0x3FFFFu) << 12) + 0x100;
  }
  const std::uint64_t low = s.nextHandle;
  s.nextHandle += 4;
  // The process id fills the upper 32 bits and the counter the lower, so handles from different
  // live processes differ. Process 0x4D2 with low part 0x5100 gives 0x4D200005100.
  const std::uint64_t value = (static_cast<std::uint64_t>(getpid()) << 32) | (low & 0xFFFFFFFFu);
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

}  // namespace

namespace win32 {

bool QueryWindow(HWND hwnd, WindowInfo* info) {
  // Another process's window is not in this table, so the desktop is asked, without taking
  // KernelMutex. A null info only asks whether the window exists.
  if (detail::IsForeignHandle(hwnd)) return detail::DesktopQuery(hwnd, info);
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return false;
  if (info) *info = InfoLocked(*w);
  return true;
}

BOOL SetDroppedMessageHook(HWND hwnd, std::function<void(const MSG&)> hook) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  // Refused once destruction has begun. Before that, a new hook replaces the old one, and an empty
  // function turns collecting off.
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->dropHook = std::move(hook);
  return TRUE;
}

}  // namespace win32

// ---- classes ----

static ATOM Register(ClassInfo info) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto& s = S();
  if (!info.proc && info.name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The lowered name is only the key. The record keeps the spelling it was registered with, which
  // is what windows of the class copy and GetClassNameW returns.
  const std::wstring key = Lower(info.name);
  if (s.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  info.atom = s.nextAtom++;
  // Copied out first because info is moved into the table on the next line.
  const ATOM atom = info.atom;
  s.classes.emplace(key, std::move(info));
  return atom;
}

namespace {

std::wstring ClassName(LPCWSTR name) { return name; }
std::wstring ClassName(LPCSTR name) { return FromNarrow(name); }

// The four registration forms differ only in their record's type.
template <class Record>
ATOM RegisterRecord(const Record* cls) {
  if (!cls || !cls->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The overload of ClassName follows the record's character type, so narrow names are converted
  // to wide ones. The last 0 is the atom, which Register fills in.
  return Register({ClassName(cls->lpszClassName), cls->style, cls->lpfnWndProc, cls->hInstance, cls->hCursor,
                   cls->hbrBackground, 0});
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* cls) { return RegisterRecord(cls); }
ATOM RegisterClassExA(const WNDCLASSEXA* cls) { return RegisterRecord(cls); }
ATOM RegisterClassW(const WNDCLASSW* cls) { return RegisterRecord(cls); }
ATOM RegisterClassA(const WNDCLASSA* cls) { return RegisterRecord(cls); }

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (!className) return FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto& s = S();
  const std::wstring key = ClassKey(className);
  // A live window of any thread blocks the removal, including one whose destruction has begun but
  // not finished. The check and the erase share one lock, so no window of the class can appear
  // between them.
  for (auto& [id, w] : s.windows) {
    if (!w->dead && Lower(w->className) == key) {
      SetLastError(1412);  // class still has windows
      return FALSE;
    }
  }
  if (!s.classes.erase(key)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  if (!className) return FALSE;
  return UnregisterClassW(FromNarrow(className).c_str(), instance);
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
  if (!className || !out) return FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto it = S().classes.find(ClassKey(className));
  if (it == S().classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const ClassInfo& c = it->second;
  *out = WNDCLASSEXW{};
  out->cbSize = sizeof(WNDCLASSEXW);
  out->style = c.style;
  out->lpfnWndProc = c.proc;
  out->hInstance = c.instance;
  out->hCursor = c.cursor;
  out->hbrBackground = c.background;
  // Hands back the caller's own pointer rather than the table's string, which would dangle once
  // the class is unregistered.
  out->lpszClassName = className;
  return TRUE;
}

// ---- windows ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (parent == kDesktopWindow) parent = nullptr;  // a top-level window
  // Filled in privately and put in the table only after every check has passed, so an early return
  // leaves nothing to undo.
  auto w = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto& s = S();
    auto cls = s.classes.find(ClassKey(className));
    if (cls == s.classes.end()) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    WindowPtr parentWindow;
    if (parent == HWND_MESSAGE) {
      w->messageOnly = true;
    } else if (parent) {
      parentWindow = FindLocked(parent);
      if (!parentWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    w->hwnd = NewHandleLocked();
    w->className = cls->second.name;
    w->title = title ? title : L"";
    w->threadId = GetCurrentThreadId();
    w->queue = MyQueueLocked();
    w->proc = cls->second.proc;
    w->instance = instance;
    // Held back so that the window stays hidden while its procedure handles creation; ShowWindow
    // makes it visible afterwards. The procedure still sees the requested style in the
    // CREATESTRUCTW.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    if ((style & WS_CHILD) && parentWindow) {
      w->parent = parent;
      // For a child window the menu argument carries its control id.
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parentWindow) {
      // The owner of a top-level window is always a top-level window.
      WindowPtr root = parentWindow;
      // Climbs from whatever window was passed: naming a button inside dialog D makes D the owner.
      while (root->parent)
        if (auto p = FindLocked(root->parent)) root = p; else break;
      w->owner = root->hwnd;
    }
    // Defaults are replaced before the rect is computed, since the marker value would spoil the
    // sums. A default x also resets y, and a default width also sets the height, so both together
    // give {0, 0, 800, 600}. Negative sizes become 0.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = 800;
      height = 600;
    }
    w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->restoreRect = w->rect;
    s.windows.emplace(reinterpret_cast<std::uintptr_t>(w->hwnd), w);
    auto& siblings = w->parent ? parentWindow->children : s.topLevel;
    // New windows start in front of their siblings; for top-level ones the sort then moves them
    // behind any topmost windows.
    siblings.insert(siblings.begin(), w->hwnd);
    if (!w->parent) SortTopLevelLocked();
  }
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = static_cast<int>(w->rect.left);
  cs.y = static_cast<int>(w->rect.top);
  cs.cx = static_cast<int>(w->rect.right - w->rect.left);
  cs.cy = static_cast<int>(w->rect.bottom - w->rect.top);
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const HWND hwnd = w->hwnd;
  // Creation goes on only if WM_NCCREATE returns nonzero and WM_CREATE does not return -1. When
  // the first is refused, the second is not sent.
  if (!CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    // Set after DestroyWindow, whose message handlers could overwrite the last error.
    SetLastError(1400);
    return nullptr;
  }
  // The procedure may have destroyed its own window during creation. The record in w outlives
  // that, so the handle is checked again, here and at the end.
  if (!IsWindow(hwnd)) return nullptr;
  CallProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.cx, cs.cy));
  CallProc(w, WM_MOVE, 0, MAKELPARAM(cs.x, cs.y));
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  if (!w->parent && !w->messageOnly) Publish();
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::wstring cls = FromNarrow(className);
  const std::wstring text = FromNarrow(title);
  // A null title is passed on as null and not as an empty string, so the procedure sees the same
  // difference in lpszName.
  return CreateWindowExW(exStyle, cls.c_str(), title ? text.c_str() : nullptr, style, x, y, width, height, parent,
                         menu, instance, param);
}

// Goes from the top down. The children are read after the window's own WM_DESTROY, so any the
// handler destroyed itself are skipped. They are marked under the same lock, so a later
// DestroyWindow on one returns at once.
static void SendDestroy(const WindowPtr& w) {
  CallProc(w, WM_DESTROY, 0, 0);
  std::vector<WindowPtr> children;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    for (HWND c : w->children)
      if (auto cw = FindLocked(c)) children.push_back(cw);
    for (auto& c : children) c->destroying = true;
  }
  for (auto& c : children) SendDestroy(c);
}

// Goes from the bottom up, the reverse of SendDestroy. For P with children A and B, WM_DESTROY
// reaches P, A, B and WM_NCDESTROY reaches A, B, P.
static void SendNcDestroy(const WindowPtr& w) {
  std::vector<WindowPtr> children;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    for (HWND c : w->children)
      if (auto cw = FindLocked(c)) children.push_back(cw);
  }
  for (auto& c : children) SendNcDestroy(c);
  CallProc(w, WM_NCDESTROY, 0, 0);
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  WindowPtr w;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that destroys its own window again while it is being destroyed gets success and
    // starts no second round.
    if (w->destroying) return TRUE;
    w->destroying = true;
    // Gathered under the lock but destroyed after its release, since DestroyWindow locks and runs
    // procedures. Owned windows of other threads are left out because DestroyWindow would refuse
    // them here.
    for (auto& [id, other] : S().windows)
      if (!other->dead && other->owner == hwnd && other->threadId == w->threadId) owned.push_back(other->hwnd);
  }
  for (HWND o : owned) DestroyWindow(o);
  const bool topLevel = IsTopLevel(*w) && !w->messageOnly;
  SendDestroy(w);
  SendNcDestroy(w);
  Dropped dropped;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    // Until this point the window can still be found, so handlers of both destroy messages can
    // read its text and properties.
    MarkDeadLocked(w, dropped);
  }
  CallDropHooks(dropped);
  if (topLevel) Publish();
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      // CreateWindowExW gives up on zero, so a procedure that passes this message on here lets
      // creation continue.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> lock(KernelMutex());
        WindowPtr w = FindLocked(hwnd);
        if (!w) return FALSE;
        w->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        // Only top-level titles are published. The inner block ends before Publish, which takes
        // KernelMutex itself.
        if (!IsTopLevel(*w)) return TRUE;
      }
      Publish();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer || wParam == 0) return 0;
      std::lock_guard<std::mutex> lock(KernelMutex());
      WindowPtr w = FindLocked(hwnd);
      if (!w) {
        buffer[0] = 0;
        return 0;
      }
      // wParam counts the terminator, so a buffer of 5 turns "Notepad" into "Note" and returns 4.
      // The zero check above keeps wParam - 1 from wrapping around.
      const size_t n = std::min<size_t>(w->title.size(), wParam - 1);
      std::copy(w->title.begin(), w->title.begin() + static_cast<long>(n), buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(KernelMutex());
      WindowPtr w = FindLocked(hwnd);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits are not part of the command, so 0xF022 is handled as SC_MINIMIZE,
      // 0xF020.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        case SC_CLOSE:
          // Sent as a message rather than destroying directly, so the window's own procedure can
          // decide whether to close.
          SendMessageW(hwnd, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    case WM_NCHITTEST:
      return 1;  // client area
    case WM_MOUSEACTIVATE:
      return 1;
    default:
      return 0;
  }
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  // The desktop handle has no entry in the table, so it is answered before any lookup.
  if (hwnd == kDesktopWindow) return TRUE;
  if (win32::detail::IsForeignHandle(hwnd)) return win32::detail::DesktopQuery(hwnd, nullptr);
  return Find(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (hwnd == kDesktopWindow) return TRUE;
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.visible;
}

BOOL IsIconic(HWND hwnd) {
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.iconic;
}

BOOL IsZoomed(HWND hwnd) {
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.zoomed;
}

BOOL IsWindowEnabled(HWND hwnd) {
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.enabled;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  WindowPtr w;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  // True only when the state really changed: disabled and now enabled, or enabled and now
  // disabled. Sent after the lock is released because it runs the window's procedure.
  if (wasDisabled == (enable != FALSE)) SendPlain(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  // Follows parents only, so a grandchild counts, while an owned window and the window itself do
  // not.
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = FindLocked(w->parent);
  }
  return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  win32::WindowInfo info;
  if (!win32::QueryWindow(hwnd, &info)) {
    if (processId) *processId = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = info.processId;
  return info.threadId;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  // The message carries a pointer to the text, which means nothing in another process, so foreign
  // windows are refused.
  if (!IsWindow(hwnd) || win32::detail::IsForeignHandle(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendPlain(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
  if (!buffer || count <= 0) return 0;
  // Emptied first, so the failure return below still leaves a terminated string.
  buffer[0] = 0;
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
    if (!win32::detail::DesktopQuery(hwnd, &info)) return 0;
    const size_t n = std::min<size_t>(info.title.size(), static_cast<size_t>(count - 1));
    std::copy(info.title.begin(), info.title.begin() + static_cast<long>(n), buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  // Windows of this process are asked by message, so their procedure may supply its own text;
  // foreign ones use the title the desktop holds.
  return static_cast<int>(SendPlain(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
    return win32::detail::DesktopQuery(hwnd, &info) ? static_cast<int>(info.title.size()) : 0;
  }
  return static_cast<int>(SendPlain(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
  if (!buffer || count <= 0) return 0;
  win32::WindowInfo info;
  if (!win32::QueryWindow(hwnd, &info)) {
    buffer[0] = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const size_t n = std::min<size_t>(info.className.size(), static_cast<size_t>(count - 1));
  std::copy(info.className.begin(), info.className.begin() + static_cast<long>(n), buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  if (!name) return FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return FALSE;
  // Property names share the class-name keys: "Icon" and "ICON" are one property, and small
  // integers work as names. An existing value is overwritten without being released.
  w->props[ClassKey(name)] = data;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(ClassKey(name));
  // A property stored as null cannot be told from a missing one.
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(ClassKey(name));
  if (it == w->props.end()) return nullptr;
  HANDLE data = it->second;
  w->props.erase(it);
  return data;
}

static std::vector<HWND> AllTopLevel() {
  std::vector<HWND> out;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    for (HWND h : S().topLevel) {
      auto w = FindLocked(h);
      if (w && !w->messageOnly) out.push_back(h);
    }
  }
  // Other processes' windows follow this process's own, and are fetched after KernelMutex is
  // released.
  for (auto& info : win32::detail::DesktopForeignWindows()) out.push_back(info.hwnd);
  return out;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  for (HWND h : AllTopLevel())
    if (!proc(h, lParam)) break;
  return TRUE;
}

// The caller holds KernelMutex, although the name does not say so. Each child is listed right
// before its own subtree: A with child A1, then B, gives A, A1, B.
static void Descendants(HWND hwnd, std::vector<HWND>& out) {
  WindowPtr w = FindLocked(hwnd);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    Descendants(c, out);
  }
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  if (!parent || parent == kDesktopWindow) return EnumWindows(proc, lParam);
  std::vector<HWND> all;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    Descendants(parent, all);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) break;
  return TRUE;
}

// Null accepts any title, while an empty string accepts only windows with an empty one.
static bool TextMatches(LPCWSTR want, const std::wstring& have) { return !want || Lower(want) == Lower(have); }

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR title) {
  std::vector<win32::WindowInfo> candidates;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto& s = S();
    if (parent && parent != kDesktopWindow && parent != HWND_MESSAGE) {
      WindowPtr p = FindLocked(parent);
      if (!p) return nullptr;
      for (HWND c : p->children)
        if (auto w = FindLocked(c)) candidates.push_back(InfoLocked(*w));
    } else {
      for (HWND h : s.topLevel) {
        auto w = FindLocked(h);
        // HWND_MESSAGE picks only message-only windows; the null and desktop parents pick only the
        // others.
        if (w && w->messageOnly == (parent == HWND_MESSAGE)) candidates.push_back(InfoLocked(*w));
      }
    }
  }
  if (!parent || parent == kDesktopWindow) {
    auto foreign = win32::detail::DesktopForeignWindows();
    // Appended last, so a match in this process wins over one elsewhere.
    candidates.insert(candidates.end(), foreign.begin(), foreign.end());
  }
  bool passed = childAfter == nullptr;
  const std::wstring cls = className && reinterpret_cast<std::uintptr_t>(className) >= 0x10000 ? className : L"";
  for (auto& c : candidates) {
    if (!passed) {
      // Skips up to and including childAfter: with A, B, C and childAfter A, testing starts at B.
      // Passing each result back in walks through all matches; a childAfter that is not among the
      // candidates finds nothing.
      passed = c.hwnd == childAfter;
      continue;
    }
    if ((cls.empty() || Lower(cls) == Lower(c.className)) && TextMatches(title, c.title)) return c.hwnd;
  }
  return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) { return FindWindowExW(nullptr, nullptr, className, title); }

HWND FindWindowA(LPCSTR className, LPCSTR title) {
  const std::wstring cls = FromNarrow(className), text = FromNarrow(title);
  // Null stays null so that it keeps matching anything; as an empty string, the title would match
  // only untitled windows.
  return FindWindowW(className ? cls.c_str() : nullptr, title ? text.c_str() : nullptr);
}
