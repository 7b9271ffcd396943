// Every layout, skin, style class, string and menu the windows of both
// programs name must resolve in the built resource library, with the
// children (and their classes, where the code needs one) the code looks up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/NamedIds.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "windows.h"

using namespace SOUI;

namespace {

// Each kind selects a lookup in Missing: layouts and menus are loaded as XML documents so that
// their children can be checked, while skins, styles and strings are asked for by name. A new kind
// needs a case both in KindText and in Missing, because the fallbacks after the two switches
// return "?", and a non-empty text from Missing counts as a failure.
enum class Kind { Layout, Skin, Style, String, Menu };

// Apart from the edit menu's child, name is compared with an element's name attribute and element
// with its tag, both with regard to case, so BTN_CLOSE and btn_close are different children.
// {"gifLoading", "gifplayer"} asks for a gifplayer element whose name is gifLoading.
struct Child {
  const char* name;
  const char* element;  // the element (window class) the code needs, or null for any
};

// One test parameter. The texts are held as plain pointers, which stay valid after Names() returns
// because the entries are built from string literals; a name put together at run time would dangle
// here.
struct ResourceName {
  Kind kind;
  const char* name;
  std::vector<Child> children;  // layouts and menus: names the code looks up
};

// The text appears in failure messages and also starts the test names. "style class" holds a
// space, which is fine in a message but has to be replaced by TestName.
const char* KindText(Kind k) {
  switch (k) {
    case Kind::Layout:
      return "layout";
    case Kind::Skin:
      return "skin";
    case Kind::Style:
      return "style class";
    case Kind::String:
      return "string";
    case Kind::Menu:
      return "menu";
  }
  return "?";
}


// With no children given, the check is just that the document loads. The list is taken by value
// and moved on, so a braced list in the table is not copied a second time here.
ResourceName Layout(const char* name, std::vector<Child> children = {}) {
  return {Kind::Layout, name, std::move(children)};
}
// Strings, skins and styles have no inner names to look up, so their child list stays empty and
// Missing does not read it.
ResourceName Str(const char* name) { return {Kind::String, name, {}}; }
ResourceName Skin(const char* name) { return {Kind::Skin, name, {}}; }
ResourceName Style(const char* name) { return {Kind::Style, name, {}}; }
// Same form as Layout, but the kind makes Missing load the name as an SMENU resource and treat a
// child called "editmenu" specially.
ResourceName Menu(const char* name, std::vector<Child> children = {}) {
  return {Kind::Menu, name, std::move(children)};
}

// Each entry becomes a test of its own, named after its kind and name. The pair must therefore be
// unique, since GoogleTest refuses two parameters with the same test name, and the name may hold
// just letters, digits and underscores. A child name may recur freely under different layouts, as
// btn_close does, because children do not enter the test name.
std::vector<ResourceName> Names() {
  return {
      // Shared windows, the live program's host, layers, containers and dialogs.
      Layout("PAGE_WEBLOADING_WND", {{"gifLoading", "gifplayer"}, {"loadingError", nullptr}, {"btn_reload", nullptr}}),
      Layout("PAGE_LIVEVIDEO"),
      Layout("XML_MESSAGEBOX", {{"msgtitle", nullptr}, {"msgtext", nullptr}, {"msgicon", nullptr},
                                    {"button1st", nullptr}, {"button2nd", nullptr}, {"btnSwitch", nullptr}}),
      Layout("XML_LIVE_HOSTWND"),
      Layout("XML_LIVE_LAYER_0"),
      Layout("XML_LIVE_LAYER_1"),
      Layout("XML_LIVE_LAYER_2"),
      Layout("XML_LIVE_LAYER_3"),
      Layout("XML_LIVE_LAYER_4"),
      Layout("XML_LIVE_UPLOADLOG", {{"upload_progress", "progress"}, {"text_msg", nullptr},
                                       {"text_confirm", nullptr}, {"btn_confirm", nullptr}, {"btn_close", nullptr}}),
      Layout("XML_LIVE_MESSAGEBOX_NEW"),
      // Shared by the live program's entering window and the main client's
      // web-cast entering window, so it holds the children of both.
      Layout("XML_LIVE_ENTERING_CLASSROOM", {{"webcontainer", nullptr}, {"btn_close", nullptr}}),
      Layout("XML_LIVE_ENTERING_CLASSROOM_WND"),
      Layout("XML_TOPVIDEO_CONTAINER"),
      Layout("XML_CENTRALVIDEO_CONTAINER"),
      Layout("XML_COURSEWARE_CONTAINER"),
      Layout("XML_SHARINGSCREEN_CONTAINER"),
      Layout("XML_STARTCLASS_CONTAINER"),
      Layout("XML_HIGHMETER_CONTAINER"),
      Layout("XML_HIGHMETER_CONTROLLER"),
      Layout("XML_HIGHMETER_VIDEO_REDNER"),
      Layout("XML_STU_VIDEO_CONTAINER"),
      Layout("XML_STU_VIDEO_CONTROL"),
      Layout("XML_STU_VIDEO_OCCUPY"),
      Layout("XML_STU_VIDEO_RENDER"),
      Layout("XML_TEACHER_VIDEO_CONTAINER"),
      Layout("XML_TEACHER_VIDEO_CONTROL"),
      Layout("XML_TEACHER_VIDEO_OCCUPY"),
      Layout("XML_TEACHER_VIDEO_REDNER"),
      Layout("XML_VIDEO_PRVIEW_RENDER"),
      Layout("XML_PLAYANIMATION",
             {{"animatePlayer", "apngAniPlayer"}, {"animateComment", nullptr}, {"wnd_mask", nullptr}}),
      Layout("XML_PLAYTIPANIMATION",
             {{"animatePlayer", "apngAniPlayer"}, {"animateComment", nullptr}, {"img_animateComment", nullptr}}),
      Layout("XML_TOAST_CONTAINER", {{"text_toastmsg", nullptr}}),
      Layout("XML_CLASSTIMER_WND"),
      Layout("XML_LEFTBUTTONS_CONTAINER"),
      Layout("XML_USERLIST_CONTAINER"),
      Layout("XML_LIVE_DEVICES"),
      Layout("XML_LIVE_CAPTURESELECTWND"),
      Layout("XML_VIDEORECORDER_WND"),
      // The main client's windows and dialogs.
      Layout("XML_MAINWND",
             {{"mainwndtitle", nullptr}, {"webcontainer", nullptr}, {"btn_close", nullptr}, {"btn_min", nullptr},
              {"btn_max", nullptr}, {"btn_restore", nullptr}, {"btn_main_refresh", nullptr}, {"aniRefresh", nullptr},
              {"btn_main_settings", nullptr}, {"btn_main_eyecare", "check"}, {"updateFlag", nullptr}}),
      Layout("XML_POPUPBROWSER",
             {{"browtitle", nullptr}, {"btn_close", nullptr}, {"btn_min", nullptr}, {"btn_max", nullptr},
              {"btn_restore", nullptr}, {"btn_refresh", nullptr}, {"aniRefresh", nullptr}}),
      Layout("XML_MAIN_MESSAGE",
             {{"msgtitle", nullptr}, {"msgtext", nullptr}, {"BTN_CLOSE", nullptr}, {"BTN_OK", nullptr},
              {"BTN_CANCLE", nullptr}, {"BTN_CONFIRM", nullptr}}),
      Layout("XML_NEWUPDATE",
             {{"textVersion", nullptr}, {"btn_updateNow", nullptr}, {"btn_updateLater", nullptr}, {"btn_close", nullptr}}),
      Layout("XML_PROGRESS",
             {{"download_progress", "progress"}, {"text_download_percent", nullptr}, {"text_download_info", nullptr},
              {"ani_update_running", "gifplayer"}, {"ani_update_percent", nullptr}, {"btn_cancel_up", nullptr}}),
      Layout("XML_ABOUT",
             {{"textVersion", nullptr}, {"textTitle", nullptr}, {"textDesc", nullptr}, {"btn_doUpdate", nullptr},
              {"updateTip", nullptr}, {"btn_close", nullptr}}),
      Layout("XML_TIP_LEAVECLASSROOM",
             {{"msgtext", nullptr}, {"BTN_OK", nullptr}, {"BTN_CANCLE", nullptr}, {"BTN_CLOSE", nullptr}}),
      Layout("XML_SYSTEMSETTING",
             {{"chk_hardAc", "check"}, {"chk_webgl", "check"}, {"chk_clearCache", "check"},
              {"chk_MFVideoCaptureSet", "check"}, {"btn_ok", nullptr}, {"btn_cancel", nullptr}, {"btn_close", nullptr}}),
      Layout("XML_EYECAREMODE_TIP"),
      // Menus.
      Menu("menu_editmenu", {{"editmenu", nullptr}}),
      Menu("menu_main_usersetting", {{"updateFlag", nullptr}}),
      // Skins and style classes set from code.
      Skin("skin_btncontainer0"),
      Skin("skin_left_highmeter_open"),
      Skin("skin_left_highmeter_close"),
      Skin("skin_left_sharescreen_open"),
      Skin("skin_left_sharescreen_close"),
      Skin("skin_left_lauoutfree"),
      Skin("skin_left_layoutaver"),
      Skin("skin_left_thumb_1"),
      Skin("skin_left_thumb_2"),
      Skin("skin_left_thumb_3"),
      Skin("skin_live_stulist_sort_default"),
      Skin("skin_live_stulist_sort_thumbup"),
      Style("btncontainer_font0"),
      Style("live_classStarted_time_text"),
      Style("live_classEnded_time_text"),
      Style("live_classNearOvert_time_text"),
      Style("live_stulist_name_enabled_text"),
      Style("live_stulist_name_disabled_text"),
      // Strings.
      Str("live_uploadlog_upload_started"),
      Str("live_uploadlog_uploading"),
      Str("live_uploadlog_upload_completed"),
      Str("live_uploadlog_upload_failed"),
      Str("live_uploadlog_btn_confirm_close"),
      Str("live_msg_uploadingLog_confirm_title"),
      Str("live_msg_uploadingLog_confirm_to_close"),
      Str("error_msg_enterClassRoom_retrying"),
      Str("error_msg_error_enterClassRoom_failed"),
      Str("error_msg_queryClassInfo_failed"),
      Str("live_error_msg_courseware_reloadfailed"),
      Str("live_error_msg_loginotherplace_and_exit"),
      Str("live_error_msg_neterror_and_exit"),
      Str("live_error_msg_nocourseware_toRefresh"),
      Str("live_error_msg_rtc_invalid_token"),
      Str("live_error_msg_rtm_invalid_token"),
      Str("live_class_finished_and_exit"),
      Str("live_congratulations_got_reward_all"),
      Str("live_congratulations_otherstu_got_reward"),
      Str("live_msg_leave_classroom_msg"),
      Str("live_msg_leave_classroom_ok"),
      Str("live_msg_leave_classroom_canncel"),
      Str("live_msg_messagebox_confirm"),
      Str("live_msg_finish_class_msg"),
      Str("live_msg_finish_class_ok"),
      Str("live_msg_finish_class_canncel"),
      Str("live_msg_stop_sharescreen_msg"),
      Str("live_msg_stop_sharescreen_ok"),
      Str("live_msg_stop_sharescreen_canncel"),
      Str("live_stu_msg_prompt"),
      Str("live_stu_teacher_agree_raisehands"),
      Str("live_stu_before_class_exit_msg_text"),
      Str("live_stu_before_class_exit_msg_ok"),
      Str("live_stu_before_class_exit_msg_cancel"),
      Str("live_stu_during_class_exit_msg_text"),
      Str("live_stu_during_class_exit_msg_ok"),
      Str("live_stu_during_class_exit_msg_cancel"),
      Str("live_stu_after_class_exit_msg_text"),
      Str("live_stu_after_class_exit_msg_ok"),
      Str("live_stu_after_class_exit_msg_cancel"),
      Str("live_toast_all_micphone_openned"),
      Str("live_toast_all_micphone_closed"),
      Str("live_recording"),
      Str("live_classStarted_time"),
      Str("live_classEnded_time"),
      Str("live_classNearOvert_time"),
      Str("leftbtn_tip_layoutfree"),
      Str("leftbtn_tip_layoutaverage"),
      Str("captureSelect_screen_name_format"),
      Str("tip_common_header"),
      Str("systemSetting_tip_restart"),
      Str("main_title"),
      Str("main_title_teacher"),
      Str("main_tip_openliveexist"),
      Str("main_uploadlog_success_title"),
      Str("main_uploadlog_success_msg"),
      Str("main_uploadlog_failed_title"),
      Str("main_uploadlog_failed_msg"),
      Str("btn_main_message_confirm"),
      Str("err_common_callLiveFailed"),
      Str("msgbox_confirmLeaveClassRoom_teacher"),
      Str("msgbox_confirmLeaveClassRoom_student"),
      Str("btn_leave_classroom_yes"),
      Str("btn_leave_classroom_no"),
      Str("newupdate_verdes_format"),
      Str("msgbox_cancelUpdate_tip"),
      Str("msgbox_cancelUpdate_force"),
      Str("update_btn_cancel_update"),
      Str("update_btn_continue_update"),
      Str("update_tip_cancel"),
      Str("update_error_failed"),
      Str("about_ver_format"),
      Str("about_title"),
      Str("about_title_teacher"),
      Str("about_des"),
      Str("about_des_teacher"),
  };
}

// GoogleTest finds this overload through the parameter's namespace and uses it when it prints a
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const ResourceName& r, std::ostream* os) { *os << KindText(r.kind) << " " << r.name; }

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so the spaces of
// the kind are replaced first: the style btncontainer_font0 becomes
// "style_class_btncontainer_font0".
std::string TestName(const ::testing::TestParamInfo<ResourceName>& info) {
  std::string kind = KindText(info.param.kind);
  for (char& c : kind)
    if (c == ' ') c = '_';
  return kind + "_" + info.param.name;
}

