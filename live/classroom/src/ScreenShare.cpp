/*
 * Turns a share request into one CaptureScreen call; with active 0 the other fields are ignored.
 */
#include "classroom/ScreenShare.h"

#include "GLog.h"
#include "rtc/IRtcHandler.h"

bool CaptureScreenFromRequest(IRtcHandler& rtc, const ScreenShareRequest& request) {
  if (request.active == 0) return rtc.CaptureScreen(false, false, nullptr, nullptr);
  if (request.kind == 2) return rtc.CaptureScreen(true, true, nullptr, request.wnd);
  if (request.kind != 1 || request.right < request.left || request.bottom < request.top) {
    GLog::ErrorLogFmt("CaptureScreenFromRequest: no source to share (kind=%d)", request.kind);
    return false;
  }
  // The request's edges are inclusive, RECT's right and bottom are not: 0 to 1919 becomes 0 to
  // 1920.
  const RECT area{request.left, request.top, request.right + 1, request.bottom + 1};
  return rtc.CaptureScreen(true, false, &area, nullptr);
}
