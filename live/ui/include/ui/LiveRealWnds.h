// The native windows of the live window that the real-window handler makes:
// video render windows, the camera preview and the upper layers (their own
// header). Each is a host window built from its own layout and owned by the
// UI thread; the render windows hold nothing yet beyond their layout.
#pragma once

#include "soui/SHostWnd.h"
#include "ui/LiveLayerWnds.h"

class CVideoRenderRealWnd : public SOUI::SHostWnd {
 public:
  CVideoRenderRealWnd() : SHostWnd(L"LAYOUT:XML_STU_VIDEO_RENDER") {}
};

class CTeacherVideoRenderWnd : public SOUI::SHostWnd {
 public:
  CTeacherVideoRenderWnd() : SHostWnd(L"LAYOUT:XML_TEACHER_VIDEO_REDNER") {}
};

class CHighMeterVideoRenderRealWnd : public SOUI::SHostWnd {
 public:
  CHighMeterVideoRenderRealWnd() : SHostWnd(L"LAYOUT:XML_HIGHMETER_VIDEO_REDNER") {}
};

class CVideoPreviewRealWnd : public SOUI::SHostWnd {
 public:
  CVideoPreviewRealWnd() : SHostWnd(L"LAYOUT:XML_VIDEO_PRVIEW_RENDER") {}
};