// The element with this name attribute anywhere below node.
pugi::xml_node FindNamed(pugi::xml_node node, const char* name) {
  // pugixml walks the descendants depth first and gives the first match, or a null node that tests
  // false. An element without a name attribute yields "" from value(), not a null pointer, so
  // strcmp can be called on any node.
  return node.find_node([name](pugi::xml_node n) { return std::strcmp(n.attribute("name").value(), name) == 0; });
}

// The built library, loaded as the programs load it.
class ResourceNamesTest : public ::testing::TestWithParam<ResourceName> {
 protected:
  // Runs before each parameterized test and each TEST_F below, so nothing here may call
  // GetParam(), which has no value in a TEST_F. A failed ASSERT ends the setup and GoogleTest then
  // skips the test body but still calls TearDown.
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr);
    app_->InitXmlNamedID(Korvel::NamedIdTable(), Korvel::kNamedIdCount, TRUE);
    // The class is registered before AddResProvider is given the uidef, so that it is known by the
    // time the skins defined there are created.
    app_->RegisterSkinClass<SSkinGif>();
    module_ = LoadLibraryA(KORVEL_RES_LIBRARY);
    ASSERT_NE(module_, nullptr);
    IObjRef* obj = nullptr;
    ASSERT_TRUE(CreateResProvider(RES_PE, &obj));
    // Attach takes over the reference that CreateResProvider handed out without adding one. A
    // plain assignment would add a second reference, and the provider would outlive TearDown.
    provider_.Attach(static_cast<IResProvider*>(obj));
    // The provider reads its resources out of the loaded module, whose handle travels as a WPARAM,
    // so the module has to stay loaded for as long as the provider is in use.
    ASSERT_TRUE(provider_->Init(reinterpret_cast<WPARAM>(module_), 0));
    app_->AddResProvider(provider_, L"uidef:xml_init");
  }
  // The order matters: this fixture's provider reference goes first, then the application that was
  // given the provider, and the library they read from last. Unloading it earlier would leave them
  // with addresses that are no longer mapped. The check on module_ covers a setup that stopped
  // because the library did not load.
  void TearDown() override {
    provider_ = nullptr;
    app_.reset();
    if (module_) FreeLibrary(module_);
  }

  // Why the name does not resolve; empty when it does.
  std::string Missing(const ResourceName& r) {
    // The table holds narrow UTF-8 names, while SOUI's lookups take wide strings.
    const SStringW name = FromUtf8(r.name);
    switch (r.kind) {
      case Kind::Layout:
      case Kind::Menu: {
        // Layouts and menus share this path and differ in the resource type they are loaded under.
        // The nodes found below are handles into doc, so they must not be used once it goes out of
        // scope.
        pugi::xml_document doc;
        if (!app_->LoadXmlDocment(doc, name, r.kind == Kind::Layout ? L"LAYOUT" : L"SMENU"))
          return "not in the library";
        // Gaps are collected instead of returning at the first one, so a single run lists every
        // missing or mistyped child of the document. With no children listed this stays empty,
        // which means the name resolves.
        std::string gaps;
        for (const Child& child : r.children) {
          // The edit menu's child is found by its tag directly below the root element, the way the
          // code that hands it to SRicheditMenuDef takes it, and not by a name attribute. In a
          // layout, a child called "editmenu" would still go through FindNamed.
          pugi::xml_node node = r.kind == Kind::Menu && !std::strcmp(child.name, "editmenu")
                                    ? doc.document_element().child("editmenu")
                                    : FindNamed(doc, child.name);
          if (!node) {
            gaps += std::string(" no child ") + child.name + ";";
          } else if (child.element && std::strcmp(node.name(), child.element) != 0) {
            // A child that exists under another tag is a gap too, because the code needs that
            // window class. Asking for download_progress as a gifplayer when it is a progress
            // element adds " download_progress is progress, not gifplayer;".
            gaps += std::string(" ") + child.name + " is " + node.name() + ", not " + child.element + ";";
          }
        }
        return gaps;
      }
      case Kind::Skin:
        return GETSKIN(name) ? "" : "no such skin";
      case Kind::Style:
        return SResProviderMgr::Styles().Get(name) ? "" : "no such style class";
      case Kind::String: {
        // For main_title the reference is "@string/main_title". Besides the two forms a miss can
        // take, an empty result is reported as well, so a string entry with a blank text does not
        // pass.
        const SStringW ref = SStringW(L"@string/") + name;
        const SStringW text = SResProviderMgr::Strings().Resolve(ref);
        // A miss gives the reference or the bare id back.
        return text != ref && text != name && !text.empty() ? "" : "not in the string table";
      }
    }
    // Reached just for a value outside the enumerators; being non-empty, it makes the calling test
    // fail instead of pass unnoticed.
    return "?";
  }

  std::unique_ptr<SApplication> app_;
  // Stays null until the library has loaded, which is what TearDown goes by.
  HMODULE module_ = nullptr;
  SAutoRefPtr<IResProvider> provider_;
};

