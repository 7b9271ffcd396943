/*
 * Builds combo boxes from markup and checks their entries, selection and drop-down. Entries are
 * panels made from the template in the list style, whether they come from the markup or from
 * InsertItem. One list window serves a combo for its whole life: opening moves it into the
 * drop-down window and closing takes it out again, so the selection survives. Keys and clicks are
 * sent to that list, and the tests watch the events that the combo raises in answer.
 */
#include <gtest/gtest.h>

#include <memory>

#include "shell/SComboBoxEx1.h"
#include "soui/SApp.h"

using namespace SOUI;

namespace {

// The combo finds the text and icon inside a panel by id, so id_text and id_icon must match the
// template; "0x10" is 16. The second item's data 0x20 reads as 32, and the third has none and gets
// 0. The "del" button takes the last 20 of the 150 pixels.
const wchar_t kCombo[] =
    L"<comboboxex1 name=\"cameras_combox\" pos=\"0,0,@150,@30\" id_text=\"0x10\" id_icon=\"17\" dropHeight=\"200\">"
    L"<liststyle itemHeight=\"20\" margin=\"0,2,0,2\">"
    L"<template><img id=\"17\" skin=\"device_icons\" pos=\"0,0,@16,@16\"/><text id=\"16\" pos=\"20,0,-20,-0\"/>"
    L"<button id=\"30\" name=\"del\" pos=\"-20,0,-0,-0\"/></template></liststyle>"
    L"<items><item data=\"11\" text=\"Cam A\" icon=\"2\"/><item data=\"0x20\" text=\"Cam B\"/><item text=\"Cam C\"/></items>"
    L"</comboboxex1>";

class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr);
    // Both classes must be registered before any markup is parsed, since CreateChildren makes
    // windows by their tag name.
    app_->RegisterWindowClass<SListBoxEx1>();
    app_->RegisterWindowClass<SComboBoxEx1>();
    pugi::xml_document skins;
    skins.load_string("<skin><imglist name=\"device_icons\" states=\"6\"/></skin>");
    // The skin the icons refer to has to be in the pool before a combo is created.
    SSkinPool::Instance().LoadSkins(skins.document_element());
    root_.Attach(new SWindow());
    root_->SetContainer(&host_);
    root_->Move(0, 0, 400, 300);
  }
  void TearDown() override {
    // The window tree goes first, while the application that registered its classes still exists.
    root_->DestroyWindow();
    root_ = nullptr;
    app_.reset();
  }
  // The combo becomes a child of root_, so the caller does not own it and TearDown destroys it
  // with the tree.
  SComboBoxEx1* Make(const wchar_t* xml = kCombo) {
    auto* c = static_cast<SComboBoxEx1*>(root_->CreateChildren(xml));
    EXPECT_NE(c, nullptr);
    return c;
  }
  std::unique_ptr<SApplication> app_;
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
};

TEST_F(ComboTest, ItemsFromMarkupLandInThePanels) {
  SComboBoxEx1* combo = Make();
  EXPECT_EQ(combo->GetTextId(), 16);
  EXPECT_EQ(combo->GetIconId(), 17);
  ASSERT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetItemData(0), 11);
  EXPECT_EQ(combo->GetItemData(1), 32);
  EXPECT_EQ(combo->GetItemData(2), 0);
  EXPECT_EQ(combo->GetLBText(1), L"Cam B");
  // An index outside 0 to 2 gives an empty text rather than an error.
  EXPECT_EQ(combo->GetLBText(-1), L"");
  EXPECT_EQ(combo->GetLBText(3), L"");
  auto* icon = combo->GetListBox()->GetItemPanel(0)->FindChildByID2<SImageWnd>(17);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetIcon(), 2);
  // Without a curSel attribute nothing is selected, even though there are entries.
  EXPECT_EQ(combo->GetCurSel(), -1);
  SListBoxEx1* lb = combo->GetListBox();
  EXPECT_EQ(lb->GetID(), SComboBoxEx1::kListBoxId);
  EXPECT_EQ(lb->GetOwner(), combo);
  EXPECT_TRUE(lb->IsHotTrack());
  // The list fills whatever window it is placed in, which is how it takes the drop-down's size
  // later.
  EXPECT_EQ(lb->GetAttribute(L"pos"), L"0,0,-0,-0");
}

