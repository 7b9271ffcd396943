/*
 * Lets the user pick a screen or a window to share, on two tabs, and leaves the choice in
 * m_result. WM_INITDIALOG prepares both views and starts a detached worker that refreshes
 * CCaptureSourceCache and then posts kMsgRefreshed with 1. OnRefreshed copies the cached lists
 * into the dialog's own and shows the current tab; a tab switch posts the same message with 0 to
 * get there too. Until the first 1 arrives, m_refreshing keeps the OK button disabled and _OnOk
 * without effect.
 */
#include "ui/CaptureSelectDlg.h"

#include <thread>

#include "GLog.h"
#include "soui/SApp.h"
#include "soui/SEvents.h"
#include "soui/SRender.h"
#include "soui/SResProvider.h"

namespace {

// A global and not a member, because the detached worker reads it after the enumeration, when the
// dialog object may already be gone.
std::atomic<bool> g_pickerOpen{false};

constexpr UINT kMsgSetScale = 2024;

}  // namespace

int CAdapterCaptureList::getCount() {
  // The adapter does not keep the list alive: once the dialog has dropped it, the view is told
  // there are 0 items.
  auto list = m_list.lock();
  return list ? static_cast<int>(list->size()) : 0;
}

// Fills one tile. The view hands tiles back for reuse, so the template is expanded just for a tile
// without children. The position is checked again here because the list's contents can be replaced
// between getCount and this call.
void CAdapterCaptureList::getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) {
  if (item->GetChildrenCount() == 0) item->CreateChildren(xmlTemplate);
  auto* image = item->FindChildByName2<SOUI::SImageWnd>(L"itemimage");
  SOUI::SWindow* text = item->FindChildByName(L"itemtext");
  auto list = m_list.lock();
  if (!list || position < 0 || position >= static_cast<int>(list->size())) return;
  const CaptureWndInfo& info = *(*list)[static_cast<size_t>(position)];
  if (image && info.thumbnail.bitmap) {
    const UTIL::CBitmapData& data = *info.thumbnail.bitmap;
    // A reused tile already has a bitmap, which is filled again instead of making a new one for
    // each call.
    SOUI::SAutoRefPtr<SOUI::IBitmap> bitmap = image->GetImage();
    if (!bitmap) {
      SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
      SOUI::IBitmap* made = nullptr;
      if (app && app->GetRenderFactory() && app->GetRenderFactory()->CreateBitmap(&made) && made) {
        bitmap = made;
        // The smart pointer has taken its own reference, so the one CreateBitmap returned is given
        // up here; otherwise the bitmap would leak.
        made->Release();
      } else {
        // Without a render factory (no renderer loaded) a plain bitmap still holds the picture.
        bitmap.Attach(new SOUI::IBitmap());
      }
    }
    if (bitmap && SUCCEEDED(bitmap->Init(data.GetWidth(), data.GetHeight(), data.GetBytes())))
      image->SetImage(bitmap);
  }
  if (text) text->SetWindowText(info.title);
}

CCaptureSelectDlg::CCaptureSelectDlg() : SHostDialog(L"LAYOUT:XML_LIVE_CAPTURESELECTWND") {}

CCaptureSelectDlg::~CCaptureSelectDlg() = default;

bool CCaptureSelectDlg::IsPickerOpen() { return g_pickerOpen.load(); }

void CCaptureSelectDlg::OnInitDialog() {
  SOUI::SWindow* root = GetRoot();
  if (!root) return;
  if (SOUI::SWindow* screen = root->FindChildByName(L"btn_screen")) screen->SetCheck(TRUE);
  if (SOUI::SWindow* app = root->FindChildByName(L"btn_app")) app->SetCheck(FALSE);
  m_currentTab = 0;
  for (auto [name, view] : {std::pair{L"items_tileview_screen", &m_screenView}, std::pair{L"items_tileview_app", &m_appView}}) {
    *view = root->FindChildByName2<SOUI::STileView>(name);
    // A layout without this view leaves the member null; later uses test for that.
    if (!*view) continue;
    (*view)->subscribeEvent(SOUI::EventTCSelChanged::EventID, [this](SOUI::EventArgs*) {
      _UpdateOkButton();
      return true;
    });
    (*view)->SSendMessage(kMsgSetScale, static_cast<WPARAM>(GetScale()));
  }
  m_screens = std::make_shared<CCaptureList>();
  m_windows = std::make_shared<CCaptureList>();
  m_refreshing = true;
  _UpdateOkButton();
  // Set before the worker starts: a worker that finished first would see false and post nothing,
  // and m_refreshing would then stay true with OK disabled.
  g_pickerOpen = true;
  // Also before the worker starts, since the enumeration reads the format to name the screens.
  CCaptureSourceCache::SetScreenNameFormat(
      SOUI::SResProviderMgr::Strings().Get(L"captureSelect_screen_name_format"));
  // The worker needs only the handle; a window gone by then drops the post.
  const HWND window = m_hWnd;
  std::thread([window] {
    CCaptureSourceCache::GetInstance()->CaptureSourceList();
    if (g_pickerOpen.load()) PostMessageW(window, kMsgRefreshed, 1, 0);
  }).detach();
}