// Missing returns the reason as text, so the failure message says what is wrong with the name and
// not merely that it failed.
TEST_P(ResourceNamesTest, ResolvesInTheBuiltLibrary) {
  const ResourceName& r = GetParam();
  const std::string missing = Missing(r);
  EXPECT_TRUE(missing.empty()) << KindText(r.kind) << " " << r.name << ": " << missing;
}

// Names() is called when the tests are registered and ValuesIn keeps its own copy of the entries.
// A full test name reads like
// Named/ResourceNamesTest.ResolvesInTheBuiltLibrary/layout_XML_PROGRESS, which is the form a
// filter has to match.
INSTANTIATE_TEST_SUITE_P(Named, ResourceNamesTest, ::testing::ValuesIn(Names()), TestName);

// The check itself: names the library does not hold, and a child of the
// wrong class, are reported.
TEST_F(ResourceNamesTest, NamesTheLibraryLacksAreReported) {
  // The entries go through each way Missing can report a gap: a document that does not load, for a
  // layout and a menu, a child that is not there, a child under another tag, and an unknown skin,
  // style and string. XML_PROGRESS itself is in Names(), so the two entries that use it are about
  // their children.
  const std::vector<ResourceName> absent = {
      Layout("XML_NO_SUCH_LAYOUT"), Layout("XML_PROGRESS", {{"no_such_child", nullptr}}),
      Layout("XML_PROGRESS", {{"download_progress", "gifplayer"}}), Skin("skin_no_such_skin"),
      Style("no_such_style_class"), Str("no_such_string_id"), Menu("menu_no_such_menu")};
  for (const ResourceName& r : absent) EXPECT_FALSE(Missing(r).empty()) << KindText(r.kind) << " " << r.name;
}

