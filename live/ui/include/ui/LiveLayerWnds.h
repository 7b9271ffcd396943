// The classroom's layers over the area below the toolbar: layer 0 a
// windowless element of the live window ("liveLayerWnd0"), layers 1 to 4
// native pop-ups owned by it, made by the real-window handler. Each layer
// finds its containers when it is created and turns the host commands the
// live window hands on into commands for them; a container its layout lacks
// is skipped. UI thread only; the container pointers are the layer tree's
// children and live as long as the layer.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SHostWnd.h"
#include "soui/SWindow.h"

// The containers a layer may hold, by what they show.
enum class LayerContainer : int {
  kCourseware,
  kHighMeter,
  kTopVideo,
  kTeacherVideo,
  kStudentVideo,
  kUserList,
  kCentralVideo,
  kLeftButtons,
  kCount,
};

// One layer's containers and its command table.
class CLayerContainers {
 public:
  explicit CLayerContainers(int layer) : m_layer(layer) {}
  // Looks the containers of this layer up under root.
  void Find(SOUI::SWindow* root);
  // The layer's command table; true when the layer knows the command.
  bool Dispatch(std::int32_t command, std::intptr_t param);
  // The layout pass (command 1): each container gets the address of its
  // rectangle below the toolbar from the layout metrics.
  void Relayout();
  ICommandHandler* Get(LayerContainer kind) const { return m_containers[static_cast<int>(kind)]; }
  void Send(LayerContainer kind, std::int32_t command, std::intptr_t param);
  void Clear();

 private:
  int m_layer;
  ICommandHandler* m_containers[static_cast<int>(LayerContainer::kCount)] = {};
};

class CLiveLayerWnd0 : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CLiveLayerWnd0, SOUI::SWindow, L"liveLayerWnd0")
  CLiveLayerWnd0();
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  const CLayerContainers& Containers() const { return m_containers; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _Relayout();
  void _StackNativeWindows();

  CLayerContainers m_containers;
  SOUI::SWindow* m_teacherBkg = nullptr;
  SOUI::SWindow* m_studentBkg = nullptr;
  SOUI::SWindow* m_centralBkg = nullptr;
  SOUI::SWindow* m_noCourseware = nullptr;
};

// Layers 1 to 3: host windows from their layouts.
class CLiveLayerHostWnd : public SOUI::SHostWnd, public virtual ICommandHandler {
 public:
  CLiveLayerHostWnd(const wchar_t* layout, int layer);
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  const CLayerContainers& Containers() const { return m_containers; }

 protected:
  void OnNativeDestroy() override { m_containers.Clear(); }
  CLayerContainers m_containers;
  int m_layer;

 private:
  void _PlaceStudentList();
};

// Where layer 1 puts the student list: below the own video, in its column,
// down to the layer's bottom; empty when there is too little room.
SOUI::CRect StudentListRect();

class CLiveLayerWnd1 : public CLiveLayerHostWnd {
 public:
  CLiveLayerWnd1() : CLiveLayerHostWnd(L"LAYOUT:XML_LIVE_LAYER_1", 1) {}
};

class CLiveLayerWnd2 : public CLiveLayerHostWnd {
 public:
  CLiveLayerWnd2() : CLiveLayerHostWnd(L"LAYOUT:XML_LIVE_LAYER_2", 2) {}
};

class CLiveLayerWnd3 : public CLiveLayerHostWnd {
 public:
  CLiveLayerWnd3() : CLiveLayerHostWnd(L"LAYOUT:XML_LIVE_LAYER_3", 3) {}
};

// The control layer, CLiveLayerWnd4, is in ui/LiveLayerWnd4.h.
