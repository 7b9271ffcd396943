/*
 * Sends mouse messages and fires events on small window trees, then checks who receives them. An
 * event goes to the window's own subscribers first, then along its owners and at last to the
 * host's onEvent, until a handler returns true. Click produces the usual EVT_CMD by a button press
 * and release. Further tests work directly on an SEventSet, the host's timeline handlers, the
 * focus and the object registry.
 */
#include <gtest/gtest.h>

#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

class EventsTest : public soui_testing::SouiTest {
 protected:
  // Left button down and up at the centre of a window.
  static void Click(SWindow* w) {
    // The point comes from the laid-out rectangle, so the windows clicked here are given a size in
    // their pos.
    CPoint c = w->GetWindowRect().CenterPoint();
    w->SSendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(c.x, c.y));
    w->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  }
};

TEST_F(EventsTest, ClickRaisesTheCommandWithSenderIdAndName) {
  SWindow* root = MakeRoot();
  SWindow* btn = root->CreateChildren(L"<imgbtn name=\"go\" id=\"12\" pos=\"0,0,@20,@20\"/>");
  int id = 0;
  SStringW name;
  btn->subscribeEvent(EVT_CMD, [&](EventArgs* e) {
    id = e->idFrom;
    name = e->nameFrom;
    return true;
  });
  Click(btn);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(name, L"go");
}

TEST_F(EventsTest, UnhandledEventsBubbleThroughOwnersToTheHost) {
  SWindow* root = MakeRoot();
  // The two windows around the button have no subscribers, so the event passes both before it
  // reaches the host.
  SWindow* btn = root->CreateChildren(L"<window><window><button name=\"deep\" pos=\"0,0,@10,@10\"/></window></window>")
                     ->FindChildByName(L"deep");
  std::vector<SStringW> hostSaw;
  host_.onEvent = [&](EventArgs& e) {
    hostSaw.push_back(e.nameFrom);
    return TRUE;
  };
  Click(btn);
  ASSERT_EQ(hostSaw.size(), 1u);
  EXPECT_EQ(hostSaw[0], L"deep");

  // A handled event stops at the subscriber; a muted window raises nothing.
  btn->subscribeEvent(EVT_CMD, [](EventArgs*) { return true; });
  Click(btn);
  EXPECT_EQ(hostSaw.size(), 1u);
  btn->GetEventSet()->setMutedState(true);
  EXPECT_FALSE(btn->FireCommand());

  // An id the window does not offer skips local subscribers but still bubbles.
  EventById custom(btn, 10000908, L"custom");
  // Unmuted first, so that muting cannot decide what happens to the custom event.
  btn->GetEventSet()->setMutedState(false);
  btn->FireEvent(custom);
  EXPECT_EQ(hostSaw.size(), 2u);
}

TEST_F(EventsTest, ExplicitOwnerTakesPrecedenceOverTheParent) {
  SWindow* root = MakeRoot();
  SWindow* a = root->CreateChildren(L"<window name=\"a\"/>");
  SWindow* b = root->CreateChildren(L"<check name=\"b\" pos=\"0,0,@10,@10\"/>");
  SButton* ownerBtn = static_cast<SButton*>(root->CreateChildren(L"<button name=\"owner\"/>"));
  (void)a;
  // The owner is a sibling here, not an ancestor, so the event can reach it through this link but
  // not through the parent chain.
  b->SetOwner(ownerBtn);
  int ownerSaw = 0;
  ownerBtn->subscribeEvent(EVT_CMD, [&](EventArgs* e) {
    // The sender remains the check box even when the owner's subscriber handles the event.
    ownerSaw += e->sender == b;
    return true;
  });
  Click(b);
  EXPECT_EQ(ownerSaw, 1);
  EXPECT_TRUE(b->IsChecked());  // a check box toggles before raising the command
}

TEST_F(EventsTest, AWindowMayDestroyItselfInsideItsOwnHandler) {
  SWindow* root = MakeRoot();
  SWindow* btn = root->CreateChildren(L"<button name=\"close\" pos=\"0,0,@10,@10\"/>");
  int destroyedSeen = 0;
  btn->subscribeEvent(EVT_CMD, [&](EventArgs* e) {
    // The lambda still uses its captured reference after this call, so window and subscription
    // must survive until the event has been delivered.
    static_cast<SWindow*>(e->sender)->DestroyWindow();
    ++destroyedSeen;
    return true;
  });
  Click(btn);
  EXPECT_EQ(destroyedSeen, 1);
  EXPECT_EQ(root->FindChildByName(L"close"), nullptr);
}

