// The student list over the program's toolkit classes, the resource library
// as authored and the classroom of the recording harness: its order by the
// sort mode, the attendance, the rows, the sort button's round trip through
// the UI logic, and a worker writing star counts while it sorts.
#include <windows.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "rtc/RtcUserModel.h"
#include "soui/SControls.h"
#include "support/HostTesting.h"
#include "support/LogicHarness.h"
#include "ui/UserListContainerWnd.h"

namespace {

using classroom_test::LogicHarness;
using ::testing::ElementsAreArray;

// One student of a case: name, online, stars, video index, class status, platform.
struct Pupil {
  std::wstring name;
  bool online;
  int stars;
  // -1 means no place, which sorts behind the real indexes.
  int videoIndex;
  int classStatus = 2;
  int platform = 5;
};

// Builds a harness with its classroom and a host window holding the list. A test seats students,
// sends the list a command and then reads the rows back from the list view, so a change to the
// model is followed by a command before it is checked.
class StudentListTest : public host_testing::LiveHostTest {
 protected:
  void SetUp() override {
    LiveHostTest::SetUp();
    harness_ = std::make_unique<LogicHarness>();
    harness_->Enter();
    host_ = std::make_unique<SOUI::SHostWnd>();
    doc_.load_string("<SOUI title=\"\" width=\"0\" height=\"0\"><root/></SOUI>");
    host_->SetLayoutXml(doc_.child("SOUI"));
    ASSERT_NE(host_->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 0, 304, 600), nullptr);
    list_ = dynamic_cast<CUserListContainerWnd*>(
        host_->GetRoot()->CreateChildren(L"<userListContainer pos=\"0,0,304,600\"/>"));
    ASSERT_NE(list_, nullptr);
    view_ = list_->FindChildByName2<SOUI::SListView>(L"list_stu");
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    // Takes down the window with the list first, then the harness whose model the list reads, then
    // the base. The checks on host_ matter because TearDown also runs when an ASSERT cut SetUp
    // short.
    if (host_ && host_->IsWindow()) host_->DestroyWindow();
    host_.reset();
    harness_.reset();
    LiveHostTest::TearDown();
  }
  CClassRoomModel& model() { return harness_->model(); }

  // The lesson's students become exactly these.
  void Seat(const std::vector<Pupil>& pupils) {
    // Replaces whoever was seated. The records carry ids, name and class status; presence, stars,
    // video index and platform are set on the model's objects afterwards. Ids count up with the
    // position, so the second pupil has uid 5001.
    model().ClearUsers();
    std::vector<StudentInfo> records;
    for (size_t i = 0; i < pupils.size(); ++i) {
      StudentInfo s;
      s.studentId = static_cast<std::int32_t>(100 + i);
      s.studentUid = static_cast<std::int32_t>(5000 + i);
      s.studentCamId = static_cast<std::int32_t>(6000 + i);
      s.studentName = pupils[i].name;
      s.studentClassStatus = pupils[i].classStatus;
      records.push_back(s);
    }
    model().AddStudents(records);
    // Using one index for students and pupils relies on GetStudents keeping the order in which the
    // records were added.
    auto students = model().GetStudents();
    for (size_t i = 0; i < pupils.size(); ++i) {
      students[i]->GetRtcUser()->SetOnline(pupils[i].online);
      students[i]->SetStarCount(pupils[i].stars);
      students[i]->SetVideoIndex(pupils[i].videoIndex);
      students[i]->SetPlatform(pupils[i].platform);
    }
  }
  SOUI::SWindow* Row(int i) { return view_->GetItem(i); }
  // A row or cell that is not there gives a marker that differs from the expected texts.
  std::wstring Cell(int row, const wchar_t* name) {
    SOUI::SWindow* r = Row(row);
    SOUI::SWindow* w = r ? r->FindChildByName(name) : nullptr;
    return w ? w->GetWindowText() : L"(none)";
  }
  std::vector<std::wstring> Names() {
    std::vector<std::wstring> names;
    for (int i = 0; i < view_->GetItemCount(); ++i) names.push_back(Cell(i, L"item_name_display"));
    return names;
  }
  std::wstring Attendance() { return list_->FindChildByName(L"text_attent")->GetWindowText(); }

