// The per-user desktop: not yet shared between processes.
#include "win32/detail/desktop.h"

namespace win32::detail {

std::string RuntimeDir() { return std::string(); }
void DesktopPublish(const std::vector<WindowInfo>&) {}
bool DesktopQuery(HWND, WindowInfo*) { return false; }
std::vector<WindowInfo> DesktopForeignWindows() { return {}; }
bool DesktopPost(HWND, UINT, WPARAM, LPARAM) { return false; }
bool DesktopRequest(HWND, DesktopRequestKind, int) { return false; }
RECT ScreenRect() { return RECT{0, 0, 1920, 1080}; }
RECT WorkAreaRect() { return RECT{0, 0, 1920, 1040}; }

}  // namespace win32::detail
