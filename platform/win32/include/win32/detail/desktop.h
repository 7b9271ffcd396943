// Internals between the in-process window table and the per-user desktop that
// lets processes find and post to each other's top-level windows. Not for
// system code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/window.h"

namespace win32::detail {

// The process that owns a window handle (its high bits), 0 for the desktop.
DWORD HandleProcess(HWND hwnd);
bool IsForeignHandle(HWND hwnd);

// The per-user runtime folder (KORVEL_RUNTIME_DIR, else XDG_RUNTIME_DIR/korvel,
// else /tmp/korvel-<uid>), created with mode 0700; empty (and an error line)
// when it is not this user's own folder or is a link. With KORVEL_PRIVATE_DESKTOP set (test runs), a process without
// KORVEL_RUNTIME_DIR / KORVEL_USER_DIR gets folders of its own, removed at
// exit, which the processes it starts share.
std::string RuntimeDir();
bool PrivateDesktop();
// A new private folder under /tmp, removed at exit.
std::string PrivateFolder(const char* kind);

// Called (without KernelMutex) whenever this process's top-level windows
// change, with all of them.
void DesktopPublish(const std::vector<WindowInfo>& windows);
// Another process's top-level window, by handle; false when it is gone.
bool DesktopQuery(HWND hwnd, WindowInfo* info);
// Top-level windows of the other live processes.
std::vector<WindowInfo> DesktopForeignWindows();
// Carries a post (plain numbers) to the owner process; false when the window
// or its process is gone.
bool DesktopPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Whether a message's parameters are read as pointers (it never crosses).
bool CarriesPointer(UINT msg);
// Queues a post that came from another process, when the window takes that
// number from other processes; false when it was refused.
bool PostFromOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Whether another process may restore or raise this window (a published
// top-level window of this process).
bool TakesRequestsFromOtherProcesses(HWND hwnd);
enum class DesktopRequestKind { Show = 1, Foreground = 2 };
bool DesktopRequest(HWND hwnd, DesktopRequestKind kind, int arg);

// What one datagram between processes carries; anything else is ignored.
struct DesktopDatagram {
  std::uint32_t kind;  // 0 post, else DesktopRequestKind
  std::uint32_t msg;
  std::uint64_t hwnd;
  std::uint64_t wParam;
  std::int64_t lParam;
  std::int32_t arg;
  std::uint32_t pad;
};
// A process's table of top-level windows as its file holds it, one line a
// window; lines that do not parse, or name a window of another process, are
// left out.
std::string WindowTableText(const std::vector<WindowInfo>& windows);
std::vector<WindowInfo> ParseWindowTable(const std::string& text, DWORD pid);
// The socket a process receives its datagrams on.
std::string DesktopSocketPath(DWORD pid);
// Acts on bytes that arrived from another process: a well-formed datagram
// for a window of this process, if that window takes it.
void DesktopReceive(const void* bytes, std::size_t size);
// Posts from other processes a queue takes while it holds this many not read.
inline constexpr std::size_t kForeignPostBacklog = 10000;

// The user's data folder (KORVEL_USER_DIR, else XDG_CONFIG_HOME/korvel, else
// ~/.config/korvel): registry and system parameters. Created with mode 0700
// and used only when it is this user's own folder, not a link; otherwise (or
// with no home folder) an error line and a private folder for this run only,
// removed at exit; empty when even that cannot be made.
std::string UserDataDir();
// $HOME, else the home folder of the user's account; empty when neither.
std::string HomeFolder();

// The screen and its work area, for the desktop window and maximising.
RECT ScreenRect();
RECT WorkAreaRect();

// Runs fn on the thread that owns hwnd, from its message pump (served like a
// sent message); false when hwnd is not a live window of this process.
bool RunOnWindowThread(HWND hwnd, std::function<void()> fn);

}  // namespace win32::detail
