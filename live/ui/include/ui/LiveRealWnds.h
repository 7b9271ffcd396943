// The native windows of the live window that the real-window handler makes:
// video render windows, the camera preview and the upper layers (their own
// header). Each is a host window built from its own layout and owned by the
// UI thread. A render window draws nothing of its own: the RTC engine draws
// the video bound to it; it knows the container that holds it.
#pragma once

#include "soui/SHostWnd.h"
#include "ui/LiveLayerWnd4.h"

class CVideoContainerWnd;
class CTeacherVideoContainerWnd;
class CHighMeterVideoContainerWnd;

// Toolkit events go to the host's event handling; WM_INITDIALOG answers 0;
// the destroy message is left to the toolkit's own teardown.
class CVideoRenderHostWnd : public SOUI::SHostWnd {
 public:
  explicit CVideoRenderHostWnd(const wchar_t* layout) : SHostWnd(layout) {}
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override {
    if (msg == WM_INITDIALOG) {
      res = 0;
      return TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  }
};

class CVideoRenderRealWnd : public CVideoRenderHostWnd {
 public:
  CVideoRenderRealWnd() : CVideoRenderHostWnd(L"LAYOUT:XML_STU_VIDEO_RENDER") {}
  void SetContainer(CVideoContainerWnd* owner) { m_owner = owner; }
  CVideoContainerWnd* GetOwnerContainer() const { return m_owner; }
  void SetIndex(int index) { m_index = index; }
  int GetIndex() const { return m_index; }

 private:
  CVideoContainerWnd* m_owner = nullptr;
  int m_index = -1;
};

class CTeacherVideoRenderWnd : public CVideoRenderHostWnd {
 public:
  CTeacherVideoRenderWnd() : CVideoRenderHostWnd(L"LAYOUT:XML_TEACHER_VIDEO_REDNER") {}
  void SetContainer(CTeacherVideoContainerWnd* owner) { m_owner = owner; }
  CTeacherVideoContainerWnd* GetOwnerContainer() const { return m_owner; }

 private:
  CTeacherVideoContainerWnd* m_owner = nullptr;
};

class CHighMeterVideoRenderRealWnd : public CVideoRenderHostWnd {
 public:
  CHighMeterVideoRenderRealWnd() : CVideoRenderHostWnd(L"LAYOUT:XML_HIGHMETER_VIDEO_REDNER") {}
  void SetContainer(CHighMeterVideoContainerWnd* owner) { m_owner = owner; }
  CHighMeterVideoContainerWnd* GetOwnerContainer() const { return m_owner; }

 private:
  CHighMeterVideoContainerWnd* m_owner = nullptr;
};

class CVideoPreviewRealWnd : public CVideoRenderHostWnd {
 public:
  CVideoPreviewRealWnd() : CVideoRenderHostWnd(L"LAYOUT:XML_VIDEO_PRVIEW_RENDER") {}
};