// A 1 ends the refresh; a 0 from a tab switch does not, so switching during the enumeration
// returns early and the later 1 shows whichever tab is current by then. The lists are assigned
// through their pointers, not replaced by new ones, because the adapters hold weak references to
// these very list objects.
void CCaptureSelectDlg::OnRefreshed(WPARAM first) {
  if (first == 1) m_refreshing = false;
  if (m_refreshing) return;
  _UpdateOkButton();
  *m_screens = CCaptureSourceCache::GetInstance()->GetScreens();
  *m_windows = CCaptureSourceCache::GetInstance()->GetWindows();
  _ShowViews();
}

void CCaptureSelectDlg::_ShowViews() {
  _ShowView(m_screenView, m_screens, m_screenAdapter, m_currentTab == 0);
  _ShowView(m_appView, m_windows, m_appAdapter, m_currentTab == 1);
}

// A hidden tab returns before any adapter is made, so each tab gets its adapter the first time it
// is shown. After that the adapter is kept and just told that the data changed.
void CCaptureSelectDlg::_ShowView(SOUI::STileView* view, std::shared_ptr<CCaptureList> list,
                                  SOUI::SAutoRefPtr<CAdapterCaptureList>& adapter, bool show) {
  if (!view) return;
  view->SetVisible(show ? TRUE : FALSE, TRUE);
  if (!show) return;
  if (!adapter) {
    adapter.Attach(new CAdapterCaptureList(list));
    view->SetAdapter(adapter);
  }
  adapter->notifyDataSetChanged();
  view->SetFocus();
}

// Makes the two check boxes act as a pair: going from tab 0 to tab 1 checks btn_app, then clears
// btn_screen. When the button is missing or its tab is already current, m_currentTab stays and
// nothing is posted.
void CCaptureSelectDlg::_SwitchTab(int tab) {
  SOUI::SWindow* root = GetRoot();
  SOUI::SWindow* mine = root ? root->FindChildByName(tab == 0 ? L"btn_screen" : L"btn_app") : nullptr;
  SOUI::SWindow* other = root ? root->FindChildByName(tab == 0 ? L"btn_app" : L"btn_screen") : nullptr;
  if (!mine || m_currentTab == tab) {
    // A check box toggles itself on the click; the current tab stays checked.
    if (mine) mine->SetCheck(TRUE);
    return;
  }
  mine->SetCheck(TRUE);
  m_currentTab = tab;
  if (other) other->SetCheck(FALSE);
  PostMessage(kMsgRefreshed, 0, 0);
}

// The current tab's selected record, or null. The index comes from the view and is checked against
// the list, which may have become shorter since the selection was made.
std::shared_ptr<CaptureWndInfo> CCaptureSelectDlg::_SelectedItem() {
  SOUI::STileView* view = m_currentTab == 0 ? m_screenView : m_appView;
  const std::shared_ptr<CCaptureList>& list = m_currentTab == 0 ? m_screens : m_windows;
  if (!view || !list) return nullptr;
  const int sel = view->GetSel();
  if (sel < 0 || sel >= static_cast<int>(list->size())) return nullptr;
  return (*list)[static_cast<size_t>(sel)];
}

void CCaptureSelectDlg::_UpdateOkButton() {
  SOUI::SWindow* root = GetRoot();
  SOUI::SWindow* ok = root ? root->FindChildByName(L"btn_selectOk") : nullptr;
  if (ok) ok->EnableWindow(!m_refreshing && _SelectedItem() ? TRUE : FALSE, TRUE);
}

// The old result is dropped first, so a return during the refresh leaves m_result null and the
// dialog open. kResultOk with a null m_result means that nothing was selected.
void CCaptureSelectDlg::_OnOk() {
  m_result.reset();
  if (m_refreshing) return;
  if (auto item = _SelectedItem()) {
    // The caller gets a new record of plain values, so holding the result does not keep the list
    // record with its icon and picture alive.
    auto result = std::make_shared<CaptureSelectedInfo>();
    result->kind = item->kind;
    result->hwnd = item->hwnd;
    result->left = item->thumbnail.left;
    result->top = item->thumbnail.top;
    result->right = item->thumbnail.right;
    result->bottom = item->thumbnail.bottom;
    m_result = result;
  }
  EndDialog(kResultOk);
}

BOOL CCaptureSelectDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_INITDIALOG:
      SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
      OnInitDialog();
      res = 1;
      return TRUE;
    case WM_DESTROY:
      // Cleared before the views go, so a worker finishing from here on posts nothing. With the
      // view pointers null, a refresh message still handled later skips both views. The break lets
      // the base class do its own teardown.
      g_pickerOpen = false;
      // The views go with the window tree; the adapters stay until the dialog goes.
      if (m_screenView) m_screenView->SetAdapter(nullptr);
      if (m_appView) m_appView->SetAdapter(nullptr);
      m_screenView = nullptr;
      m_appView = nullptr;
      break;
    case kMsgRefreshed:
      OnRefreshed(wp);
      res = 0;
      return TRUE;
    default:
      break;
  }
  return SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// Commands are told apart by the name of the control they come from; other events and unknown
// names go to the base class.
BOOL CCaptureSelectDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() != SOUI::EventCmd::EventID) return SHostDialog::_HandleEvent(evt);
  const SOUI::SStringW& name = evt->nameFrom;
  if (name == L"btn_close") {
    EndDialog(kResultClosed);
  } else if (name == L"btn_selectOk") {
    _OnOk();
  } else if (name == L"btn_screen") {
    _SwitchTab(0);
  } else if (name == L"btn_app") {
    _SwitchTab(1);
  } else {
    return SHostDialog::_HandleEvent(evt);
  }
  return TRUE;
}
