// Host commands from the classroom to the live window. The switch posts a
// heap UICmdParams to the window's handle (kUICommandPostMsg) or sends it
// (kUICommandSendMsg); the window frees it after handling. A record that the
// command's parameter points at belongs to the command's final receiver; a
// post that fails, or a record nobody takes, is freed with
// FreeUICommandRecord, so nothing leaks on the way.
#pragma once

#include <cstdint>
#include <string>

#include "rewards/AnimationRecords.h"
#include "win32/message.h"

inline constexpr UINT kUICommandPostMsg = WM_USER + 1;
inline constexpr UINT kUICommandSendMsg = WM_USER + 2;

// The parameter is pointer-sized: a uid, a percentage, a flag or a heap record.
struct UICmdParams {
  std::int32_t command = 0;
  std::intptr_t param = 0;
};

// The prompt record of host commands 52 and 54. kind 1: the box has no close
// button.
struct _ErrorShowData {
  std::wstring promptId;
  std::int32_t kind = 0;
  std::wstring title;
  std::wstring message;
};

// The parameter of UI command 25 from the control layer's screen-share
// button, owned by the UI logic. active 0 stops the share; kind 1 a whole
// screen (its rectangle), 2 a window (its handle).
struct ScreenShareRequest {
  std::int32_t active = 0;
  std::int32_t kind = 0;
  HWND wnd = nullptr;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// Frees the heap record that host command `command` carries in `param`
// (nothing for commands whose parameter is a plain number). Any thread.
void FreeUICommandRecord(std::int32_t command, std::intptr_t param);

// What the switch needs of the live window; the window implements it, tests
// use a recording host. Called on the UI thread.
class ILiveUIHost {
 public:
  virtual ~ILiveUIHost() = default;
  // The window that takes kUICommandPostMsg and kUICommandSendMsg.
  virtual HWND GetHostHwnd() const = 0;
  // Owner of the classroom's pop-up windows: the top layer, else the window.
  virtual HWND GetTopLayerHwnd() const = 0;
};
