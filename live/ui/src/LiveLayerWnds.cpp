/*
 * Passes numbered commands from a live layer to the video, courseware, list and button containers
 * inside it, and places those containers in the layout pass. Constant tables indexed by the layer
 * number say which containers a layer looks for, which steps a command turns into and which
 * rectangle a container gets. CLayerContainers fills its handler pointers once the layer's window
 * tree exists and drops them on Clear; a null pointer is skipped when a command is sent. The
 * window classes keep command 1 for the layout pass, which reads CLiveLayoutMetrics, so the
 * metrics have to be updated before it arrives.
 */
#include "ui/LiveLayerWnds.h"

#include <vector>

#include "classroom/UICommand.h"
#include "ui/CommandChildren.h"
#include "ui/CoursewareContainerWnd.h"
#include "ui/HighMeterVideoContainerWnd.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/TeacherVideoContainerWnd.h"
#include "ui/TopVideoContainerWnd.h"
#include "ui/VideoContainerWnd.h"

namespace {

using K = LayerContainer;

// Both strings go to FindCommandChild, which gets the window's name and its class separately
// because they can differ, as they do for the high meter container.
struct ContainerName {
  K kind;
  const wchar_t* name;
  const wchar_t* cls;
};

// Find indexes this table by the enum's numeric value and does not compare kind, so the rows must
// stand in the order of LayerContainer, without gaps. A row out of place would store one
// container's handler under another's kind, and commands would go to the wrong window.
const ContainerName kContainerNames[] = {
    {K::kCourseware, L"coursewareContainer", L"coursewareContainer"},
    {K::kHighMeter, L"highmeterContainer", L"highmeterVideoContainer"},
    {K::kTopVideo, L"topVideoContainer", L"topVideoContainer"},
    {K::kTeacherVideo, L"teacherVideoContainer", L"teacherVideoContainer"},
    {K::kStudentVideo, L"studentVideoContainer", L"studentVideoContainer"},
    {K::kUserList, L"userListContainer", L"userListContainer"},
    {K::kCentralVideo, L"centralVideoContainer", L"centralVideoContainer"},
    {K::kLeftButtons, L"leftButtonsContainer", L"leftButtonsContainer"},
};

// Which containers each layer looks for.
const std::vector<K> kLayerKinds[] = {
    {K::kCourseware, K::kHighMeter, K::kTopVideo, K::kTeacherVideo, K::kStudentVideo},
    {K::kTopVideo, K::kUserList, K::kTeacherVideo, K::kStudentVideo},
    {K::kHighMeter},
    {K::kTopVideo, K::kTeacherVideo, K::kCentralVideo},
    {K::kTopVideo, K::kTeacherVideo, K::kStudentVideo, K::kCentralVideo, K::kHighMeter, K::kLeftButtons},
};

// Negative, so it cannot be confused with a command number in the tables, which are zero or above.
constexpr std::int32_t kSame = -1;  // the layer's own command and parameter

// A step with a command of its own goes out with parameter 0. What came with the layer's command
// therefore reaches a container only through kSame.
struct Step {
  K kind;
  std::int32_t command;  // kSame: the command the layer got, with its parameter
};

// Steps run in the order listed, and one container may appear several times. Dispatch stops at the
// first route that contains the command, so a number repeated in a later route of the same layer
// would have no effect there.
struct Route {
  std::vector<std::int32_t> commands;
  std::vector<Step> steps;
};

// Indexed by the layer number; a command without a route in its layer is ignored. On layer 0, for
// example, 16 sends 14 and then 16 to the teacher's container, both with parameter 0, while 83
// goes to it as 83 with the caller's parameter. Command 33 there first sends 2, 14, 17, 22 and 29
// to five containers and only then 4, 16 and 19 to three of them, so moving its steps changes the
// result.
const std::vector<Route> kRoutes[] = {
    // layer 0
    {
        {{0}, {{K::kTeacherVideo, 14}, {K::kTopVideo, 2}, {K::kHighMeter, 22}, {K::kCourseware, 29}}},
        {{5, 6}, {{K::kTopVideo, 2}}},
        {{16}, {{K::kTeacherVideo, 14}, {K::kTeacherVideo, 16}}},
        {{19}, {{K::kStudentVideo, 17}, {K::kStudentVideo, 19}}},
        {{26}, {{K::kHighMeter, 22}, {K::kHighMeter, 24}}},
        {{31}, {{K::kCourseware, 31}}},
        {{33},
         {{K::kTopVideo, 2},
          {K::kTeacherVideo, 14},
          {K::kStudentVideo, 17},
          {K::kHighMeter, 22},
          {K::kCourseware, 29},
          {K::kTopVideo, 4},
          {K::kTeacherVideo, 16},
          {K::kStudentVideo, 19}}},
        {{34}, {{K::kTopVideo, 2}, {K::kStudentVideo, 17}, {K::kTeacherVideo, 14}, {K::kHighMeter, 22}}},
        {{56}, {{K::kCourseware, 29}}},
        {{83, 84, 85, 86}, {{K::kTeacherVideo, kSame}}},
    },
    // layer 1
    {
        {{0, 34}, {{K::kTopVideo, 2}, {K::kUserList, 27}, {K::kTeacherVideo, 14}, {K::kStudentVideo, 17}}},
        {{5, 6}, {{K::kTopVideo, 2}}},
        {{33},
         {{K::kTopVideo, 2},
          {K::kUserList, 27},
          {K::kTeacherVideo, 14},
          {K::kStudentVideo, 17},
          {K::kTopVideo, 4},
          {K::kTeacherVideo, 16},
          {K::kStudentVideo, 19}}},
        {{83, 84, 85, 86}, {{K::kTeacherVideo, kSame}}},
        {{94, 95, 98}, {{K::kUserList, kSame}}},
    },
    // layer 2
    {
        {{0, 26}, {{K::kHighMeter, 22}}},
    },
    // layer 3
    {
        {{0}, {{K::kTeacherVideo, 14}, {K::kCentralVideo, 10}, {K::kTopVideo, 2}}},
        {{5, 6}, {{K::kTopVideo, 2}}},
        {{13}, {{K::kCentralVideo, 13}}},
        {{26}, {{K::kCentralVideo, 10}}},
        {{33}, {{K::kTopVideo, 2}, {K::kCentralVideo, 10}, {K::kTeacherVideo, 16}, {K::kTopVideo, 4}}},
        {{34}, {{K::kTopVideo, 2}, {K::kCentralVideo, 10}, {K::kTeacherVideo, 14}}},
    },
    // layer 4: its video overlays and the left buttons (the teacher's
    // commands reach the central teacher overlay of the top container too,
    // the students' its slots)
    {
        {{0},
         {{K::kTopVideo, 2},
          {K::kTeacherVideo, 14},
          {K::kTopVideo, 14},
          {K::kStudentVideo, 17},
          {K::kLeftButtons, 32},
          {K::kCentralVideo, 10}}},
        {{5, 6}, {{K::kTopVideo, 2}, {K::kLeftButtons, 32}}},
        {{13}, {{K::kCentralVideo, 13}}},
        {{83, 84, 85, 86}, {{K::kTeacherVideo, kSame}, {K::kTopVideo, kSame}}},
        {{16}, {{K::kTeacherVideo, 14}, {K::kTopVideo, 14}, {K::kTeacherVideo, 16}, {K::kTopVideo, 16}}},
        {{17, 88, 89, 90, 91, 92, 98}, {{K::kStudentVideo, kSame}, {K::kTopVideo, kSame}}},
        {{19}, {{K::kStudentVideo, 17}, {K::kStudentVideo, 19}, {K::kTopVideo, 19}}},
        {{26}, {{K::kHighMeter, 22}, {K::kLeftButtons, 32}}},
        {{33},
         {{K::kTopVideo, 2},
          {K::kTeacherVideo, 14},
          {K::kTopVideo, 14},
          {K::kStudentVideo, 17},
          {K::kCentralVideo, 10},
          {K::kHighMeter, 22},
          {K::kTeacherVideo, 16},
          {K::kTopVideo, 16},
          {K::kStudentVideo, 19},
          {K::kTopVideo, 4}}},
        {{34},
         {{K::kTopVideo, 2},
          {K::kStudentVideo, 17},
          {K::kTeacherVideo, 14},
          {K::kTopVideo, 14},
          {K::kLeftButtons, 32}}},
        {{35}, {{K::kTopVideo, 35}}},
    },
};

// The layout pass: each container gets its rectangle below the toolbar.
enum class Area { kCourseware, kTeacherVideo, kHighMeterVideo };

// Holds the name of an area instead of a rectangle, so the table can stay constant while the
// rectangles follow the window's size and scale.
struct RelayoutStep {
  K kind;
  std::int32_t command;
  Area area;
};

// Indexed by the layer number, like kRoutes. A container without an entry gets no rectangle from
// this pass: the user list of layer 1 is placed by _PlaceStudentList, and on layer 3 only the
// central container is sized. Containers that share the courseware area lie over each other, as
// the courseware, high meter and top video containers do on layer 0.
const std::vector<RelayoutStep> kRelayout[] = {
    {{K::kTeacherVideo, 15, Area::kTeacherVideo},
     {K::kStudentVideo, 18, Area::kHighMeterVideo},
     {K::kCourseware, 30, Area::kCourseware},
     {K::kHighMeter, 23, Area::kCourseware},
     {K::kTopVideo, 3, Area::kCourseware}},
    {{K::kTeacherVideo, 15, Area::kTeacherVideo},
     {K::kStudentVideo, 18, Area::kHighMeterVideo},
     {K::kTopVideo, 3, Area::kCourseware}},
    {{K::kHighMeter, 23, Area::kCourseware}},
    {{K::kCentralVideo, 11, Area::kCourseware}},
    {{K::kTeacherVideo, 15, Area::kTeacherVideo},
     {K::kStudentVideo, 18, Area::kHighMeterVideo},
     {K::kTopVideo, 3, Area::kCourseware},
     {K::kHighMeter, 23, Area::kCourseware},
     {K::kCentralVideo, 11, Area::kCourseware}},
};

// Asks for rectangles measured from the toolbar's lower edge, hence true. With false they would be
// measured from the top of the host window and sit one toolbar height too low inside a layer.
SOUI::CRect AreaRect(Area area) {
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  switch (area) {
    case Area::kTeacherVideo:
      return m.GetTeacherVideoRect(true);
    case Area::kHighMeterVideo:
      return m.GetHighMeterVideoRect(true);
    case Area::kCourseware:
    default:
      return m.GetCoursewareRect(true);
  }
}

}  // namespace

