/*
 * Drives the SListBoxEx1 list control through direct calls and window messages, then reads back
 * selection, geometry, events and recorded drawing. The fixture supplies the application, a skin
 * and a 200 by 100 root window, which must exist before a list is built from its layout XML. With
 * rows 20 high, a y coordinate plus the scroll origin, divided by 20, names the row under a point,
 * and the expected rows in the mouse and geometry tests follow from that. Drawing is compared as
 * the text operations a render target records, so both the order and the rectangles count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "shell/SListBoxEx1.h"
#include "soui/SApp.h"

using namespace SOUI;

namespace {

// Each row is 20 high; its text fills all but the last 20 pixels, where the button sits. The click
// tests depend on the button's place and on its id 6, so a change here shifts their coordinates.
const wchar_t kList[] =
    L"<listboxex1 name=\"lb\" pos=\"0,0,-0,-0\" itemHeight=\"20\">"
    L"<template><text name=\"t\" id=\"5\" pos=\"0,0,-20,-0\"/><button name=\"b\" id=\"6\" pos=\"-20,0,-0,-0\"/></template>"
    L"</listboxex1>";

// Builds a new application and root window for each test, so no list, selection or hover state
// carries over.
class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr);
    // Registration has to precede MakeList, because the listboxex1 tag is created through the
    // application's registered window classes.
    app_->RegisterWindowClass<SListBoxEx1>();
    pugi::xml_document skins;
    skins.load_string("<skin><imglist name=\"item_bk\" states=\"3\"/></skin>");
    SSkinPool::Instance().LoadSkins(skins.document_element());
    // Attach takes over the reference made by new instead of adding another, so clearing the
    // pointer in TearDown gives up the fixture's only one.
    root_.Attach(new SWindow());
    root_->SetContainer(&host_);
    root_->Move(0, 0, 200, 100);
  }
  // The windows go before the application whose classes and renderer they use.
  void TearDown() override {
    root_->DestroyWindow();
    root_ = nullptr;
    app_.reset();
  }
  // Adds a list to the root and fills it. A null XML string makes InsertItem use the list's own
  // template, and index -1 appends, so each returned index must equal i; item data runs from 100
  // upwards. The window tree holds the list, and the caller gets a plain pointer that must not be
  // used after the list is destroyed.
  SListBoxEx1* MakeList(const wchar_t* xml = kList, int items = 0) {
    auto* lb = static_cast<SListBoxEx1*>(root_->CreateChildren(xml));
    EXPECT_NE(lb, nullptr);
    for (int i = 0; i < items; ++i) EXPECT_EQ(lb->InsertItem(-1, static_cast<const wchar_t*>(nullptr), 100 + i), i);
    return lb;
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

  std::unique_ptr<SApplication> app_;
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
};

// Runs random inserts, deletes and selections against a plain vector. The selection is tracked as
// a panel pointer rather than an index, so a list that forgets to shift its index after a change
// before the selected row is caught at that step.
TEST_F(ListBoxTest, SelectionAndHoverFollowTheirPanelThroughInsertAndDelete) {
  SListBoxEx1* lb = MakeList(kList, 5);
  // Reference model: the panels in order and the selected panel.
  std::vector<SWindow*> model;
  for (int i = 0; i < 5; ++i) model.push_back(lb->GetItemPanel(i));
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(7);
  SWindow* selectedPanel = nullptr;
  for (int step = 0; step < 300; ++step) {
    int op = static_cast<int>(rng() % 3);
    int n = lb->GetCount();
    // An empty list is forced into the insert branch, which also keeps the remainder by n in the
    // delete branch from dividing by zero.
    if (op == 0 || n == 0) {
      // Gives -1 to n. With five items both -1 and 5 append at index 5, while 0 to 4 insert before
      // that item.
      int at = static_cast<int>(rng() % (n + 2)) - 1;
      int got = lb->InsertItem(at, static_cast<const wchar_t*>(nullptr), step);
      int expectAt = at < 0 || at >= n ? n : at;
      ASSERT_EQ(got, expectAt);
      model.insert(model.begin() + expectAt, lb->GetItemPanel(got));
    } else if (op == 1) {
      int at = static_cast<int>(rng() % n);
      // Must run before the erase, while model[at] is still the doomed panel; deleting the
      // selected item leaves nothing selected.
      if (model[at] == selectedPanel) selectedPanel = nullptr;
      lb->DeleteItem(at);
      model.erase(model.begin() + at);
    } else {
      // Gives -1 to n - 1, where -1 clears the selection.
      int at = static_cast<int>(rng() % (n + 1)) - 1;
      lb->SetCurSel(at);
      selectedPanel = at >= 0 ? model[at] : nullptr;
    }
    ASSERT_EQ(lb->GetCount(), static_cast<int>(model.size()));
    for (int i = 0; i < lb->GetCount(); ++i) {
      ASSERT_EQ(lb->GetItemPanel(i), model[i]);
      // Each panel stores its own index, so every insert or delete has to renumber the panels
      // behind it.
      ASSERT_EQ(static_cast<SItemPanel*>(model[i])->GetItemIndex(), i);
    }
    int sel = lb->GetCurSel();
    ASSERT_EQ(sel == -1 ? nullptr : lb->GetItemPanel(sel), selectedPanel) << "step " << step;
    if (sel != -1) {
      ASSERT_TRUE(lb->GetItemPanel(sel)->IsChecked());
    }
  }
}

// Traces the selected index by hand: 2 becomes 3 after an insert at 0, returns to 2 after that
// item is deleted, and becomes -1 when the selected item itself goes. The three items left make 3
// the first invalid index; out-of-range calls change nothing and return 0, null or false.
TEST_F(ListBoxTest, InsertAndDeleteAroundTheSelection) {
  SListBoxEx1* lb = MakeList(kList, 4);
  lb->SetCurSel(2);
  SWindow* sel = lb->GetItemPanel(2);
  lb->InsertItem(0, static_cast<const wchar_t*>(nullptr), 0);
  EXPECT_EQ(lb->GetCurSel(), 3);
  EXPECT_EQ(lb->GetItemPanel(3), sel);
  lb->DeleteItem(0);
  EXPECT_EQ(lb->GetCurSel(), 2);
  lb->DeleteItem(2);
  EXPECT_EQ(lb->GetCurSel(), -1);
  lb->DeleteItem(99);
  EXPECT_EQ(lb->GetCount(), 3);
  EXPECT_EQ(lb->GetItemData(99), 0);
  EXPECT_EQ(lb->GetItemPanel(-1), nullptr);
  EXPECT_FALSE(lb->SetCurSel(3));
  EXPECT_TRUE(lb->SetCurSel(1));
  EXPECT_FALSE(lb->SetCurSel(1));  // no change, no event
}

// Five rows of 20 exactly fill the height of 100, so no scroll bar is needed and the full width
// remains. Ten rows make 200, and the view then gives up the bar's width.
TEST_F(ListBoxTest, ViewSizeLeavesRoomForTheScrollBar) {
  SListBoxEx1* lb = MakeList(kList, 5);
  EXPECT_EQ(lb->GetViewSize(), CSize(200, 100));
  lb->InsertItem(-1, static_cast<const wchar_t*>(nullptr), 0);
  for (int i = 0; i < 4; ++i) lb->InsertItem(-1, static_cast<const wchar_t*>(nullptr), 0);
  EXPECT_EQ(lb->GetViewSize(), CSize(200 - SScrollView::kScrollBarWidth, 200));
  lb->DeleteAllItems();
  EXPECT_EQ(lb->GetViewSize(), CSize(0, 0));
  EXPECT_EQ(lb->GetCurSel(), -1);
}

TEST_F(ListBoxTest, GeometryWithScrollOrigins) {
  SListBoxEx1* lb = MakeList(kList, 10);
  struct Case {
    int origin;
    int ensure;
    int originAfter;
  } cases[] = {
      {0, 7, 60},    // below the view: becomes the last visible item
      {60, 1, 20},   // above: becomes the first
      {60, 4, 60},   // visible already
      {0, 99, 0},    // outside the list
      {45, 2, 25},   // above the first fully visible item 3
  };
  // EnsureVisible moves by whole rows and keeps a partial offset. From origin 45 the first fully
  // visible item is 3, so showing item 2 moves back one row to 25, not to its top at 40. Item 7
  // ends at 160, which needs origin 60 in a view 100 high.
  for (const auto& c : cases) {
    lb->SetScrollPos(TRUE, c.origin);
    ASSERT_EQ(lb->GetScrollPos(TRUE), c.origin);
    lb->EnsureVisible(c.ensure);
    EXPECT_EQ(lb->GetScrollPos(TRUE), c.originAfter) << c.origin << "/" << c.ensure;
  }
  lb->SetScrollPos(TRUE, 30);
  // Item 2 starts at 40 in the content, so origin 30 puts it at 10.
  EXPECT_EQ(lb->GetItemRect(2), CRect(0, 10, 200, 30));
  CPoint pt(15, 35);
  // HitTest also rewrites the point relative to the item found: 35 + 30 = 65 lies in item 3, which
  // starts at 60, leaving y at 5.
  EXPECT_EQ(lb->HitTest(pt), 3);
  EXPECT_EQ(pt, CPoint(15, 5));
  CPoint scrolledAbove(5, -3);  // above the client, but over scrolled-out item 1
  EXPECT_EQ(lb->HitTest(scrolledAbove), 1);
  lb->SetScrollPos(TRUE, 0);
  CPoint above(5, -3);
  EXPECT_EQ(lb->HitTest(above), -1);
  CPoint below(5, 100);
  // Removing from the end keeps the remaining indices valid. Five rows end at 100, so y = 100 is
  // the first pixel past the last item.
  lb->DeleteItem(9);
  lb->DeleteItem(8);
  lb->DeleteItem(7);
  lb->DeleteItem(6);
  lb->DeleteItem(5);
  EXPECT_EQ(lb->HitTest(below), -1);
}

// A release at y = 85 falls in item 4. The changing event comes first and can veto the change, so
// the cancelled release records one event and the allowed one records two.
TEST_F(ListBoxTest, ReleaseOverAnItemChangesTheSelectionUnlessCancelled) {
  SListBoxEx1* lb = MakeList(kList, 6);
  lb->SetCurSel(1);
  std::vector<std::string> seen;
  bool cancel = false;
  lb->subscribeEvent(EVT_LB_SELCHANGING, [&](EventArgs* e) {
    auto* ev = static_cast<EventLBSelChanging*>(e);
    seen.push_back("changing " + std::to_string(ev->nOldSel) + "," + std::to_string(ev->nNewSel));
    // The list reads this flag after the handlers return; capturing cancel by reference lets one
    // subscription serve both releases.
    ev->bCancel = cancel;
    return true;
  });
  lb->subscribeEvent(EVT_LB_SELCHANGED, [&](EventArgs* e) {
    auto* ev = static_cast<EventLBSelChanged*>(e);
    seen.push_back("changed " + std::to_string(ev->nOldSel) + "," + std::to_string(ev->nNewSel));
    return true;
  });
  cancel = true;
  lb->SSendMessage(WM_MOUSEMOVE, 0, At(10, 85));
  lb->SSendMessage(WM_LBUTTONUP, 0, At(10, 85));
  EXPECT_EQ(lb->GetCurSel(), 1);
  cancel = false;
  lb->SSendMessage(WM_LBUTTONUP, 0, At(10, 85));
  EXPECT_EQ(lb->GetCurSel(), 4);
  EXPECT_EQ(seen, (std::vector<std::string>{"changing 1,4", "changing 1,4", "changed 1,4"}));
  EXPECT_TRUE(lb->GetItemPanel(4)->IsChecked());
  EXPECT_FALSE(lb->GetItemPanel(1)->IsChecked());
  EXPECT_EQ(lb->GetHover(), 4);
  lb->SSendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(lb->GetHover(), -1);
}

// From no selection, Down picks item 0, and both ends stop the movement: Up stays at 0, and three
// more Downs end at 2. Keys the list does not use itself are passed to the owner.
TEST_F(ListBoxTest, KeysMoveTheSelectionAndOthersGoToTheOwner) {
  SListBoxEx1* lb = MakeList(kList, 3);
  lb->SSendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(lb->GetCurSel(), 0);
  lb->SSendMessage(WM_KEYDOWN, VK_UP);
  EXPECT_EQ(lb->GetCurSel(), 0);
  lb->SSendMessage(WM_KEYDOWN, VK_DOWN);
  lb->SSendMessage(WM_KEYDOWN, VK_DOWN);
  lb->SSendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(lb->GetCurSel(), 2);

  // Records key messages before handing them to the base class, so the order of arrival can be
  // compared.
  struct OwnerWnd : SWindow {
    std::vector<std::pair<UINT, WPARAM>> got;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override {
      if (msg == WM_KEYDOWN || msg == WM_CHAR) got.emplace_back(msg, wp);
      return SWindow::ProcessSwndMessage(msg, wp, lp, res);
    }
  };
  SAutoRefPtr<OwnerWnd> owner;
  owner.Attach(new OwnerWnd());
  lb->SSendMessage(WM_KEYDOWN, VK_ESCAPE);  // no owner: kept
  lb->SetOwner(owner);
  lb->SSendMessage(WM_KEYDOWN, VK_ESCAPE, 0x10001);
  lb->SSendMessage(WM_CHAR, 'a');
  // Exactly two entries: the Escape sent before an owner was set is not delivered later.
  EXPECT_EQ(owner->got, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 'a'}}));
  int changed = 0;
  lb->subscribeEvent(EVT_LB_SELCHANGED, [&](EventArgs*) { return ++changed, true; });
  lb->SSendMessage(WM_KEYDOWN, VK_RETURN);  // with an owner: re-notifies the current item
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(lb->OnGetDlgCode(), 0xFFFFu);
  // The list lives until TearDown, longer than this local owner, so the link is cut first.
  lb->SetOwner(nullptr);
}

// Checks which background is drawn under a panel. A skin shows state 0 for a plain row, 1 for a
// hovered one and 2 for the selected one. Without a skin, the selected row gets a solid fill, and
// a hovered row gets the same colour at alpha 0x80 if hotTrack is on. Colours are stored with red
// in the lowest byte, so #010203 becomes 0xFF030201.
TEST_F(ListBoxTest, DrawItemPicksColourOrSkinState) {
  struct Case {
    const wchar_t* attrs;
    int index;  // item 1 is selected, item 2 hovered
    std::vector<std::string> ops;
  } cases[] = {
      {L"", 1, {"FillSolidRect(0,20,200,40,0xFFD19139)", "DrawPanel(1,0,20,200,40)"}},
      {L"", 2, {"DrawPanel(2,0,40,200,60)"}},
      {L"hotTrack=\"1\"", 2, {"FillSolidRect(0,40,200,60,0x80D19139)", "DrawPanel(2,0,40,200,60)"}},
      {L"colorItemBkgnd=\"#010203\"", 0, {"FillSolidRect(0,0,200,20,0xFF030201)", "DrawPanel(0,0,0,200,20)"}},
      {L"itemSkin=\"item_bk\" colorItemBkgnd=\"#010203\"", 1,
       {"FillSolidRect(0,20,200,40,0xFF030201)", "DrawSkin(item_bk,0,20,200,40,2)", "DrawPanel(1,0,20,200,40)"}},
      {L"itemSkin=\"item_bk\" hotTrack=\"1\"", 2, {"DrawSkin(item_bk,0,40,200,60,1)", "DrawPanel(2,0,40,200,60)"}},
      {L"itemSkin=\"item_bk\"", 3, {"DrawSkin(item_bk,0,60,200,80,0)", "DrawPanel(3,0,60,200,80)"}},
  };
  for (const auto& c : cases) {
    std::wstring xml = std::wstring(L"<listboxex1 pos=\"0,0,-0,-0\" ") + c.attrs + L"><template/></listboxex1>";
    SListBoxEx1* lb = MakeList(xml.c_str(), 4);
    lb->SetCurSel(1);
    // y = 45 lies in item 2, which makes it the hovered row while item 1 stays selected.
    lb->SSendMessage(WM_MOUSEMOVE, 0, At(5, 45));
    int dispInfo = -1;
    // Subscribed after selection and hover are set, so that dispInfo reports the DrawItem call
    // below and not an earlier redraw.
    lb->subscribeEvent(EventLBGetDispInfo::EventID, [&](EventArgs* e) {
      auto* ev = static_cast<EventLBGetDispInfo*>(e);
      dispInfo = ev->iItem;
      EXPECT_EQ(ev->bSel, ev->iItem == 1);
      EXPECT_EQ(ev->bHover, ev->iItem == 2);
      return true;
    });
    SRenderTarget rt;
    CRect rc = lb->GetItemRect(c.index);
    lb->DrawItem(&rt, rc, c.index);
    EXPECT_EQ(rt.Ops(), c.ops) << ToUtf8(c.attrs) << " item " << c.index;
    EXPECT_EQ(dispInfo, c.index);
    lb->DestroyWindow();
  }
}

TEST_F(ListBoxTest, ARedrawnItemIsDrawnOnATargetOfTheApplicationsRenderer) {
  // Notes the size of each requested target, then lets the base class create it.
  struct CountingFactory : SRenderFactory {
    bool CreateRenderTarget(IRenderTarget** rt, int w, int h) override {
      made.push_back(CSize(w, h));
      return SRenderFactory::CreateRenderTarget(rt, w, h);
    }
    std::vector<CSize> made;
  };
  auto* factory = new CountingFactory();
  // The fixture's application already has a renderer, so the windows and then the application are
  // torn down and rebuilt around this factory.
  root_->DestroyWindow();
  app_.reset();
  app_ = std::make_unique<SApplication>(factory, nullptr);
  // Drops the test's own reference; the application's reference keeps the factory alive for the
  // check of made.
  factory->Release();
  app_->RegisterWindowClass<SListBoxEx1>();
  root_.Attach(new SWindow());
  root_->SetContainer(&host_);
  root_->Move(0, 0, 200, 100);
  SListBoxEx1* lb = MakeList(L"<listboxex1 pos=\"0,0,-0,-0\"><template/></listboxex1>", 3);
  lb->SetCurSel(1);
  // Nothing was selected before, so SetCurSel redraws one row and needs one target, clipped to
  // that row.
  ASSERT_EQ(factory->made.size(), 1u);
  auto* rt = dynamic_cast<SRenderTarget*>(lb->LastRedrawTarget());
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->Ops().front(), "PushClipRect(0,20,200,40)");
  EXPECT_EQ(rt->OpsStartingWith("DrawPanel"), std::vector<std::string>{"DrawPanel(1,0,20,200,40)"});
  EXPECT_EQ(rt->Ops().back(), "PopClip()");
}

TEST_F(ListBoxTest, PaintDrawsOnlyTheVisibleRowsInsideAClip) {
  SListBoxEx1* lb = MakeList(L"<listboxex1 pos=\"0,0,-0,-0\"><template/></listboxex1>", 10);
  lb->SetScrollPos(TRUE, 30);
  SRenderTarget rt;
  // The render target travels in the message's WPARAM.
  lb->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
  auto panels = rt.OpsStartingWith("DrawPanel");
  // Origin 30 shows content 30 to 130; item 1 (20 to 40) and item 6 (120 to 140) are cut at the
  // edges but still drawn.
  ASSERT_EQ(panels.size(), 6u);  // rows 1..6 meet the client area
  EXPECT_EQ(panels.front(), "DrawPanel(1,0,-10,200,10)");
  EXPECT_EQ(panels.back(), "DrawPanel(6,0,90,200,110)");
  EXPECT_EQ(rt.Ops().front(), "PushClipRect(0,0,200,100)");
  EXPECT_EQ(rt.Ops().back(), "PopClip()");
}

TEST_F(ListBoxTest, AttributesAndTemplates) {
  SListBoxEx1* lb = MakeList(L"<listboxex1 ITEMHEIGHT=\"0x1E\" itemheight=\"0x1E\"/>");
  EXPECT_EQ(lb->GetItemHeight(), 30);
  EXPECT_EQ(lb->InsertItem(0, static_cast<const wchar_t*>(nullptr), 0), -1);  // no template
  EXPECT_FALSE(lb->SetItemCount(2));
  EXPECT_EQ(lb->InsertItem(0, L"<not xml", 0), -1);
  // An item with its own XML needs no template.
  EXPECT_EQ(lb->InsertItem(0, L"<item><text name=\"x\"/></item>", 9), 0);
  EXPECT_NE(lb->GetItemPanel(0)->FindChildByName(L"x"), nullptr);
  EXPECT_FALSE(lb->SetItemCount(2, L"<template/>"));  // has items already
  // An empty colour is refused and the previous value stays.
  EXPECT_TRUE(FAILED(lb->SetAttribute(L"colorItemSelBkgnd", L"", FALSE)));
  EXPECT_EQ(lb->GetItemSelBkgndColor(), 0xFFD19139u);
  EXPECT_EQ(lb->SetAttribute(L"hotTrack", L"1", FALSE), S_HANDLED_NO_REPAINT);
  EXPECT_TRUE(lb->IsHotTrack());
  EXPECT_EQ(lb->SetAttribute(L"itemHeight", L"0", FALSE), S_HANDLED_NO_REPAINT);
  EXPECT_EQ(lb->GetItemHeight(), 1);  // kept positive

  // Items in the layout are created with the list: cursel picks the selection, item data may be
  // decimal or hexadecimal, and a missing value reads as 0.
  SListBoxEx1* withItems = MakeList(
      L"<listboxex1><items cursel=\"1\"><item itemdata=\"7\"><text name=\"a\"/></item><item itemdata=\"0x10\"/>"
      L"<item/></items></listboxex1>");
  EXPECT_EQ(withItems->GetCount(), 3);
  EXPECT_EQ(withItems->GetItemData(0), 7);
  EXPECT_EQ(withItems->GetItemData(1), 16);
  EXPECT_EQ(withItems->GetItemData(2), 0);
  EXPECT_EQ(withItems->GetCurSel(), 1);
  EXPECT_NE(withItems->GetItemPanel(0)->FindChildByName(L"a"), nullptr);

  SListBoxEx1* empty = MakeList(L"<listboxex1/>");
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_TRUE(empty->SetItemCount(0, L"<template/>"));
}

TEST_F(ListBoxTest, AClickInsideAPanelReachesTheListAsThePanelEvent) {
  SListBoxEx1* lb = MakeList(kList, 3);
  int cmdFrom = 0;
  SObject* panel = nullptr;
  lb->subscribeEvent(EVT_OFPANEL, [&](EventArgs* e) {
    auto* ev = static_cast<EventOfPanel*>(e);
    // Other panel events can arrive through the same wrapper, so only the button's command
    // supplies the id.
    if (ev->pOrgEvt->GetID() == EVT_CMD) cmdFrom = ev->pOrgEvt->idFrom;
    panel = ev->pPanel;
    return true;
  });
  // Item 1, its button at the right end (x 180..200).
  lb->SSendMessage(WM_MOUSEMOVE, 0, At(190, 25));
  lb->SSendMessage(WM_LBUTTONDOWN, 0, At(190, 25));
  lb->SSendMessage(WM_LBUTTONUP, 0, At(190, 25));
  EXPECT_EQ(cmdFrom, 6);
  EXPECT_EQ(panel, lb->GetItemPanel(1));
  EXPECT_EQ(lb->GetCurSel(), 1);  // the release also selected the item
  auto* p1 = static_cast<SItemPanel*>(lb->GetItemPanel(1));
  ASSERT_GE(p1->FrameEvents().size(), 3u);
  EXPECT_EQ(p1->FrameEvents()[0].msg, static_cast<UINT>(WM_MOUSEHOVER));
  EXPECT_EQ(GET_Y_LPARAM(p1->FrameEvents()[0].lp), 5);  // item-relative point
}

// While a button holds the capture, mouse messages go to its panel wherever the pointer is. y = 65
// becomes 45 relative to item 1, whose top is 20.
TEST_F(ListBoxTest, ACapturingPanelGetsTheMouseAndLosingItClearsCapture) {
  SListBoxEx1* lb = MakeList(kList, 3);
  lb->SSendMessage(WM_MOUSEMOVE, 0, At(190, 25));
  lb->SSendMessage(WM_LBUTTONDOWN, 0, At(190, 25));  // the button takes the capture
  auto* p1 = static_cast<SItemPanel*>(lb->GetItemPanel(1));
  // Drops the earlier hover, move and press, so that the next move can be counted alone.
  p1->ClearFrameEvents();
  lb->SSendMessage(WM_MOUSEMOVE, 0, At(10, 65));  // over item 3, but captured by item 1
  ASSERT_EQ(p1->FrameEvents().size(), 1u);
  EXPECT_EQ(GET_Y_LPARAM(p1->FrameEvents()[0].lp), 45);
  EXPECT_EQ(lb->GetHover(), 1);
  // Deleting the capturing panel must also end the list's capture, or later moves would still be
  // aimed at the removed panel. The former item 2 is now item 1 and takes the hover.
  lb->DeleteItem(1);
  EXPECT_FALSE(lb->IsCaptured());
  lb->SSendMessage(WM_MOUSEMOVE, 0, At(10, 25));
  EXPECT_EQ(lb->GetHover(), 1);
}

}  // namespace