TEST_F(ComboTest, EntriesAddedLaterGetTextAndIconAndInitialSelectionApplies) {
  SComboBoxEx1* combo = Make(
      L"<comboboxex1 id_text=\"16\" id_icon=\"17\" curSel=\"0\"><liststyle><template><img id=\"17\"/><text id=\"16\"/>"
      L"</template></liststyle><items><item text=\"first\"/></items></comboboxex1>");
  EXPECT_EQ(combo->GetCurSel(), 0);
  // InsertItem returns the index the entry ended up at. Both -1 and 99 append, giving first, Mic
  // 1, Mic 2; inserting at 0 then shifts all by one, so Mic 1 is found at 2 and the selection
  // moves from 0 to 1.
  EXPECT_EQ(combo->InsertItem(-1, L"Mic 1", 3, 77), 1);
  EXPECT_EQ(combo->InsertItem(99, L"Mic 2", 1, 78), 2);
  EXPECT_EQ(combo->InsertItem(0, L"Mic 0", 0, 76), 0);
  EXPECT_EQ(combo->GetLBText(2), L"Mic 1");
  EXPECT_EQ(combo->GetItemData(2), 77);
  EXPECT_EQ(combo->GetCurSel(), 1);  // "first" moved down
  EXPECT_EQ(combo->GetListBox()->GetItemPanel(2)->FindChildByID2<SImageWnd>(17)->GetIcon(), 3);

  // The template alone is enough: a combo without an items element can still be filled later.
  SComboBoxEx1* noItems = Make(L"<comboboxex1 id_text=\"16\"><liststyle><template><text id=\"16\"/></template></liststyle></comboboxex1>");
  EXPECT_EQ(noItems->GetCount(), 0);
  EXPECT_EQ(noItems->InsertItem(-1, L"x", 0, 1), 0);
  EXPECT_EQ(noItems->GetLBText(0), L"x");
}

TEST_F(ComboTest, WithoutATemplateItemsAreSkippedAndInsertFails) {
  SComboBoxEx1* combo = Make(L"<comboboxex1><liststyle/><items><item text=\"a\"/></items></comboboxex1>");
  EXPECT_EQ(combo->GetCount(), 0);
  // An entry's panel is built from the template, so without one nothing can be inserted and the
  // result is -1.
  EXPECT_EQ(combo->InsertItem(-1, L"a", 0, 0), -1);
  SComboBoxEx1* bare = Make(L"<comboboxex1/>");
  // Even an empty tag gets its list, so GetListBox can be used before there are entries.
  EXPECT_NE(bare->GetListBox(), nullptr);
  EXPECT_EQ(bare->InsertItem(-1, L"a", 0, 0), -1);
  EXPECT_FALSE(bare->SetCurSel(0));
}

TEST_F(ComboTest, SetCurSelRaisesTheComboSelectionOnlyOnChange) {
  SComboBoxEx1* combo = Make();
  std::vector<int> sels;
  combo->subscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
    sels.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
    return true;
  });
  // Only the first call changes something. The second repeats the index and the third is one past
  // the last entry; both return false and raise no event.
  EXPECT_TRUE(combo->SetCurSel(2));
  EXPECT_FALSE(combo->SetCurSel(2));
  EXPECT_FALSE(combo->SetCurSel(3));
  EXPECT_EQ(sels, std::vector<int>{2});
}

TEST_F(ComboTest, DropDownHeightIsCappedByTheEntries) {
  struct Case {
    int entries;
    int height;
  } cases[] = {{0, 200}, {3, 64}, {30, 200}};
  for (const auto& c : cases) {
    SComboBoxEx1* combo = Make(
        L"<comboboxex1 dropHeight=\"200\"><liststyle itemHeight=\"20\" margin=\"0,2,0,2\"><template/></liststyle></comboboxex1>");
    for (int i = 0; i < c.entries; ++i) combo->InsertItem(-1, L"", 0, i);
    combo->DropDown();
    ASSERT_TRUE(combo->IsDropDown());
    EXPECT_EQ(combo->GetDropDownWnd()->GetWindowRect().Height(), c.height) << c.entries;
    combo->CloseUp();
    // The combo is destroyed in each round, so the next case starts with a new list.
    combo->DestroyWindow();
  }
}

TEST_F(ComboTest, TheListMovesIntoTheDropDownAndBack) {
  SComboBoxEx1* combo = Make();
  combo->SetCurSel(2);
  SListBoxEx1* lb = combo->GetListBox();
  EXPECT_FALSE(lb->IsVisible());
  combo->DropDown();
  SDropDownWnd* dd = combo->GetDropDownWnd();
  // While open, the drop-down window is the list's parent; after CloseUp it has none and is
  // hidden.
  EXPECT_EQ(lb->GetParent(), dd);
  EXPECT_TRUE(lb->IsVisible());
  EXPECT_TRUE(lb->IsFocused());
  EXPECT_EQ(lb->GetWindowRect(), dd->GetWindowRect());
  combo->CloseUp();
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(lb->GetParent(), nullptr);
  EXPECT_FALSE(lb->IsVisible());
  // The list gets the combo's container back, so it does not keep pointing at the drop-down that
  // is gone.
  EXPECT_EQ(lb->GetContainer(), combo->GetContainer());
  combo->DropDown();  // the same list again
  EXPECT_EQ(combo->GetListBox(), lb);
  // The selection made before the first opening is still there, since the list itself was moved
  // and not rebuilt.
  EXPECT_EQ(lb->GetCurSel(), 2);
}

