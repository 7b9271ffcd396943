// Answers a window of another process the way a click on screen would: the
// window's own layout (from the resource library in the tree) is laid out
// here at the window's size and scale, and a left-button press and release
// are posted at the named button's centre. The window must take those two
// messages from other processes (the live window and its message boxes do).
#pragma once

#include <sys/types.h>

#include <string>

namespace e2e {

enum class ClickResult { Clicked = 0, NoWindow = 1, NoButton = 2, Refused = 3 };

// The first shown top-level window of pid built from layout (found by the
// layout's title), clicked at the button; what happened.
ClickResult ClickLayoutButton(pid_t pid, const std::wstring& layout, const std::wstring& button);

// The same, retried until it clicked or the limit passed (a hang limit).
ClickResult ClickLayoutButtonWithin(pid_t pid, const std::wstring& layout, const std::wstring& button, int limitMs);

const char* Describe(ClickResult result);

}  // namespace e2e
