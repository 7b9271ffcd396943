/*
 * Keeps the sorted student list and shows it in a list view. A full refresh takes the students
 * from the class room model, sorts them into CStudentList, updates the sort button and attendance
 * text, and then notifies the adapter. The adapter holds the list weakly and fetches rows by
 * position, while a lock in the list guards the vector against a refresh. A click on the sort
 * button does not sort here; it is passed to the UI logic as a command. Two small item windows at
 * the end fit user names to their width.
 */
#include "ui/UserListContainerWnd.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>

#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/UserModels.h"
#include "shell/SControlCenter.h"
#include "ui/VideoWndHelpers.h"

// Online students come before offline ones, and offline ones are ordered by name whatever the
// mode. Among online students mode 2 puts more stars first, so 5 comes before 3; other modes put
// the higher video index first. The comparisons must stay strict, as std::sort needs false for
// equal keys.
bool StudentBefore(const StudentSortKey& a, const StudentSortKey& b, int sortMode) {
  if (a.online && b.online) return sortMode == 2 ? a.stars > b.stars : a.videoIndex > b.videoIndex;
  if (a.online != b.online) return a.online;
  return a.name < b.name;
}

// Icon order differs from status order: status 3 uses icon 3 and status 4 uses icon 2. Unknown
// values fall back to icon 0.
int ClassStatusIcon(std::int32_t classStatus) {
  switch (classStatus) {
    case 2: return 1;
    case 3: return 3;
    case 4: return 2;
    default: return 0;
  }
}

// Platforms 1 to 5 are their own icon index; anything else, such as 7, gives icon 0.
int DeviceIcon(int platform) { return platform >= 1 && platform <= 5 ? platform : 0; }

// Builds and sorts a new list on the side and then swaps it in. A null model leaves the previous
// list in place.
void CStudentList::Refresh(CClassRoomModel* model) {
  if (model == nullptr) return;
  const int mode = model->GetStudentSortMode();
  // Each key is a copy taken once before sorting. If the sort read the students directly, a status
  // changing midway could make the comparisons contradict each other.
  std::vector<std::pair<StudentSortKey, std::shared_ptr<CStudentModel>>> pairs;
  for (std::shared_ptr<CStudentModel>& s : model->GetStudents()) {
    if (!s) continue;
    StudentSortKey key{s->IsOnline(), s->GetStarCount(), s->GetVideoIndex(), s->GetName()};
    // The key has to be built before this line, since the move leaves s null. Moving out of the
    // loop variable also relies on GetStudents returning its own copy; with a reference it would
    // empty the model's list.
    pairs.emplace_back(std::move(key), std::move(s));
  }
  std::sort(pairs.begin(), pairs.end(),
            [mode](const auto& a, const auto& b) { return StudentBefore(a.first, b.first, mode); });
  std::vector<std::shared_ptr<CStudentModel>> sorted;
  sorted.reserve(pairs.size());
  for (auto& p : pairs) sorted.push_back(std::move(p.second));
  // The lock covers just the swap. The guard is declared after sorted and so is destroyed first,
  // which means the old students are released outside the lock.
  KRV::CAutoLock guard(&m_lock);
  m_students.swap(sorted);
}

int CStudentList::GetCount() {
  KRV::CAutoLock guard(&m_lock);
  return static_cast<int>(m_students.size());
}

std::shared_ptr<CStudentModel> CStudentList::GetItem(int index) {
  KRV::CAutoLock guard(&m_lock);
  // Checked under the lock because the list may have shrunk since the caller asked for the count.
  // The returned shared pointer keeps the student alive after the lock is gone.
  if (index < 0 || index >= static_cast<int>(m_students.size())) return nullptr;
  return m_students[static_cast<size_t>(index)];
}

int CAdapterStudentList::getCount() {
  // Once the list is gone the adapter reports no rows.
  std::shared_ptr<CStudentList> list = m_list.lock();
  return list ? list->GetCount() : 0;
}

void CAdapterStudentList::getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) {
  if (item == nullptr) return;
  // The list view reuses row windows, so the template is expanded only for a row that is still
  // empty.
  if (item->GetChildrenCount() == 0) item->CreateChildren(xmlTemplate);
  std::shared_ptr<CStudentList> list = m_list.lock();
  std::shared_ptr<CStudentModel> student = list ? list->GetItem(position) : nullptr;
  if (!student) return;
  auto* status = item->FindChildByName2<SOUI::SImageWnd>(L"item_inclassStatus");
  auto* device = item->FindChildByName2<SOUI::SImageWnd>(L"item_device");
  SOUI::SWindow* name = item->FindChildByName(L"item_name_display");
  SOUI::SWindow* stars = item->FindChildByName(L"text_thrumbup_count");
  if (status) status->SetIcon(ClassStatusIcon(student->GetClassStatus()));
  if (device) device->SetIcon(DeviceIcon(student->GetPlatform()));
  video_wnd::SetText(name, student->GetName());
  wchar_t count[16];
  std::swprintf(count, 16, L"%d", student->GetStarCount());
  video_wnd::SetText(stars, count);
  const wchar_t* cls = student->IsOnline() ? L"live_stulist_name_enabled_text" : L"live_stulist_name_disabled_text";
  for (SOUI::SWindow* text : {name, stars}) {
    // The class is set only when it differs, which spares unchanged rows a restyle on each pass.
    if (text && text->GetAttribute(L"class") != cls) text->SetAttribute(L"class", cls, FALSE);
  }
}