// The settings menu's commands 1 to 5, the first holding the update badge.
TEST_F(ResourceNamesTest, TheSettingsMenuHasItsFiveCommandsAndTheBadgeOnTheFirst) {
  pugi::xml_document doc;
  ASSERT_TRUE(app_->LoadXmlDocment(doc, L"menu_main_usersetting", L"SMENU"));
  for (int id = 1; id <= 5; ++id) {
    // as_int() gives 0 when an item has no id attribute, so starting the ids at 1 keeps such items
    // from matching.
    pugi::xml_node item = doc.find_node([id](pugi::xml_node n) {
      return std::strcmp(n.name(), "item") == 0 && n.attribute("id").as_int() == id;
    });
    // This has to stop the test, because the next check searches below the item.
    ASSERT_TRUE(item) << "item " << id;
    // One comparison covers both directions: item 1 must hold updateFlag, and items 2 to 5 must
    // not. The search starts at the item, so a badge elsewhere in the menu does not count for it.
    EXPECT_EQ(bool(FindNamed(item, "updateFlag")), id == 1) << "item " << id;
  }
}

// The format texts carry the one argument their callers fill in.
TEST_F(ResourceNamesTest, FormatTextsHoldTheirOneArgument) {
  // The id is narrow so that it can be streamed into the message, and the argument is wide because
  // it is searched for in the wide resolved text.
  struct Format {
    const char* id;
    const wchar_t* argument;
  } formats[] = {{"newupdate_verdes_format", L"%s"}, {"about_ver_format", L"%s"},
                 {"err_common_callLiveFailed", L"%d"}, {"live_congratulations_otherstu_got_reward", L"%s"},
                 {"live_classStarted_time", L"%s"}, {"captureSelect_screen_name_format", L"%d"}};
  for (const Format& f : formats) {
    const SStringW ref = SStringW(L"@string/") + FromUtf8(f.id);
    const std::wstring text = SResProviderMgr::Strings().Resolve(ref).c_str();
    // A string missing from the table fails here too: the lookup then gives back the reference or
    // the id, and neither holds a percent sign.
    EXPECT_NE(text.find(f.argument), std::wstring::npos) << f.id << ": " << win32::Utf8FromWide(text);
  }
}

}  // namespace
