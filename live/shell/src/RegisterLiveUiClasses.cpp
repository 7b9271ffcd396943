/*
 * Tells the toolkit which C++ class to create for each custom skin and element name found in the
 * layouts. The templates take the name from the class itself, through its SOUI_CLASS_NAME, so
 * registering needs no table of strings. LiveMain calls this once, after creating the application
 * and before any resources are loaded or the live window is made. A layout naming a class that is
 * not registered by then would not get that class's object.
 */
#include "shell/RegisterLiveUiClasses.h"

#include "browser/OsrCefWnd.h"
#include "browser/SWebLoadingWnd.h"
#include "browser/TabContainers.h"
#include "shell/SComboBoxEx1.h"
#include "shell/SListBoxEx1.h"
#include "shell/SMainCaption.h"
#include "shell/SSkinRingProgress.h"
#include "ui/CentralVideoContainerWnd.h"
#include "soui/SApng.h"
#include "ui/ClassTimerWnd.h"
#include "ui/CoursewareContainerWnd.h"
#include "ui/HighMeterVideoContainerWnd.h"
#include "ui/LiveLayerWnds.h"
#include "ui/TeacherVideoContainerWnd.h"
#include "ui/TopVideoContainerWnd.h"
#include "ui/VideoContainerWnd.h"
#include "ui/VideoRecorderWnd.h"
#include "ui/LiveEnteringClassRoom.h"
#include "ui/LivePassivePanels.h"
#include "ui/RingProgress.h"
#include "ui/LiveDevicesDlg.h"
#include "rewards/AnimationWnds.h"
#include "rewards/ApngAniPlayer.h"
#include "ui/LeftButtonsContainerWnd.h"
#include "ui/UserListContainerWnd.h"

// One call per class, in the order the layouts were written against; the
// classes of the later windows are added in place as they come. Host-window
// classes (the page window, render windows, upper layers) are left out: they
// have no XML name of their own, so a call for them could only ever claim
// the host window's name; the real-window handler makes them.
BOOL RegisterLiveUiClasses(SOUI::SApplication* app) {
  BOOL result = FALSE;
  // Skins come first and go into their own registry, separate from the window classes below.
  result = app->RegisterSkinClass<SOUI::SSkinGif>();
  result = app->RegisterSkinClass<SOUI::SSkinAPNG>();
  // Known to the layouts as "ringProgress", the name in its class declaration.
  result = app->RegisterSkinClass<SOUI::SSkinRingProgress>();
  result = app->RegisterWindowClass<SOUI::SListBoxEx1>();
  result = app->RegisterWindowClass<SOUI::SComboBoxEx1>();
  result = app->RegisterWindowClass<SOUI::SImageMaskWnd>();
  result = app->RegisterWindowClass<SOUI::SGifPlayer>();
  result = app->RegisterWindowClass<Korvel::OsrCefWnd>();
  result = app->RegisterWindowClass<Korvel::SWebLoadingWnd>();
  result = app->RegisterWindowClass<Korvel::STabPageContainerWnd>();
  result = app->RegisterWindowClass<Korvel::STabButtonContainerWnd>();
  // Answers to "mainCaption". A new class needs such a name of its own before it is added here,
  // since otherwise it would register under its base class's name.
  result = app->RegisterWindowClass<SMainCaption>();
  result = app->RegisterWindowClass<CTeacherVideoContainerWnd>();
  result = app->RegisterWindowClass<CLiveLayerWnd0>();
  result = app->RegisterWindowClass<CClassTimerWnd>();
  result = app->RegisterWindowClass<CVideoRecorderWnd>();
  result = app->RegisterWindowClass<CLiveEnteringClassRoom>();
  result = app->RegisterWindowClass<CRingProgress>();
  result = app->RegisterWindowClass<CSharingScreenContainerWnd>();
  result = app->RegisterWindowClass<CStartClassContainerWnd>();
  result = app->RegisterWindowClass<CCentralVideoContainerWnd>();
  result = app->RegisterWindowClass<CCoursewareContainerWnd>();
  result = app->RegisterWindowClass<CTopVideoContainerWnd>();
  result = app->RegisterWindowClass<CVideoContainerWnd>();
  result = app->RegisterWindowClass<CVideoOccupyWnd>();
  result = app->RegisterWindowClass<CVideoControllerWnd>();
  result = app->RegisterWindowClass<CTeacherVideoOccupyWnd>();
  result = app->RegisterWindowClass<CTeacherVideoControllerWnd>();
  result = app->RegisterWindowClass<CHighMeterVideoContainerWnd>();
  result = app->RegisterWindowClass<CHighMeterVideoControllerWnd>();
  result = app->RegisterWindowClass<CToastContainerWnd>();
  result = app->RegisterWindowClass<CApngAniPlayer>();
  result = app->RegisterWindowClass<CPlayAnimationWnd>();
  result = app->RegisterWindowClass<CPlayTipAnimationWnd>();
  result = app->RegisterWindowClass<CLeftButtonsContainerWnd>();
  result = app->RegisterWindowClass<CUserListContainerWnd>();
  result = app->RegisterWindowClass<CUserListItemWnd>();
  result = app->RegisterWindowClass<CUserInfotemWndMin>();
  result = app->RegisterWindowClass<CUserInfotemWnd>();
  result = app->RegisterWindowClass<CDeviceListItemWnd>();
  // Every call overwrites the result, so the answer is that of the last registration,
  // CDeviceListItemWnd, and tells nothing about the others. A class added at the end changes what
  // the caller sees.
  return result;
}
