// Small pieces the video windows share: the classroom they read, the RTC
// handler they bind through, and the attribute steps their children take.
// UI thread only.
#pragma once

#include <initializer_list>
#include <cstdint>
#include <memory>
#include <utility>

#include "soui/SControls.h"
#include "soui/SWindow.h"

class CClassRoomModel;
class IRtcHandler;
struct RtcVideoCanvas;

namespace video_wnd {

// Binds a camera to a view (null: unbinds) through the handler, unless the
// handler was last given that very binding for the camera by any window or
// by the command handler: the same one again is skipped (the handler would
// only log that nothing changed). What was handed on is forgotten for a
// failed bind, with the handler, and when the RTC channel is seen down, as
// the engine forgets its remote windows with the channel. True when the
// handler was called. UI thread.
bool BindVideo(const std::shared_ptr<IRtcHandler>& handler, const RtcVideoCanvas& canvas, bool local);
// Forgets every binding handed on when the classroom's RTC channel is not
// joined.
void ForgetBindingsUnlessConnected();

// The control centre's classroom model; null without one.
CClassRoomModel* Model();
// The RTC handler, only while the classroom logic has a manager whose engine
// is created; null otherwise (then no bind is tried and nothing is logged).
std::shared_ptr<IRtcHandler> CreatedRtcHandler();

// Looks each named child up under root into its pointer (null when missing).
void FindChildren(SOUI::SWindow* root, std::initializer_list<std::pair<SOUI::SWindow**, const wchar_t*>> children);

// The overlay children the teacher's and the students' video overlays share,
// named alike in both layouts; looked up once the overlay's layout is made.
class CVideoOverlayWnd : public SOUI::SWindow {
 protected:
  void FindOverlayChildren();

  SOUI::SWindow* m_imgContainer = nullptr;
  SOUI::SWindow* m_noVideo = nullptr;
  SOUI::SWindow* m_infoContainer = nullptr;
  SOUI::SWindow* m_info = nullptr;
  SOUI::SWindow* m_micWave = nullptr;
  SOUI::SWindow* m_name = nullptr;
  SOUI::SWindow* m_infoContainerMin = nullptr;
  SOUI::SWindow* m_micWaveMin = nullptr;
  SOUI::SWindow* m_nameMin = nullptr;
  SOUI::SImageWnd* m_micVolume = nullptr;
  SOUI::SWindow* m_fgBorder = nullptr;
  SOUI::SWindow* m_borderC = nullptr;
  SOUI::SWindow* m_borderR = nullptr;
};

// "pos" as "%d,%d,%d,%d"; nothing for a missing window.
void SetPos(SOUI::SWindow* wnd, const RECT& rc);
void SetPosText(SOUI::SWindow* wnd, const wchar_t* pos);
void Show(SOUI::SWindow* wnd, bool visible);
void SetText(SOUI::SWindow* wnd, const std::wstring& text);
// A layout size ("3dp", "40dp") in pixels at the window's scale.
int Pixels(const SOUI::SWindow* wnd, const wchar_t* size);
// (0, 0, W, (W/4)*3): a 4:3 picture at the top of a W-wide rectangle.
RECT TopPicture(const RECT& rc);
// The full name row: the name text at its own width, or W less 40dp when
// that does not fit.
void FitFullName(SOUI::SWindow* name, int width);
// The compact name row: content-sized, or clipped 40dp before the right edge.
void FitCompactName(SOUI::SWindow* name, int width);

}  // namespace video_wnd