CUserListContainerWnd::CUserListContainerWnd() : m_students(std::make_shared<CStudentList>()) {}

CUserListContainerWnd::~CUserListContainerWnd() {
  // Gives up the reference that came with creating the adapter; the list view manages its own.
  if (m_adapter) m_adapter->Release();
}

int CUserListContainerWnd::OnCreate(void* param) {
  CreateChildren(L"<include src=\"LAYOUT:XML_USERLIST_CONTAINER\" />");
  m_list = FindChildByName2<SOUI::SListView>(L"list_stu");
  m_btnSort = FindChildByName(L"btn_sort");
  m_attendance = FindChildByName(L"text_attent");
  if (m_btnSort) {
    // The handler captures this, which works because the button lives in this window's own tree.
    m_btnSort->subscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* evt) { return _OnSortClick(evt); });
  }
  return SWindow::OnCreate(param);
}

void CUserListContainerWnd::OnDestroy() {
  // The list view goes with the tree; the adapter stays ours until we go.
  m_list = nullptr;
  m_btnSort = m_attendance = nullptr;
  SWindow::OnDestroy();
}

// 27 and 94 rebuild and re-sort the list. 95 and 98 just redraw the rows: these read current
// values from the students but keep the old order.
int CUserListContainerWnd::OnCommand(std::int32_t command, std::intptr_t) {
  switch (command) {
    case 27:
    case 94:
      _Refresh();
      break;
    case 95:
    case 98:
      _RefreshView();
      break;
    default:
      break;
  }
  return 0;
}

void CUserListContainerWnd::_Refresh() {
  CClassRoomModel* model = video_wnd::Model();
  if (m_btnSort) {
    const wchar_t* skin = model && model->GetStudentSortMode() == 2 ? L"skin_live_stulist_sort_thumbup"
                                                                     : L"skin_live_stulist_sort_default";
    if (m_btnSort->GetAttribute(L"skin") != skin) m_btnSort->SetAttribute(L"skin", skin, FALSE);
  }
  m_students->Refresh(model);
  if (m_attendance && model) {
    int total = 0;
    int online = 0;
    model->CountOnlineStudents(total, online);
    wchar_t text[32];
    // Online comes first, so 12 of 30 students reads 12/30.
    std::swprintf(text, 32, L"%d/%d", online, total);
    video_wnd::SetText(m_attendance, text);
  }
  _RefreshView();
}

void CUserListContainerWnd::_RefreshView() {
  if (m_list == nullptr) return;
  // The adapter is made on first use and then kept; later calls just tell it that the data has
  // changed.
  if (m_adapter == nullptr) {
    m_adapter = new CAdapterStudentList(m_students);
    m_list->SetAdapter(m_adapter);
  }
  m_adapter->notifyDataSetChanged();
  m_list->SetFocus();
}

// Only sends the request. The visible order changes when a refresh command arrives and _Refresh
// reads the sort mode again.
bool CUserListContainerWnd::_OnSortClick(SOUI::EventArgs*) {
  SControlCenter* center = SControlCenter::GetInstance();
  CClassRoomUILogic* ui = center ? center->GetClassRoomUILogic() : nullptr;
  if (ui) ui->OnCommand(70, 0);
  return true;
}

void CUserInfotemWnd::OnRelayout(const SOUI::CRect& rc) {
  if (SOUI::SWindow* name = FindChildByName(L"text_user_Name")) {
    // Leaves 40dp, scaled for this window, beside the name. At a scale of 1 a width of 200 gives a
    // maxWidth of 160. If nothing is left over, the previous limit stays.
    const int width = rc.Width() - video_wnd::Pixels(this, L"40dp");
    if (width > 0) {
      wchar_t text[16];
      std::swprintf(text, 16, L"%d", width);
      name->SetAttribute(L"maxWidth", text, FALSE);
    }
  }
  // Comes last so that the base class lays out the children with the new limit already set.
  SWindow::OnRelayout(rc);
}

void CUserInfotemWndMin::OnRelayout(const SOUI::CRect& rc) {
  video_wnd::FitCompactName(FindChildByName(L"text_user_Name_min"), rc.Width());
  SWindow::OnRelayout(rc);
}
