/*
 * Runs the message box as a modal dialog and as a reusable modeless window, and checks its
 * results, visible parts, texts and notice. In a modal run DoModal blocks, so a test first sets
 * the static modal start hook, which presses a button or inspects the window from inside the loop
 * and so lets DoModal return. In a modeless run the test itself creates the window, sends
 * WM_INITDIALOG, fills the box and shows it, in that order.
 */
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/HostTesting.h"
#include "ui/LiveMessageBoxNew.h"

namespace {

using host_testing::LiveHostTest;

// A missing root or child counts as not visible, so false covers both absent and hidden.
bool Visible(CLiveMessageBoxNew& box, const wchar_t* name) {
  SOUI::SWindow* w = box.GetRoot() ? box.GetRoot()->FindChildByName(name) : nullptr;
  return w != nullptr && w->IsVisible();
}

// An absent child gives a marker text, so a check for an empty text cannot pass on a window that
// is not there.
std::wstring Text(CLiveMessageBoxNew& box, const wchar_t* name) {
  SOUI::SWindow* w = box.GetRoot() ? box.GetRoot()->FindChildByName(name) : nullptr;
  return w ? std::wstring(w->GetWindowText().c_str()) : L"<missing>";
}

class MessageBoxTest : public LiveHostTest {
 protected:
  void TearDown() override {
    // The hook is static and its lambda can hold references to a test's locals; left set, it would
    // reach into the next test.
    SOUI::SHostDialog::SetModalStartHook(nullptr);
    LiveHostTest::TearDown();
  }
  // Runs the box modally and presses `button` once its loop runs; the
  // result and whether the notice came.
  INT_PTR RunAndPress(CLiveMessageBoxNew& box, const wchar_t* button) {
    SOUI::SHostDialog::SetModalStartHook([button](SOUI::SHostDialog* dialog) {
      SOUI::SWindow* w = dialog->GetRoot() ? dialog->GetRoot()->FindChildByName(button) : nullptr;
      // An ASSERT returns from the lambda alone, so the press is skipped but the test function
      // goes on.
      ASSERT_NE(w, nullptr) << "no " << std::string(button, button + wcslen(button));
      EXPECT_TRUE(w->FireCommand());
    });
    return box.DoModal(nullptr);
  }
};

// ---------------------------------------------------------------- results

struct ResultRow {
  const char* name;
  bool confirmForm;
  // Reaches the box in the confirm form only; the select form's constructor is not given it.
  bool notify;
  const wchar_t* button;
  INT_PTR result;
  bool notified;
};
void PrintTo(const ResultRow& r, std::ostream* os) { *os << r.name; }

std::vector<ResultRow> ResultRows() {
  return {
      {"OkGivesOne", false, false, L"btn_ok", CLiveMessageBoxNew::kResultOk, false},
      {"CancelGivesTwo", false, false, L"btn_canncel", CLiveMessageBoxNew::kResultCancel, false},
      {"CloseGivesTwoLikeCancel", false, false, L"btn_close", CLiveMessageBoxNew::kResultCancel, false},
      {"ConfirmGivesSix", true, false, L"btn_confirm", CLiveMessageBoxNew::kResultConfirm, false},
      {"ConfirmWithNotifyAlsoAsksTheClose", true, true, L"btn_confirm", CLiveMessageBoxNew::kResultConfirm, true},
      {"CloseWithNotifyAsksNothing", true, true, L"btn_close", CLiveMessageBoxNew::kResultCancel, false},
  };
}

// The base is already a fixture, so the parameter comes through WithParamInterface; TestWithParam
// would add a second ::testing::Test base.
class MessageBoxResultTest : public MessageBoxTest, public ::testing::WithParamInterface<ResultRow> {};

TEST_P(MessageBoxResultTest, ButtonEndsTheModalRunWithItsResult) {
  const ResultRow& row = GetParam();
  std::unique_ptr<CLiveMessageBoxNew> box;
  if (row.confirmForm) {
    // The fourth argument asks for the confirm group; the last two are the notify flag and the
    // close button.
    box = std::make_unique<CLiveMessageBoxNew>(L"T", L"M", L"Confirm", true, row.notify, true);
  } else {
    box = std::make_unique<CLiveMessageBoxNew>(L"T", L"M", L"Ok", L"Cancel", true);
  }
  int notices = 0;
  box->SetNotify([&notices] { ++notices; });
  EXPECT_EQ(RunAndPress(*box, row.button), row.result);
  // An exact count, so a notice sent twice fails too.
  EXPECT_EQ(notices, row.notified ? 1 : 0);
  // The window is gone once the modal run returns, while the C++ object lives on.
  EXPECT_FALSE(box->IsWindow());
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxResultTest, ::testing::ValuesIn(ResultRows()),
                         [](const ::testing::TestParamInfo<ResultRow>& info) { return info.param.name; });

// ---------------------------------------------------------------- forms

struct FormRow {
  const char* name;
  bool select;
  bool closeButton;
  bool confirmShown;
  bool selectShown;
};
void PrintTo(const FormRow& r, std::ostream* os) { *os << r.name; }

std::vector<FormRow> FormRows() {
  return {
      {"SelectWithClose", true, true, false, true},
      {"SelectWithoutClose", true, false, false, true},
      {"ConfirmWithClose", false, true, true, false},
      {"ConfirmWithoutClose", false, false, true, false},
  };
}

class MessageBoxFormTest : public MessageBoxTest, public ::testing::WithParamInterface<FormRow> {};

// What the modal run shows, as the user sees it once the loop runs.
TEST_P(MessageBoxFormTest, FormChoosesTheGroupAndTheCloseButton) {
  const FormRow& row = GetParam();
  std::unique_ptr<CLiveMessageBoxNew> box =
      row.select ? std::make_unique<CLiveMessageBoxNew>(L"Title", L"Message", L"Ok", L"Cancel", row.closeButton)
                 : std::make_unique<CLiveMessageBoxNew>(L"Title", L"Message", L"Confirm", true, false, row.closeButton);
  // Set by the hook and checked at the end, since expectations inside a hook that did not run
  // could not fail.
  bool seen = false;
  SOUI::SHostDialog::SetModalStartHook([&](SOUI::SHostDialog*) {
    seen = true;
    EXPECT_TRUE(box->IsWindowVisible());
    EXPECT_EQ(Visible(*box, L"wnd_confirm"), row.confirmShown);
    EXPECT_EQ(Visible(*box, L"wnd_select"), row.selectShown);
    EXPECT_EQ(Visible(*box, L"btn_close"), row.closeButton);
    EXPECT_EQ(Text(*box, L"text_title"), L"Title");
    EXPECT_EQ(Text(*box, L"text_msg"), L"Message");
    // The group not in use has empty texts, so the texts follow the form as the visibility does.
    EXPECT_EQ(Text(*box, L"text_ok"), row.select ? L"Ok" : L"");
    EXPECT_EQ(Text(*box, L"text_canncel"), row.select ? L"Cancel" : L"");
    EXPECT_EQ(Text(*box, L"text_confirm"), row.select ? L"" : L"Confirm");
    // Ends the loop from within; the value given here is what DoModal returns.
    box->EndDialog(CLiveMessageBoxNew::kResultCancel);
  });
  EXPECT_EQ(box->DoModal(nullptr), CLiveMessageBoxNew::kResultCancel);
  EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(Forms, MessageBoxFormTest, ::testing::ValuesIn(FormRows()),
                         [](const ::testing::TestParamInfo<FormRow>& info) { return info.param.name; });

// ---------------------------------------------------------------- modeless

// The prompt boxes' use: made once without a modal loop and refilled. A
// button only hides the box, so the next fill shows it again, with all its
// texts replaced.
TEST_F(MessageBoxTest, ModelessBoxHidesOnItsButtonAndIsRefilled) {
  CLiveMessageBoxNew box;
  ASSERT_NE(box.Create(nullptr, WS_POPUP, 0, CW_USEDEFAULT, 0, 0, 0), nullptr);
  // No modal run sends this message here, so the test does, before the first fill.
  box.SendMessage(WM_INITDIALOG);
  // A select form first: a refill must clear its two texts.
  box.SetConfirmMessage(L"T1", L"M1", L"C1", false, false, true);
  EXPECT_TRUE(Visible(box, L"wnd_select"));
  // The three flags are the confirm group, the notice and the close button, so this fill switches
  // the group and takes the close button away.
  box.SetConfirmMessage(L"T2", L"M2", L"C2", true, true, false);
  int notices = 0;
  box.SetNotify([&notices] { ++notices; });
  box.ShowWindow(SW_SHOW);
  EXPECT_EQ(Text(box, L"text_title"), L"T2");
  EXPECT_EQ(Text(box, L"text_msg"), L"M2");
  EXPECT_EQ(Text(box, L"text_confirm"), L"C2");
  EXPECT_EQ(Text(box, L"text_ok"), L"");
  EXPECT_EQ(Text(box, L"text_canncel"), L"");
  EXPECT_TRUE(Visible(box, L"wnd_confirm"));
  EXPECT_FALSE(Visible(box, L"wnd_select"));
  EXPECT_FALSE(Visible(box, L"btn_close"));

  // Modeless, the press that would end a modal run leaves the window existing but hidden.
  ASSERT_TRUE(box.GetRoot()->FindChildByName(L"btn_confirm")->FireCommand());
  EXPECT_TRUE(box.IsWindow());
  EXPECT_FALSE(box.IsWindowVisible());
  EXPECT_EQ(notices, 1);

  // Refilled without notify: the confirm button only hides it again.
  box.SetConfirmMessage(L"T3", L"M3", L"C3", true, false, true);
  box.ShowWindow(SW_SHOW);
  EXPECT_TRUE(box.IsWindowVisible());
  EXPECT_EQ(Text(box, L"text_msg"), L"M3");
  EXPECT_TRUE(Visible(box, L"btn_close"));
  ASSERT_TRUE(box.GetRoot()->FindChildByName(L"btn_confirm")->FireCommand());
  EXPECT_FALSE(box.IsWindowVisible());
  // The callback is still set, yet the count stays at 1: the notify flag of the last fill decides.
  EXPECT_EQ(notices, 1);
  box.DestroyWindow();
}

// The notice may close the box's owner, which destroys the box's window:
// nothing of the window is touched after it.
TEST_F(MessageBoxTest, NoticeThatDestroysTheBoxIsSafe) {
  auto box = std::make_unique<CLiveMessageBoxNew>();
  ASSERT_NE(box->Create(nullptr, WS_POPUP, 0, CW_USEDEFAULT, 0, 0, 0), nullptr);
  box->SendMessage(WM_INITDIALOG);
  box->SetConfirmMessage(L"T", L"M", L"C", true, true, false);
  bool notified = false;
  // Runs inside FireCommand below, so the window goes away while its own button is still handling
  // the press.
  box->SetNotify([&] {
    notified = true;
    box->DestroyWindow();
  });
  box->ShowWindow(SW_SHOW);
  // Points into the window's tree, which the callback destroys, so it must not be used after
  // FireCommand.
  SOUI::SWindow* confirm = box->GetRoot()->FindChildByName(L"btn_confirm");
  confirm->FireCommand();
  EXPECT_TRUE(notified);
  EXPECT_FALSE(box->IsWindow());
}

}  // namespace
