// The student list at the side of the classroom: the container
// ("userListContainer") with its list view, sort button and attendance
// ("online/total"); the locked snapshot of the students it shows
// (CStudentList) and the list view's adapter over it; the row window; and the
// two name labels of the video windows' layouts. UI thread only; the
// snapshot's own lock guards it against the adapter's reads during a refresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classroom/ICommandHandler.h"
#include "common/AutoLock.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"

class CClassRoomModel;
class CStudentModel;

// What the order reads of one student, read once per refresh: workers write
// star counts and the online state while the UI thread sorts, and a
// comparison whose answer changed during a sort would break it.
struct StudentSortKey {
  bool online = false;
  int stars = 0;
  int videoIndex = -1;
  std::wstring name;
};

// a before b: online students first, by stars (mode 2, most first) or by video
// index (other modes, highest first); offline ones by name. A strict weak
// ordering.
bool StudentBefore(const StudentSortKey& a, const StudentSortKey& b, int sortMode);

// Row icons: the class status (2 → 1, 3 → 3, 4 → 2, else 0) and the device
// (platform 1 to 5 as they are, else 0).
int ClassStatusIcon(std::int32_t classStatus);
int DeviceIcon(int platform);

class CStudentList {
 public:
  // Copies the model's students and sorts them by the model's sort mode;
  // nothing changes without a model.
  void Refresh(CClassRoomModel* model);
  int GetCount();
  // Empty for an index outside 0..count-1.
  std::shared_ptr<CStudentModel> GetItem(int index);

 private:
  KRV::CAutoCriticalSection m_lock;  // guards m_students
  std::vector<std::shared_ptr<CStudentModel>> m_students;
};

class CAdapterStudentList : public SOUI::SAdapterBase {
 public:
  explicit CAdapterStudentList(std::weak_ptr<CStudentList> list) : m_list(std::move(list)) {}
  int getCount() override;
  void getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) override;

 private:
  std::weak_ptr<CStudentList> m_list;
};

class CUserListContainerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CUserListContainerWnd, SOUI::SWindow, L"userListContainer")
  CUserListContainerWnd();
  ~CUserListContainerWnd() override;

  // 27 and 94 refresh all; 95 and 98 redraw the rows of the current snapshot.
  int OnCommand(std::int32_t command, std::intptr_t param) override;

  std::shared_ptr<CStudentList> GetStudentList() const { return m_students; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _Refresh();
  void _RefreshView();
  bool _OnSortClick(SOUI::EventArgs* evt);

  std::shared_ptr<CStudentList> m_students;
  CAdapterStudentList* m_adapter = nullptr;  // one reference, from first use to destruction
  SOUI::SListView* m_list = nullptr;
  SOUI::SWindow* m_btnSort = nullptr;
  SOUI::SWindow* m_attendance = nullptr;
};

// A row of the list; the adapter fills it.
class CUserListItemWnd : public SOUI::SWindow {
 public:
  SOUI_CLASS_NAME(CUserListItemWnd, SOUI::SWindow, L"userListItemWnd")
};

// The full name row of a video: the name is held 40dp inside the row.
class CUserInfotemWnd : public SOUI::SWindow {
 public:
  SOUI_CLASS_NAME(CUserInfotemWnd, SOUI::SWindow, L"userInfoItemWnd")
  void OnRelayout(const SOUI::CRect& rc) override;
};

// The compact name row: content-sized, or clipped 40dp before the right edge.
class CUserInfotemWndMin : public SOUI::SWindow {
 public:
  SOUI_CLASS_NAME(CUserInfotemWndMin, SOUI::SWindow, L"userInfoItemWndMin")
  void OnRelayout(const SOUI::CRect& rc) override;
};