  std::unique_ptr<LogicHarness> harness_;
  pugi::xml_document doc_;
  std::unique_ptr<SOUI::SHostWnd> host_;
  // Not owned: this and view_ point into host_'s window tree and are good until TearDown destroys
  // it.
  CUserListContainerWnd* list_ = nullptr;
  SOUI::SListView* view_ = nullptr;
};

// ---------------------------------------------------------------- order

struct OrderRow {
  const char* name;
  int sortMode;
  std::vector<Pupil> pupils;
  std::vector<std::wstring> order;
};

void PrintTo(const OrderRow& row, std::ostream* os) { *os << row.name; }

class StudentOrderTest : public StudentListTest, public ::testing::WithParamInterface<OrderRow> {};

TEST_P(StudentOrderTest, OnlineFirstByTheModesKeyThenOfflineByName) {
  const OrderRow& row = GetParam();
  Seat(row.pupils);
  model().SetStudentSortMode(row.sortMode);
  list_->OnCommand(94, 0);
  EXPECT_THAT(Names(), ElementsAreArray(row.order));
}

// By stars the online pupils run Ben 7, Cleo 4, Ann 2, and by video index Cleo 5, Ann 3, Ben -1.
// Dora has the most stars but is offline, so she comes after them, and the offline group goes by
// name in either mode: Al, Bo, Dora.
const std::vector<Pupil> kClass = {
    {L"Dora", false, 9, -1}, {L"Ann", true, 2, 3},  {L"Ben", true, 7, -1},
    {L"Cleo", true, 4, 5},   {L"Bo", false, 1, 2},  {L"Al", false, 0, -1},
};

// The ordinal case compares character codes, where capitals precede small letters: Bea, Zed, bea.
INSTANTIATE_TEST_SUITE_P(
    Order, StudentOrderTest,
    ::testing::Values(OrderRow{"ByStars", 2, kClass, {L"Ben", L"Cleo", L"Ann", L"Al", L"Bo", L"Dora"}},
                      OrderRow{"ByVideoIndexWithoutAPlaceLast", 1, kClass, {L"Cleo", L"Ann", L"Ben", L"Al", L"Bo", L"Dora"}},
                      OrderRow{"DefaultModeIsByVideoIndex", 0, kClass, {L"Cleo", L"Ann", L"Ben", L"Al", L"Bo", L"Dora"}},
                      OrderRow{"AllOfflineByNameOrdinal",
                               2,
                               {{L"bea", false, 5, 1}, {L"Zed", false, 9, 2}, {L"Bea", false, 0, 3}},
                               {L"Bea", L"Zed", L"bea"}}),
    [](const ::testing::TestParamInfo<OrderRow>& info) { return info.param.name; });