TEST_F(ComboTest, ListSelectionWhileOpenUpdatesTheComboAndStaysOpen) {
  SComboBoxEx1* combo = Make(
      L"<comboboxex1 dropDown=\"0\" id_text=\"16\"><liststyle><template><text id=\"16\"/></template></liststyle>"
      L"<items><item text=\"a\"/><item text=\"b\"/></items></comboboxex1>");
  // dropDown="0" gives the combo an edit part, which is needed to see the chosen text appear.
  ASSERT_NE(combo->GetEditPart(), nullptr);
  std::vector<int> sels;
  combo->subscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
    sels.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
    return true;
  });
  combo->DropDown();
  SListBoxEx1* lb = combo->GetListBox();
  // With nothing selected the first key goes to entry 0 and the second to entry 1. Each step
  // raises its own combo event, and the edit text follows without closing the list.
  lb->SSendMessage(WM_KEYDOWN, VK_DOWN);
  lb->SSendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(sels, (std::vector<int>{0, 1}));
  EXPECT_EQ(combo->GetEditPart()->GetWindowText(), L"b");
  EXPECT_TRUE(combo->IsDropDown());

  // Closed: the list's own event goes to the base unchanged (no combo selection event).
  combo->CloseUp();
  // Fired by hand, because a closed list gets no keys. The event stays unhandled and the count
  // stays at 2.
  EventLBSelChanged evt(lb);
  EXPECT_FALSE(lb->FireEvent(evt));
  EXPECT_EQ(sels.size(), 2u);
}

TEST_F(ComboTest, CommandsInsideAnEntryRaiseTheItemEventAndCloseUnlessCancelled) {
  SComboBoxEx1* combo = Make();
  // The handler reads cancel through a reference, so one subscription covers both outcomes.
  bool cancel = true;
  int clickedId = 0;
  combo->subscribeEvent(EventOfComoboxExItem::EventID, [&](EventArgs* e) {
    auto* ev = static_cast<EventOfComoboxExItem*>(e);
    clickedId = ev->origin->idFrom;
    ev->cancel = cancel;
    return true;
  });
  combo->DropDown();
  SListBoxEx1* lb = combo->GetListBox();
  auto clickDelete = [&](int item) {
    // x = 140 is inside the button, which spans 130 to 150. Entry 1 begins at 2 + 20 = 22, so y =
    // 25 hits it, and entry 0 is hit at y = 5.
    LPARAM at = MAKELPARAM(140, item * 20 + 5);  // the "del" button at the right end
    lb->SSendMessage(WM_MOUSEMOVE, 0, at);
    lb->SSendMessage(WM_LBUTTONDOWN, 0, at);
    lb->SSendMessage(WM_LBUTTONUP, 0, at);
  };
  // The cancelled click comes first, since it leaves the list open for the second one.
  clickDelete(1);
  EXPECT_EQ(clickedId, 30);
  EXPECT_TRUE(combo->IsDropDown());
  cancel = false;
  clickedId = 0;
  clickDelete(0);
  EXPECT_EQ(clickedId, 30);
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(lb->GetParent(), nullptr);
}

TEST_F(ComboTest, EscapeInTheOpenListClosesTheDropDown) {
  SComboBoxEx1* combo = Make();
  combo->DropDown();
  // The key goes to the list, which holds the focus while open, and not to the combo.
  combo->GetListBox()->SSendMessage(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(combo->IsDropDown());
}

TEST_F(ComboTest, AttributeResultsAndClass) {
  SComboBoxEx1* combo = Make(L"<comboboxex1/>");
  EXPECT_EQ(combo->SetAttribute(L"id_text", L"0x10", FALSE), S_HANDLED_NO_REPAINT);
  EXPECT_EQ(combo->GetTextId(), 16);
  // Attribute names match in any case, and ids may be decimal or hexadecimal.
  EXPECT_EQ(combo->SetAttribute(L"ID_ICON", L"12", FALSE), S_HANDLED_NO_REPAINT);
  EXPECT_EQ(combo->GetIconId(), 12);
  EXPECT_TRUE(combo->IsClass(L"comboboxex1"));
  // The class check also holds for the base class, so code that looks for "combobase" accepts this
  // combo.
  EXPECT_TRUE(combo->IsClass(L"combobase"));
  EXPECT_EQ(combo->GetObjectType(), Window);
}

}  // namespace