TEST_F(EventsTest, DisabledButtonsDoNotClick) {
  SWindow* root = MakeRoot();
  SWindow* btn = root->CreateChildren(L"<button enable=\"0\" pos=\"0,0,@10,@10\"/>");
  int clicks = 0;
  // The comma operator counts the call and then returns true.
  btn->subscribeEvent(EVT_CMD, [&](EventArgs*) { return ++clicks, true; });
  Click(btn);
  EXPECT_EQ(clicks, 0);
  btn->EnableWindow(TRUE);
  Click(btn);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventsTest, SubscriptionsCanBeRemovedAndOnlyOfferedEventsAccept) {
  SEventSet set;
  set.addEvent(1, L"one");
  int calls = 0;
  int cookie = 0;
  EXPECT_FALSE(set.subscribeEvent(2, [&](EventArgs*) { return true; }));
  // Returning false leaves the event unhandled, which is why handled is still 0 below. The cookie
  // is what identifies this subscription for removal.
  EXPECT_TRUE(set.subscribeEvent(1, [&](EventArgs*) { return ++calls, false; }, &cookie));
  EventById e(nullptr, 1);
  set.FireEvent(e);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(e.handled, 0);
  EXPECT_TRUE(set.unsubscribeEvent(1, cookie));
  set.FireEvent(e);
  EXPECT_EQ(calls, 1);
}

TEST_F(EventsTest, TimelineRegistrationTwiceKeepsOneEntry) {
  struct Counter : ITimelineHandler {
    int frames = 0;
    void OnNextFrame() override { ++frames; }
  } c;
  EXPECT_TRUE(host_.RegisterTimelineHandler(&c));
  // The duplicate is refused, so a single unregister is enough and a second one reports FALSE.
  EXPECT_FALSE(host_.RegisterTimelineHandler(&c));
  host_.RunTimelineFrame();
  EXPECT_EQ(c.frames, 1);
  EXPECT_TRUE(host_.UnregisterTimelineHandler(&c));
  EXPECT_FALSE(host_.UnregisterTimelineHandler(&c));
  host_.RunTimelineFrame();
  EXPECT_EQ(c.frames, 1);
}

TEST_F(EventsTest, FocusMovesWithKillAndSetFocus) {
  SWindow* root = MakeRoot();
  SWindow* a = root->CreateChildren(L"<edit name=\"a\"/>");
  SWindow* b = root->CreateChildren(L"<edit name=\"b\"/>");
  a->SetFocus();
  EXPECT_TRUE(a->IsFocused());
  b->SetFocus();
  EXPECT_FALSE(a->IsFocused());
  EXPECT_TRUE(b->IsFocused());
  b->DestroyWindow();
  // The host must let go of a destroyed window, or its focus pointer would dangle.
  EXPECT_EQ(host_.GetFocus(), nullptr);
}

// Entries are keyed by kind and name together: a window and a skin may both be called "same", but
// a second window of that name is refused and the first stays.
TEST(Registry, FirstRegistrationWinsAndKindsAreSeparate) {
  SObjectFactoryMgr mgr;
  struct WndA : SWindow {
    SOUI_CLASS_NAME(WndA, SWindow, L"same")
  };
  struct WndB : SWindow {
    SOUI_CLASS_NAME(WndB, SWindow, L"same")
    int marker = 7;
  };
  struct SkinA : SSkinImgList {
    SOUI_CLASS_NAME(SkinA, SSkinImgList, L"same")
  };
  EXPECT_TRUE(mgr.Register<WndA>());
  EXPECT_FALSE(mgr.Register<WndB>());
  EXPECT_TRUE(mgr.Register<SkinA>());
  IObject* w = mgr.CreateObject(Window, L"same");
  IObject* s = mgr.CreateObject(Skin, L"same");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(w->GetObjectType(), Window);
  EXPECT_EQ(s->GetObjectType(), Skin);
  // The marker class lost the name, so the object made must not be a WndB.
  EXPECT_EQ(dynamic_cast<WndB*>(w), nullptr);
  EXPECT_TRUE(w->IsClass(L"window"));
  EXPECT_STREQ(WndA::BaseClassName(), L"window");
  // The caller owns the created objects and has to release them.
  w->Release();
  s->Release();
  EXPECT_EQ(mgr.CreateObject(Window, L"other"), nullptr);
}

}  // namespace
