/*
 * These tests run the client's message, entering, about, quit and settings dialogs modally and
 * check what they show, which result they end with and what they store. A test builds a dialog,
 * and RunModal hands it to a callback that reads children by their layout names and posts clicks.
 * The value RunModal returns is the code of whichever button ended the dialog. Four of the dialogs
 * have tables of cases whose rows give the clicks and the expected result, and the settings table
 * also compares memory and file afterwards. The entering window needs a started browser engine, so
 * it has its own fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/CefLoad.h"
#include "browser/CefWnd.h"
#include "cef/CefTesting.h"
#include "client/EnteringClassRoomWnd.h"
#include "client/LoginLogic.h"
#include "client/MessageDlg.h"
#include "client/SettingsDialogs.h"
#include "soui/SControls.h"
#include "support/DialogDriver.h"
#include "support/FakeLoginHost.h"
#include "support/SettingsFolder.h"

namespace {

using KorvelClient::CAboutDlg;
using KorvelClient::CEnteringClassRoomWnd;
using KorvelClient::CLoginLogic;
using KorvelClient::CMessageDlg;
using KorvelClient::CQuitDlg;
using KorvelClient::CSystemSettingDlg;
using settings_test::Child;
using settings_test::PostClick;
using settings_test::RunModal;
using settings_test::Str;
using SOUI::SHostDialog;

// A child that the layout lacks reads as not visible, so false covers both a hidden child and an
// absent one.
bool Visible(SOUI::SHostWnd& dialog, const wchar_t* name) {
  SOUI::SWindow* child = Child(dialog, name);
  return child != nullptr && child->IsVisible();
}

// An absent child gives a marker text instead of an empty string, so a comparison fails with a
// telling message and an absent child is never mistaken for one without text.
std::wstring Text(SOUI::SHostWnd& dialog, const wchar_t* name) {
  SOUI::SWindow* child = Child(dialog, name);
  return child ? std::wstring(child->GetWindowText().c_str()) : L"<missing>";
}

class DialogTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // the dialogs, which are locals of the body.
  settings_test::DialogApp app_;
};

// ------------------------------------------------------------ message dialog

struct MessageCase {
  // The name generator turns this into the end of the test's name, so googletest needs it unique
  // within the table and made only of letters, digits and underscores.
  const char* name;
  bool withClose;
  std::vector<const wchar_t*> clicks;  // in order; a hidden button takes no click
  INT_PTR result;
};
// Googletest finds this overload by the argument's type and prints the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageDlgTest : public DialogTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageDlgTest, ShowsTheButtonsOfItsFlagsAndEndsByTheOneClicked) {
  CMessageDlg dialog(L"Title", L"The query failed", L"Got it", GetParam().withClose);
  // The confirm button alone gives 8, and asking for the close button adds 1, which makes 9.
  EXPECT_EQ(dialog.GetButtons(), GetParam().withClose ? 9 : 8);
  const INT_PTR result = RunModal(dialog, [&](SHostDialog& d) {
    EXPECT_EQ(Text(d, L"msgtitle"), L"Title");
    EXPECT_EQ(Text(d, L"msgtext"), L"The query failed");
    EXPECT_TRUE(Visible(d, L"BTN_CONFIRM"));
    EXPECT_EQ(Text(d, L"BTN_CONFIRM"), L"Got it");
    EXPECT_FALSE(Visible(d, L"BTN_OK"));
    EXPECT_FALSE(Visible(d, L"BTN_CANCLE"));
    EXPECT_EQ(Visible(d, L"BTN_CLOSE"), GetParam().withClose);
    // PostClick must report true even for the hidden buttons in the last row, so its return value
    // does not tell whether a button reacted. The modal result does: there BTN_CLOSE is posted
    // first, and had it reacted the dialog would have ended with 2 instead of the 1 that
    // BTN_CONFIRM gives.
    for (const wchar_t* name : GetParam().clicks) EXPECT_TRUE(PostClick(d, name));
  });
  EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MessageDlgTest,
    ::testing::Values(MessageCase{"ConfirmOnly", false, {L"BTN_CONFIRM"}, 1},
                      MessageCase{"CloseButton", true, {L"BTN_CLOSE"}, 2},
                      MessageCase{"ConfirmBesideClose", true, {L"BTN_CONFIRM"}, 1},
                      // Where the hidden buttons sit nothing happens; confirm still ends it.
                      MessageCase{"HiddenButtonsTakeNoClick", false, {L"BTN_CLOSE", L"BTN_CANCLE", L"BTN_OK", L"BTN_CONFIRM"}, 1}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AMessageLayoutWithoutItsChildrenIsSkippedNotFollowed) {
  CMessageDlg dialog(L"t", L"m", L"c", true);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<SOUI width=\"200\" height=\"100\"><root><button name=\"BTN_CONFIRM\" pos=\"10,10,@80,@30\"/></root></SOUI>"));
  // The layout is swapped before the dialog runs. It holds only BTN_CONFIRM, so the title, the
  // text and the requested close button have no child to go to, and the dialog must still run and
  // end with 1. The node is just a handle into doc, which therefore has to live until RunModal is
  // done.
  dialog.SetLayoutXml(doc.child("SOUI"));
  EXPECT_EQ(RunModal(dialog, [](SHostDialog& d) { PostClick(d, L"BTN_CONFIRM"); }), 1);
}

// -------------------------------------------------------- web-cast entering

// Page windows need the browser engine.
class EnteringWndTest : public ::testing::Test {
 protected:
  // The order matters: the arguments are set before the engine starts, and the dialog application
  // is made only once the engine runs. If Initialize fails, the assertion leaves SetUp with app_
  // still null, and googletest skips the test body but still calls TearDown.
  void SetUp() override {
    cef_testing::SetProcessArguments({"Korvel"});
    ASSERT_TRUE(Korvel::CefLoad::Initialize());
    app_ = std::make_unique<settings_test::DialogApp>();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, so the application is gone before the engine
    // stops. Resetting a null pointer does nothing, which covers a SetUp that ended early.
    app_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
  }
  // A pointer rather than a plain member, because a member would be built before SetUp starts the
  // engine and destroyed after TearDown has stopped it.
  std::unique_ptr<settings_test::DialogApp> app_;
};

TEST_F(EnteringWndTest, TheEnteringWindowLoadsTheWebCastPageHiddenAndEndsOnlyByClose) {
  const std::wstring url = L"https://localhost:1/files/webcast.html?sign=x";
  CEnteringClassRoomWnd dialog(url);
  const INT_PTR result = RunModal(dialog, [&](SHostDialog&) {
    // A failed ASSERT leaves only this lambda, not the test, and it compiles because the lambda
    // returns void. It comes first because the lines below dereference the page window.
    ASSERT_NE(dialog.GetPageWindow(), nullptr);
    EXPECT_EQ(std::wstring(dialog.GetPageWindow()->GetUrl().c_str()), url);
    // Any state but kNothing will do: the point is that a load was begun, not how far it has come
    // by now.
    EXPECT_NE(dialog.GetPageWindow()->GetPageState(), Korvel::CefWnd::kNothing);
    EXPECT_EQ(dialog.GetPageElement()->GetName(), SOUI::SStringW(L"krvwindow"));
    EXPECT_FALSE(dialog.GetPageElement()->IsVisible());
    EXPECT_EQ(dialog.GetPageWindow()->GetOwnerHostHwnd(), dialog.m_hWnd);
    // The web container's area is no button.
    PostClick(dialog, L"webcontainer");
    PostClick(dialog, L"btn_close");
  });
  EXPECT_EQ(result, 8);
}

// The counterpart of the test above: the page window and its hidden element exist here too, but
// with no address the state stays at kNothing, and btn_close still ends the dialog with 8.
TEST_F(EnteringWndTest, TheEnteringWindowWithoutAnAddressMakesTheHiddenPageAndLoadsNothing) {
  CEnteringClassRoomWnd dialog;
  const INT_PTR result = RunModal(dialog, [&](SHostDialog&) {
    ASSERT_NE(dialog.GetPageWindow(), nullptr);
    EXPECT_EQ(std::wstring(dialog.GetPageWindow()->GetUrl().c_str()), L"");
    EXPECT_EQ(dialog.GetPageWindow()->GetPageState(), Korvel::CefWnd::kNothing);
    EXPECT_FALSE(dialog.GetPageElement()->IsVisible());
    PostClick(dialog, L"btn_close");
  });
  EXPECT_EQ(result, 8);
}

// --------------------------------------------------------------------- about

struct AboutCase {
  const char* name;
  // Goes to the CLoginLogic constructor. In the table 1 selects the teacher texts, while 0 and 2
  // share the student ones.
  int identity;
  bool newer;
  // This and desc are keys that Str resolves when comparing, not the texts themselves, so
  // rewording a text does not break the table.
  const wchar_t* title;
  const wchar_t* desc;
  const wchar_t* click;
  INT_PTR result;
};
void PrintTo(const AboutCase& c, std::ostream* os) { *os << c.name; }

class AboutDlgTest : public DialogTest, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(AboutDlgTest, ShowsTheRolesTextsTheVersionAndTheUpdateButtonOnlyForANewerVersion) {
  // The fake's version and offer are filled in before the login and the dialog are built on it.
  // The order of declaration also makes the dialog go first, then the login, then the host whose
  // address the login was given.
  settings_test::FakeLoginHost host;
  host.facts.fileVersion = L"1.2.3.4";
  host.offer.hasUpdate = GetParam().newer ? 1 : 0;
  CLoginLogic login(&host, GetParam().identity);
  CAboutDlg dialog(login);
  const INT_PTR result = RunModal(dialog, [&](SHostDialog& d) {
    EXPECT_EQ(Text(d, L"textVersion"), CAboutDlg::FormatOne(Str(L"about_ver_format"), L"1.2.3.4"));
    // The equality above would also hold if the format text had no place for the version, because
    // FormatOne then returns the format unchanged on both sides. This check demands that the
    // number really appears.
    EXPECT_THAT(Text(d, L"textVersion"), ::testing::HasSubstr(L"1.2.3.4"));
    EXPECT_EQ(Text(d, L"textTitle"), Str(GetParam().title));
    EXPECT_EQ(Text(d, L"textDesc"), Str(GetParam().desc));
    EXPECT_EQ(Visible(d, L"btn_doUpdate"), GetParam().newer);
    EXPECT_EQ(Visible(d, L"updateTip"), !GetParam().newer);
    // With the update button hidden, a click on btn_doUpdate leaves the dialog open, and the close
    // click after it gives 2. A result of 1 would mean that the hidden button had reacted.
    PostClick(d, GetParam().click);
    PostClick(d, L"btn_close");  // only reached when the first click did nothing
  });
  EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, AboutDlgTest,
    ::testing::Values(AboutCase{"StudentUpToDate", 0, false, L"about_title", L"about_des", L"btn_close", 2},
                      AboutCase{"StudentUpdates", 0, true, L"about_title", L"about_des", L"btn_doUpdate", 1},
                      AboutCase{"TeacherUpdates", 1, true, L"about_title_teacher", L"about_des_teacher", L"btn_doUpdate", 1},
                      AboutCase{"AssistantReadsAsStudent", 2, false, L"about_title", L"about_des", L"btn_close", 2},
                      // The hidden update button cannot be pressed.
                      AboutCase{"NoUpdateButtonWhenCurrent", 0, false, L"about_title", L"about_des", L"btn_doUpdate", 2}),
    [](const ::testing::TestParamInfo<AboutCase>& info) { return std::string(info.param.name); });

// Only the first %s is replaced, and everything else is copied as it stands: "%n%d %s %s" with "v"
// becomes "%n%d v %s". A printf call would look for arguments that were not passed, and %n would
// even write through one.
TEST(AboutFormatTest, TheVersionFormatIsDataNeverAPrintfFormat) {
  EXPECT_EQ(CAboutDlg::FormatOne(L"Version %s", L"1.2.3.4"), L"Version 1.2.3.4");
  EXPECT_EQ(CAboutDlg::FormatOne(L"%n%d %s %s", L"v"), L"%n%d v %s");
  EXPECT_EQ(CAboutDlg::FormatOne(L"no place", L"v"), L"no place");
}

// ---------------------------------------------------------------------- quit

struct QuitCase {
  const char* name;
  const wchar_t* click;
  // 1 for BTN_OK, and 2 for both BTN_CANCLE and BTN_CLOSE, so a caller cannot tell cancelling from
  // closing.
  INT_PTR result;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDlgTest : public DialogTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDlgTest, TakesTheCallersTextsAndEndsByTheButton) {
  CQuitDlg dialog(L"Leave the class?", L"Leave", L"Stay");
  const INT_PTR result = RunModal(dialog, [&](SHostDialog& d) {
    EXPECT_EQ(Text(d, L"msgtext"), L"Leave the class?");
    EXPECT_EQ(Text(d, L"BTN_OK"), L"Leave");
    EXPECT_EQ(Text(d, L"BTN_CANCLE"), L"Stay");
    PostClick(d, GetParam().click);
  });
  EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Buttons, QuitDlgTest,
                         ::testing::Values(QuitCase{"Ok", L"BTN_OK", 1}, QuitCase{"Cancel", L"BTN_CANCLE", 2},
                                           QuitCase{"Close", L"BTN_CLOSE", 2}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AQuitDialogWithEmptyTextsKeepsTheLayoutsOwn) {
  // An empty text means that nothing is replaced, so the children keep the strings of the layout,
  // which the Str keys below name. The result is of no interest here, and the click only ends the
  // modal run.
  CQuitDlg dialog(L"", L"", L"");
  RunModal(dialog, [&](SHostDialog& d) {
    EXPECT_EQ(Text(d, L"msgtext"), Str(L"quit_default_msg"));
    EXPECT_EQ(Text(d, L"BTN_OK"), Str(L"msgbox_btn_ok"));
    EXPECT_EQ(Text(d, L"BTN_CANCLE"), Str(L"msgbox_btn_cancel"));
    PostClick(d, L"BTN_CLOSE");
  });
}

// ------------------------------------------------------------------ settings

class SettingsDlgTest : public DialogTest {
 protected:
  void SetUp() override {
    // The path is set before loading so that the load and later saves stay in the test's own
    // folder. Loading must not create the file, since the cancelling rows below expect none to
    // exist.
    login_.SetSettingsPathForTesting(folder_.ConfigPath());
    login_.LoadSettings();  // defaults: hardware decoding and capture on, the rest off
  }
  bool Saved() const { return std::filesystem::exists(folder_.ConfigPath()); }
  // Reads the file into a fresh object, so the checks see what was written and not what login_
  // holds in memory.
  CConfigIni OnDisk() const {
    CConfigIni disk;
    disk.Load(folder_.ConfigPath());
    return disk;
  }

  // The order of these members counts: login_ is initialised with the address of host_, so host_
  // comes before it and is destroyed after it.
  settings_test::SettingsFolder folder_;
  settings_test::FakeLoginHost host_;
  CLoginLogic login_{&host_};
};

struct SettingsCase {
  const char* name;
  std::vector<const wchar_t*> clicks;  // the boxes, then the closing button
  INT_PTR result;
  // Compared only as zero or not zero, so the 1 in the table stands for some change and not for a
  // number of boxes.
  std::uint32_t changed;
  bool saved;
  bool hardAc, webgl, clearCache, mfCapture;  // the flags afterwards
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsDlgTableTest : public SettingsDlgTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsDlgTableTest, StoresWhatChangedOnOkAndNothingOtherwise) {
  CSystemSettingDlg dialog(login_);
  const INT_PTR result = RunModal(dialog, [&](SHostDialog& d) {
    EXPECT_TRUE(Child(d, L"chk_hardAc")->IsChecked());
    EXPECT_FALSE(Child(d, L"chk_webgl")->IsChecked());
    EXPECT_FALSE(Child(d, L"chk_clearCache")->IsChecked());
    EXPECT_TRUE(Child(d, L"chk_MFVideoCaptureSet")->IsChecked());
    for (const wchar_t* name : GetParam().clicks) EXPECT_TRUE(PostClick(d, name)) << name;
  });
  EXPECT_EQ(result, GetParam().result);
  // The dialog has to judge the final state, not the clicks. In ABoxToggledTwice chk_clearCache
  // goes from off to on and back to off, so nothing counts as changed, yet OK still saves.
  EXPECT_EQ(dialog.IsChanged() != 0, GetParam().changed != 0);
  EXPECT_EQ(Saved(), GetParam().saved);
  // Memory is checked in the rows without a save as well, because dropped ticks must not linger
  // there and reach the file with a later save.
  const std::shared_ptr<CConfigIni> config = login_.GetConfig();
  EXPECT_EQ(config->GetHardAccelerate(), GetParam().hardAc);
  EXPECT_EQ(config->GetWebglCompatible(), GetParam().webgl);
  EXPECT_EQ(config->GetClearCacheNextStart(), GetParam().clearCache);
  EXPECT_EQ(config->GetMFVideoCaptureEnable(), GetParam().mfCapture);
  if (GetParam().saved) {
    const CConfigIni disk = OnDisk();
    EXPECT_EQ(disk.GetHardAccelerate(), GetParam().hardAc);
    EXPECT_EQ(disk.GetWebglCompatible(), GetParam().webgl);
    EXPECT_EQ(disk.GetClearCacheNextStart(), GetParam().clearCache);
    EXPECT_EQ(disk.GetMFVideoCaptureEnable(), GetParam().mfCapture);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDlgTableTest,
    ::testing::Values(
        // Saved all the same, and no restart question follows.
        SettingsCase{"OkUntouched", {L"btn_ok"}, 1, 0, true, true, false, false, true},
        SettingsCase{"OkAfterOneBox", {L"chk_webgl", L"btn_ok"}, 1, 1, true, true, true, false, true},
        SettingsCase{"EveryBox", {L"chk_hardAc", L"chk_webgl", L"chk_clearCache", L"chk_MFVideoCaptureSet", L"btn_ok"},
                     1, 1, true, false, true, true, false},
        SettingsCase{"ABoxToggledTwice", {L"chk_clearCache", L"chk_clearCache", L"btn_ok"}, 1, 0, true, true, false,
                     false, true},
        SettingsCase{"CancelDropsTheTicks", {L"chk_webgl", L"chk_hardAc", L"btn_cancel"}, 2, 0, false, true, false,
                     false, true},
        SettingsCase{"CloseDropsTheTicks", {L"chk_clearCache", L"btn_close"}, 2, 0, false, true, false, false, true}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsDlgTest, ASettingWhoseBoxTheLayoutLacksIsNeitherShownNorChanged) {
  // On is the opposite of this setting's default. A dialog that took the absent chk_webgl for an
  // unticked box would store off, and the checks below would catch it.
  login_.GetConfig()->SetWebglCompatible(true);
  CSystemSettingDlg dialog(login_);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<SOUI width=\"300\" height=\"200\"><root>"
      "<check name=\"chk_hardAc\" pos=\"10,10,@100,@20\"/>"
      "<button name=\"btn_ok\" pos=\"10,150,@80,@30\"/></root></SOUI>"));
  dialog.SetLayoutXml(doc.child("SOUI"));
  EXPECT_EQ(RunModal(dialog, [](SHostDialog& d) {
              PostClick(d, L"chk_hardAc");
              PostClick(d, L"btn_ok");
            }),
            1);
  // chk_hardAc starts ticked, so one click turns it off, and that alone makes the dialog report a
  // change.
  EXPECT_NE(dialog.IsChanged(), 0u);
  EXPECT_FALSE(login_.GetConfig()->GetHardAccelerate());
  EXPECT_TRUE(login_.GetConfig()->GetWebglCompatible());
  EXPECT_TRUE(OnDisk().GetWebglCompatible());
}

}  // namespace