// The comparison is a strict weak ordering over every mix of keys, so
// sorting with it is defined.
TEST(StudentSortKeyOrder, IsAStrictWeakOrdering) {
  // Two presences, two star counts, three indexes and three names give 36 keys, and the loops
  // below try each triple of them in each mode.
  std::vector<StudentSortKey> keys;
  for (bool online : {false, true}) {
    for (int stars : {0, 3}) {
      for (int index : {-1, 0, 4}) {
        for (const wchar_t* name : {L"A", L"a", L"B"}) keys.push_back({online, stars, index, name});
      }
    }
  }
  for (int mode : {0, 1, 2}) {
    auto less = [mode](const StudentSortKey& a, const StudentSortKey& b) { return StudentBefore(a, b, mode); };
    auto equiv = [&](const StudentSortKey& a, const StudentSortKey& b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : keys) {
      EXPECT_FALSE(less(a, a));
      for (const auto& b : keys) {
        if (less(a, b)) {
          EXPECT_FALSE(less(b, a));
        }
        for (const auto& c : keys) {
          if (less(a, b) && less(b, c)) {
            EXPECT_TRUE(less(a, c)) << mode;
          }
          // Ties must carry over as well: if a ties with b and b with c, a has to tie with c, or a
          // sort could not group equal keys.
          if (equiv(a, b) && equiv(b, c)) {
            EXPECT_TRUE(equiv(a, c)) << mode;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------- attendance and rows

TEST_F(StudentListTest, AttendanceCountsTheOnlineOverAll) {
  std::vector<Pupil> twelve;
  // P0 to P6 are online, with stars and video index both equal to the number.
  for (int i = 0; i < 12; ++i) twelve.push_back({L"P" + std::to_wstring(i), i < 7, i, i});
  Seat(twelve);
  // No sort mode is set, so the order is the one a new model starts with, by video index.
  list_->OnCommand(27, 0);
  EXPECT_EQ(Attendance(), L"7/12");
  EXPECT_EQ(view_->GetItemCount(), 12);
  // A student leaving the channel moves to the offline group on the next
  // full refresh, and its texts get the disabled class.
  model().GetStudents()[6]->GetRtcUser()->SetOnline(false);
  list_->OnCommand(27, 0);
  EXPECT_EQ(Attendance(), L"6/12");
  EXPECT_EQ(Cell(5, L"item_name_display"), L"P0") << "online by video index, highest first: P5 to P0";
  EXPECT_EQ(Cell(6, L"item_name_display"), L"P10") << "offline by name: P10, P11, P6, ...";
  // Six online rows fill 0 to 5, and P10 and P11 lead the offline group because the digit 1 sorts
  // before 6, so P6 lands at 8.
  const int p6 = 8;
  EXPECT_EQ(Cell(p6, L"item_name_display"), L"P6");
  EXPECT_EQ(Row(p6)->FindChildByName(L"item_name_display")->GetAttribute(L"class"), L"live_stulist_name_disabled_text");
  EXPECT_EQ(Row(0)->FindChildByName(L"text_thrumbup_count")->GetAttribute(L"class"), L"live_stulist_name_enabled_text");
}

struct IconRow {
  int classStatus;
  int platform;
  int statusIcon;
  int deviceIcon;
};

TEST_F(StudentListTest, RowsShowStatusDeviceNameAndStars) {
  // Statuses 2, 3 and 4 give icons 1, 3 and 2, so the last two swap; the other statuses here, 9
  // and -1 included, give 0. Platforms 1 to 5 keep their number as the icon, while 0 and 6 give 0.
  const std::vector<IconRow> rows = {{2, 1, 1, 1}, {3, 2, 3, 2}, {4, 3, 2, 3}, {1, 4, 0, 4},
                                     {0, 5, 0, 5}, {9, 0, 0, 0}, {-1, 6, 0, 0}};
  std::vector<Pupil> pupils;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Stars fall from 10 as i grows, so sorting by stars puts case i in row i.
    pupils.push_back({L"N" + std::to_wstring(i), true, 10 - static_cast<int>(i), 0, rows[i].classStatus, rows[i].platform});
  }
  Seat(pupils);
  model().SetStudentSortMode(2);
  list_->OnCommand(94, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    EXPECT_EQ(Cell(r, L"item_name_display"), L"N" + std::to_wstring(i));
    EXPECT_EQ(Cell(r, L"text_thrumbup_count"), std::to_wstring(10 - r));
    EXPECT_EQ(Row(r)->FindChildByName2<SOUI::SImageWnd>(L"item_inclassStatus")->GetIcon(), rows[i].statusIcon) << i;
    EXPECT_EQ(Row(r)->FindChildByName2<SOUI::SImageWnd>(L"item_device")->GetIcon(), rows[i].deviceIcon) << i;
  }
  EXPECT_EQ(list_->FindChildByName(L"btn_sort")->GetAttribute(L"skin"), L"skin_live_stulist_sort_thumbup");
  model().SetStudentSortMode(1);
  list_->OnCommand(94, 0);
  EXPECT_EQ(list_->FindChildByName(L"btn_sort")->GetAttribute(L"skin"), L"skin_live_stulist_sort_default");
}

TEST_F(StudentListTest, RedrawsKeepTheSnapshotsOrderUntilAFullRefresh) {
  Seat({{L"Ann", true, 1, 0}, {L"Ben", true, 5, 0}});
  model().SetStudentSortMode(2);
  list_->OnCommand(27, 0);
  ASSERT_THAT(Names(), ElementsAreArray({L"Ben", L"Ann"}));
  // 5000 is Ann, the first pupil seated; with 9 stars she would now belong before Ben.
  model().FindStudentByUid(5000)->SetStarCount(9);
  // 95 and 98 bring the new count into the rows but keep the order of the last full refresh.
  for (std::int32_t redraw : {95, 98}) {
    list_->OnCommand(redraw, 0);
    EXPECT_THAT(Names(), ElementsAreArray({L"Ben", L"Ann"})) << redraw;
    EXPECT_EQ(Cell(1, L"text_thrumbup_count"), L"9") << redraw << ": rows are redrawn";
  }
  list_->OnCommand(33, 0);  // not a list command
  EXPECT_THAT(Names(), ElementsAreArray({L"Ben", L"Ann"}));
  list_->OnCommand(94, 0);
  EXPECT_THAT(Names(), ElementsAreArray({L"Ann", L"Ben"}));
}

TEST_F(StudentListTest, AdapterLeavesRowsBeyondTheSnapshotAndOutlivesNoList) {
  Seat({{L"Ann", true, 1, 0}});
  list_->OnCommand(27, 0);
  SOUI::SAdapterBase* adapter = view_->GetAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->getCount(), 1);
  // The index is past the one item held while the row window is in use, so the call must return
  // without writing to the row.
  adapter->getView(5, Row(0), pugi::xml_node());
  EXPECT_EQ(Cell(0, L"item_name_display"), L"Ann") << "an index beyond the snapshot changes nothing";
  // The adapter holds the list weakly.
  std::weak_ptr<CStudentList> weak;
  {
    auto list = std::make_shared<CStudentList>();
    list->Refresh(&model());
    weak = list;
    CAdapterStudentList own(weak);
    EXPECT_EQ(own.getCount(), 1);
    list.reset();
    // With its list gone the adapter reports no rows; the reset could free the list because the
    // adapter is no owner.
    EXPECT_EQ(own.getCount(), 0);
  }
  CStudentList empty;
  // A missing model gives an empty list, and an index at the end or below zero gives null.
  empty.Refresh(nullptr);
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(empty.GetItem(0), nullptr);
  EXPECT_EQ(empty.GetItem(-1), nullptr);
}

// The UI logic answers with command 94 to the live window, which hands it
// back to the list (the layer routing has its own tests).
TEST_F(StudentListTest, SortButtonTogglesTheModeThroughTheUILogic) {
  list_->OnCommand(27, 0);
  // From mode 0 the first press goes to 2 and the second to 1, so the button leaves the default
  // and then switches between the other two.
  model().SetStudentSortMode(0);
  SOUI::SWindow* sort = list_->FindChildByName(L"btn_sort");
  ASSERT_NE(sort, nullptr);
  // The mode is read right after the press, so the round trip has to finish inside FireCommand.
  sort->FireCommand();
  EXPECT_EQ(model().GetStudentSortMode(), 2);
  sort->FireCommand();
  EXPECT_EQ(model().GetStudentSortMode(), 1);
}

// Hostile: a flood of members the lesson does not list adds no row and
// leaves the attendance as it was.
TEST_F(StudentListTest, UnknownMembersNeverReachTheList) {
  Seat({{L"Ann", true, 1, 0}, {L"Ben", false, 5, 0}});
  // The lookup gives a usable user even for a uid that was not seated, so 10000 online members now
  // exist beside the two students.
  for (std::int32_t uid = 900000; uid < 910000; ++uid) model().GetRtcUser(uid)->SetOnline(true);
  list_->OnCommand(27, 0);
  EXPECT_EQ(Attendance(), L"1/2");
  EXPECT_THAT(Names(), ElementsAreArray({L"Ann", L"Ben"}));
}

// A worker writes star counts while the UI thread sorts: every snapshot
// holds each student once, and once the worker stops the order follows the
// last counts.
TEST_F(StudentListTest, SortsASnapshotWhileAWorkerWritesStarCounts) {
  std::vector<Pupil> pupils;
  // Names run S100 to S139, equally long so that text order matches number order. Each fourth
  // pupil is offline, which makes 30 online and 10 offline.
  for (int i = 0; i < 40; ++i) pupils.push_back({L"S" + std::to_wstring(100 + i), i % 4 != 0, 0, i});
  Seat(pupils);
  model().SetStudentSortMode(2);
  auto students = model().GetStudents();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    // A fixed seed repeats the values written, though not how the threads interleave.
    std::mt19937 random(7);
    while (!stop.load()) {
      for (auto& s : students) s->SetStarCount(static_cast<int>(random() % 50));
    }
  });
  for (int round = 0; round < 200; ++round) {
    list_->OnCommand(94, 0);
    std::vector<std::wstring> names = Names();
    // The order cannot be predicted while counts change, so the names are sorted for the check: 40
    // of them with no equal neighbours means each student appears once.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 40u);
    ASSERT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "round " << round;
    // The worker writes star counts alone, so the attendance holds still.
    ASSERT_EQ(Attendance(), L"30/40");
  }
  stop = true;
  // The join comes before the final counts are set, so no late random write can replace them.
  worker.join();
  for (int i = 0; i < 40; ++i) students[static_cast<size_t>(i)]->SetStarCount(i);
  list_->OnCommand(94, 0);
  std::vector<std::wstring> expected;
  // Stars equal i, so the online part runs downwards: S139, S138, S137, then S135, as S136 is
  // offline.
  for (int i = 39; i >= 0; --i) {
    if (i % 4 != 0) expected.push_back(L"S" + std::to_wstring(100 + i));
  }
  // Offline pupils follow by name upwards, S100, S104 and on to S136, whatever their stars.
  for (int i = 0; i < 40; i += 4) expected.push_back(L"S" + std::to_wstring(100 + i));
  EXPECT_THAT(Names(), ElementsAreArray(expected));
}

// ---------------------------------------------------------------- name labels

struct LabelRow {
  const char* name;
  int width;
  const wchar_t* text;
  std::wstring maxWidth;    // of the full row's name
  std::wstring compactPos;  // of the compact row's name
};

void PrintTo(const LabelRow& row, std::ostream* os) { *os << row.name; }

class NameLabelTest : public StudentListTest, public ::testing::WithParamInterface<LabelRow> {};

TEST_P(NameLabelTest, NamesKeepFortyDpFreeAtTheRight) {
  const LabelRow& row = GetParam();
  SOUI::SWindow* root = host_->GetRoot();
  auto* full = dynamic_cast<CUserInfotemWnd*>(root->CreateChildren(
      L"<userInfoItemWnd pos='0,0,10,24'><text name='text_user_Name' pos='0,0'/></userInfoItemWnd>"));
  auto* compact = dynamic_cast<CUserInfotemWndMin*>(root->CreateChildren(
      L"<userInfoItemWndMin pos='0,0,10,24'><text name='text_user_Name_min' pos='0,0'/></userInfoItemWndMin>"));
  ASSERT_NE(full, nullptr);
  ASSERT_NE(compact, nullptr);
  SOUI::SWindow* fullName = full->FindChildByName(L"text_user_Name");
  SOUI::SWindow* compactName = compact->FindChildByName(L"text_user_Name_min");
  // Set before the relayout, which needs the text to tell whether the name fits.
  fullName->SetWindowText(row.text);
  compactName->SetWindowText(row.text);
  const SOUI::CRect rc(0, 0, row.width, 24);
  full->OnRelayout(rc);
  compact->OnRelayout(rc);
  EXPECT_EQ(fullName->GetAttribute(L"maxWidth"), row.maxWidth);
  EXPECT_EQ(compactName->GetAttribute(L"pos"), row.compactPos);
}

// With 40 kept free, 300 leaves a maximum width of 260 and 80 leaves 40, while 30 is under the
// margin and leaves the attribute unset. The compact name gets just a corner position when it
// fits; otherwise its right edge is pinned 40dp from the right.
INSTANTIATE_TEST_SUITE_P(
    Labels, NameLabelTest,
    ::testing::Values(LabelRow{"NarrowerThanTheMarginLeavesTheWidth", 30, L"Ann", L"", L"0dp,0dp,-40dp,24dp"},
                      LabelRow{"ShortNameFits", 300, L"Ann", L"260", L"0dp, 0dp"},
                      LabelRow{"LongNameIsClipped", 80, L"A very long name of a student", L"40",
                               L"0dp,0dp,-40dp,24dp"}),
    [](const ::testing::TestParamInfo<LabelRow>& info) { return info.param.name; });

}  // namespace