// The parameter is the address of rc, which lives for one turn of the loop. A container has to use
// or copy the rectangle before its OnCommand returns and must not keep the pointer.
void CLayerContainers::Relayout() {
  for (const RelayoutStep& step : kRelayout[m_layer]) {
    RECT rc = AreaRect(step.area);
    Send(step.kind, step.command, reinterpret_cast<std::intptr_t>(&rc));
  }
}

// The windows below root must already exist. Clearing first leaves null for the kinds this layer
// does not look for and removes pointers from an earlier call.
void CLayerContainers::Find(SOUI::SWindow* root) {
  Clear();
  for (K kind : kLayerKinds[m_layer]) {
    const ContainerName& entry = kContainerNames[static_cast<int>(kind)];
    m_containers[static_cast<int>(kind)] = FindCommandChild(root, entry.name, entry.cls);
  }
}

void CLayerContainers::Clear() {
  for (ICommandHandler*& c : m_containers) c = nullptr;
}

// A kind without a handler is passed over silently, so the tables may name a container that the
// layout does not have.
void CLayerContainers::Send(LayerContainer kind, std::int32_t command, std::intptr_t param) {
  if (ICommandHandler* c = m_containers[static_cast<int>(kind)]) c->OnCommand(command, param);
}

// True means that a route matched, not that a container received anything: it is also returned
// when the containers of the matching route are all null.
bool CLayerContainers::Dispatch(std::int32_t command, std::intptr_t param) {
  for (const Route& route : kRoutes[m_layer]) {
    bool match = false;
    for (std::int32_t c : route.commands) match = match || c == command;
    if (!match) continue;
    for (const Step& step : route.steps) {
      if (step.command == kSame) {
        Send(step.kind, command, param);
      } else {
        Send(step.kind, step.command, 0);
      }
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- layer 0

CLiveLayerWnd0::CLiveLayerWnd0() : m_containers(0) {}

// The order matters. The children must be created before they can be looked up by name, and the
// stacking needs the containers that Find has stored.
int CLiveLayerWnd0::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_LIVE_LAYER_0\" />");
  m_containers.Find(this);
  m_teacherBkg = FindChildByName(L"teaVideoBkgWnd");
  m_studentBkg = FindChildByName(L"stuVideoBkgWnd");
  m_centralBkg = FindChildByName(L"centralBkgWnd");
  m_noCourseware = FindChildByName(L"wnd_no_courseware");
  _StackNativeWindows();
  return SWindow::OnCreate(param);
}

// The pointers go first, so a command that arrives while the base class handles the destruction
// finds null and is skipped instead of reaching a destroyed child.
void CLiveLayerWnd0::OnDestroy() {
  m_containers.Clear();
  m_teacherBkg = m_studentBkg = m_centralBkg = m_noCourseware = nullptr;
  SWindow::OnDestroy();
}

// Commands 1 and 35 have no route on layer 0 and are handled here. The result is 0 even when
// Dispatch finds no route.
int CLiveLayerWnd0::OnCommand(std::int32_t command, std::intptr_t param) {
  if (command == 1) {
    _Relayout();
  } else if (command == 35) {
    _StackNativeWindows();
  } else {
    m_containers.Dispatch(command, param);
  }
  return 0;
}

// After the containers come four plain windows, which are placed through their pos attribute
// instead of a command. The backgrounds take the boxes including their insets; the window shown
// without courseware takes the inner rectangle, the same one the courseware container gets.
void CLiveLayerWnd0::_Relayout() {
  m_containers.Relayout();
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  const struct {
    SOUI::SWindow* wnd;
    SOUI::CRect rc;
  } plain[] = {
      {m_centralBkg, m.GetCoursewareBoxRect(true)},
      {m_teacherBkg, m.GetTeacherBoxRect(true)},
      {m_studentBkg, m.GetHighMeterBoxRect(true)},
      {m_noCourseware, m.GetCoursewareRect(true)},
  };
  bool moved = false;
  for (const auto& p : plain) {
    if (p.wnd == nullptr) continue;
    p.wnd->SetAttribute(L"pos", FormatPos(p.rc), FALSE);
    moved = true;
  }
  // One update after the loop applies all the new positions together; it is left out when none of
  // the four windows was found.
  if (moved) UpdateChildrenPosition();
}

// From the top of the z-order down: the students' videos, the own video,
// the teacher's, the document camera's and the courseware page at the
// bottom, each directly below the one before.
void CLiveLayerWnd0::_StackNativeWindows() {
  // Carries the handle that the next window goes below. A container that is null or of another
  // class leaves it unchanged, so the chain closes over the gap: without a teacher's container,
  // the document camera goes directly below the own video.
  HWND after = nullptr;
  if (auto* top = dynamic_cast<CTopVideoContainerWnd*>(m_containers.Get(K::kTopVideo))) {
    after = top->StackRenderWindows(after);
  }
  if (auto* self = dynamic_cast<CVideoContainerWnd*>(m_containers.Get(K::kStudentVideo))) {
    after = self->StackRenderWindow(after);
  }
  if (auto* teacher = dynamic_cast<CTeacherVideoContainerWnd*>(m_containers.Get(K::kTeacherVideo))) {
    after = teacher->StackRenderWindow(after);
  }
  if (auto* highMeter = dynamic_cast<CHighMeterVideoContainerWnd*>(m_containers.Get(K::kHighMeter))) {
    after = highMeter->StackRenderWindow(after);
  }
  if (auto* courseware = dynamic_cast<CCoursewareContainerWnd*>(m_containers.Get(K::kCourseware))) {
    after = courseware->SetZOrderAfter(after);
  }
}

// ---------------------------------------------------------------- layers 1 to 3

CLiveLayerHostWnd::CLiveLayerHostWnd(const wchar_t* layout, int layer)
    : SHostWnd(layout), m_containers(layer), m_layer(layer) {}

// The containers are looked up at WM_INITDIALOG, and the base class does not get this message.
// Layer 1 then runs its route for command 0 at once, which sends 2, 27, 14 and 17 to its
// containers.
BOOL CLiveLayerHostWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    m_containers.Find(GetRoot());
    if (m_layer == 1) m_containers.Dispatch(0, 0);
    res = 0;
    return TRUE;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// The layout pass has no entry for the user list, so layer 1 places it separately, after the
// containers.
int CLiveLayerHostWnd::OnCommand(std::int32_t command, std::intptr_t param) {
  if (command == 1) {
    m_containers.Relayout();
    if (m_layer == 1) _PlaceStudentList();
    return 0;
  }
  m_containers.Dispatch(command, param);
  return 0;
}

// Works in coordinates that start below the toolbar, which is why the toolbar's height is taken
// off the host's. At scale 100, with a host 800 high, a toolbar of 50 and a box ending at 600, the
// list runs from 618 to 738. With the box ending at 660 only 60 pixels remain between 678 and 738,
// less than the 72 required, and the result is empty.
SOUI::CRect StudentListRect() {
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  const int scale = m.GetScale();
  const SOUI::CRect video = m.GetHighMeterVideoRect(true);
  const SOUI::CRect box = m.GetHighMeterBoxRect(true);
  const SOUI::CRect host = m.GetHostRect();
  const int layerBottom = host.Height() - m.GetToolbarHeight(scale);
  const int top = box.bottom + SOUI::SLayoutSize(18, SOUI::SLayoutSize::dp).toPixelSize(scale);
  const int bottom = layerBottom - SOUI::SLayoutSize(12, SOUI::SLayoutSize::dp).toPixelSize(scale);
  // Without room for its heading and a row below the own video: nothing,
  // rather than a list over it.
  const int least = SOUI::SLayoutSize(72, SOUI::SLayoutSize::dp).toPixelSize(scale);
  if (video.IsRectEmpty() || bottom - top < least) return SOUI::CRect(video.left, top, video.left, top);
  return SOUI::CRect(video.left, top, video.right, bottom);
}

// The list follows the own video's column and fills what is below it, so it
// never lies over a video on a smaller screen.
void CLiveLayerHostWnd::_PlaceStudentList() {
  // The handler is cast across to its window class; a null handler, or one that is not a window,
  // ends the method.
  auto* list = dynamic_cast<SOUI::SWindow*>(m_containers.Get(K::kUserList));
  if (list == nullptr) return;
  const SOUI::CRect rc = StudentListRect();
  list->SetAttribute(L"pos", FormatPos(rc), FALSE);
  // The empty rectangle from StudentListRect means no room, so it hides the list; a later pass
  // with enough room shows it again.
  list->SetVisible(!rc.IsRectEmpty(), FALSE);
  GetRoot()->UpdateChildrenPosition();
}
