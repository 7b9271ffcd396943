// Window classes and windows. A window belongs to the thread that created it;
// its procedure runs only on that thread. Handles are unique across the
// processes of a user and are not reused, so a stale handle fails IsWindow.
// There is no frame: the client area is the whole window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using ATOM = WORD;
using COLORREF = DWORD;

// The extended form has two fields that WNDCLASSW lacks, cbSize in front and hIconSm at the end.
// As cbSize shifts all that follows, a pointer to one form cannot stand for the other.
struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
// Same field order as WNDCLASSEXW; only the two text pointers are narrow.
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// Height comes before width and y before x, the reverse of CreateWindowExW's arguments, so filling
// this by position in argument order would swap them.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

ATOM RegisterClassExW(const WNDCLASSEXW* cls);
ATOM RegisterClassExA(const WNDCLASSEXA* cls);
ATOM RegisterClassW(const WNDCLASSW* cls);
ATOM RegisterClassA(const WNDCLASSA* cls);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Passes 0 as the extended style; a window that needs WS_EX_ bits from the start has to call
// CreateWindowExW itself.
#define CreateWindowW(cls, title, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExW(0, cls, title, style, x, y, w, h, parent, menu, inst, param)
#define CreateWindowA(cls, title, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExA(0, cls, title, style, x, y, w, h, parent, menu, inst, param)
// Owner thread only. Owned pop-ups and children go with the window.
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Any thread, any process of the user.
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsChild(HWND parent, HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// A Show request from another process ends in this call: desktop.cpp runs it on the window's own
// thread with the command carried in the datagram, provided the window takes such requests.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// With no frame this has the same size as the window rectangle but starts at 0,0: a window at
// 100,50 to 500,350 has the client rectangle 0,0 to 400,300.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
// Rewrites the point in place, so the caller's client coordinates are lost unless copied first.
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);

HWND SetParent(HWND hwnd, HWND parent);
HWND GetParent(HWND hwnd);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetDesktopWindow();

// LONG is 32 bits while pointers here may be 64, so a pointer kept in the user data must go
// through the LongPtr pair or its upper half is cut off.
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
// These calls take no text, so the narrow names can simply stand for the wide functions.
#define GetWindowLongA GetWindowLongW
#define SetWindowLongA SetWindowLongW
#define GetWindowLongPtrA GetWindowLongPtrW
#define SetWindowLongPtrA SetWindowLongPtrW

// Text of own windows goes through WM_GETTEXT / WM_SETTEXT (a send to the
// owner thread); another process's window text comes from the desktop table.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// The count is in characters, not bytes. wchar_t is wider than a byte, so passing sizeof of the
// buffer would claim more room than there is.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count);
int GetWindowTextLengthW(HWND hwnd);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int count);

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);

// Top-level windows of every process of the user, front to back.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// The callback is a plain function pointer, so a lambda with captures does not fit; state travels
// to it through lParam.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
HWND FindWindowW(LPCWSTR className, LPCWSTR title);
HWND FindWindowA(LPCSTR className, LPCSTR title);
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR title);

// Also reached from other processes: a Foreground request is handed to the window's own thread,
// which makes this call there.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
// Cuts the number to 16 bits and stores it as the pointer's value. The result points at no text
// and must not be read as a string.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// A wide pointer, so it fits LoadCursorW; passing it to LoadCursorA does not compile.
#define IDC_ARROW MAKEINTRESOURCEW(32512)

// Styles.
#define WS_OVERLAPPED 0x00000000u
// This is the sign bit, so a pop-up's style is negative where it is held as LONG, as in
// CREATESTRUCTW or the result of GetWindowLongW. Convert to DWORD before comparing.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// Equals WS_BORDER | WS_DLGFRAME (0x00800000 + 0x00400000), so a nonzero style & WS_CAPTION may
// mean a border alone. Compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
// Comes to 0x00CF0000. WS_VISIBLE is not among the bits, so it has to be added or the window shown
// afterwards.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOACTIVATE 0x08000000u
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define COLOR_WINDOW 5
// Becomes the smallest int, -2147483648, a marker rather than a position; do no arithmetic on it
// before the create call.
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// Same value as SW_SHOWNORMAL, as SW_MAXIMIZE is the same as SW_SHOWMAXIMIZED. A switch with both
// names of a pair as cases does not compile.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
// On an invented foreign window this sets iconic and also visible, since every command but SW_HIDE
// makes such a window visible there.
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
// On an invented foreign window this and SW_SHOWNORMAL clear both iconic and zoomed, while SW_SHOW
// leaves them as they were.
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos.
#define HWND_TOP (reinterpret_cast<HWND>(0))
// These small and negative values are markers for SetWindowPos's insertAfter, not handles of
// windows.
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2)))
// Unlike the markers above, this one is given as the parent when a window is created, for a window
// that only receives messages.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3)))
// The SWP_NO bits switch parts of the call off, so flags of 0 move, size and reorder at once.
// SWP_NOSIZE | SWP_NOMOVE (3) leaves only the order to change.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOSENDCHANGING 0x0400u

// GetWindowLong indexes.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)

// GetWindow / GetAncestor.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// The GA_ and GW_ numbers overlap: 1 is GA_PARENT here and GW_HWNDLAST above. Both functions take
// a UINT, so a mix-up compiles.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define RDW_INVALIDATE 0x0001u
#define RDW_ERASE 0x0004u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define LWA_COLORKEY 0x00000001u
#define LWA_ALPHA 0x00000002u

#define WS_EX_LEFT 0u

namespace win32 {

// What the layer records for a window (tests read it).
struct WindowInfo {
  // AddForeignWindow ignores the value passed in and makes its own. A field added to this struct
  // reaches other processes only if Line and ParseLine in desktop.cpp both handle it, in the same
  // order.
  HWND hwnd = nullptr;
  std::wstring className;
  std::wstring title;
  DWORD processId = 0;
  DWORD threadId = 0;
  // Not written to the desktop table either, so it is null for a window read from another process;
  // the owner does travel.
  HWND parent = nullptr;
  HWND owner = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // screen coordinates
  bool visible = false;
  // Independent of zoomed: an invented window that is maximized and then minimized has both set.
  bool iconic = false;
  bool zoomed = false;
  bool enabled = true;
  // Written to the table as an int, because a stream would print a BYTE as a character.
  BYTE alpha = 255;
};
// Window state of a live window of any process of the user; false when none.
bool QueryWindow(HWND hwnd, WindowInfo* info);

// Test stand-ins for top-level windows of other programs: listed by
// EnumWindows, found by FindWindowW, read by the window queries. processId 0
// gives an invented process. Posts to them are kept; ShowWindow changes their
// state.
HWND AddForeignWindow(const WindowInfo& info);
// Drops the kept posts along with the window, so read them first. The handle does not come back,
// as the counter behind new ones only moves on.
void RemoveForeignWindow(HWND hwnd);
// One entry for each post, in the order sent; show and foreground requests are not recorded.
struct PostRecord {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Gives a copy and clears nothing, so a second call returns the earlier posts again. An unknown
// window and one without posts both give an empty list.
std::vector<PostRecord> ForeignWindowPosts(HWND hwnd);

}  // namespace win32
