// Pictures of windows: a window and everything inside it drawn to a PNG file
// by the pixel renderer (cairo and pango), the way a screen would show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soui/SDef.h"

namespace SOUI {

// Draws hwnd with its child windows into a PNG file of its client size and
// returns true when the file was written. hwnd is a host window of the
// toolkit or any native window of this process; host windows are drawn as
// their trees draw (nothing where the tree holds nothing, so owned pop-ups
// such as translucent layers show what lies below), other native windows as
// a placeholder with their name, a video view as the colour of the uid it
// shows with the uid as text, and a page's view as its engine last cast it. Owner thread of hwnd only (the trees are read in place). A failure
// (no such window, another thread's window, an empty window, a file that
// cannot be written) is logged with its reason and returns false.
bool SaveWindowPicture(HWND hwnd, const std::string& pngPath);
// The same with other top-level windows of this thread drawn over it where
// they lie on the screen (a prompt box that no window owns), in that order,
// each with its own owned pop-ups; hidden ones are left out.
bool SaveWindowPicture(HWND hwnd, const std::string& pngPath, const std::vector<HWND>& over);

// The colour a video view showing uid is drawn in (opaque), so a test can
// check a picture's pixels for who is on screen. Distinct for nearby uids.
COLORREF UidPictureColour(std::uint32_t uid);

}  // namespace SOUI
