/*
 * Checks that a single registration call makes the live UI's skins and windows creatable by the
 * names that layouts use. Factories are found by type and name together, so one name can stand for
 * a skin and a window at once. Each test starts with a fresh application, and a repeated
 * registration must leave the table exactly as the first one made it.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/RegisterLiveUiClasses.h"
#include "shell/SComboBoxEx1.h"
#include "shell/SListBoxEx1.h"
#include "shell/SSkinRingProgress.h"
#include "soui/SApp.h"

namespace {

using SOUI::ObjectFactories;

class RegisterLiveUiClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr); }
  std::unique_ptr<SOUI::SApplication> app_;
};

TEST_F(RegisterLiveUiClassesTest, LayoutNamesCreateTheirClasses) {
  RegisterLiveUiClasses(app_.get());
  // In each row the lookup name and the expected class name are equal, but they are checked apart:
  // a factory filed under the wrong name would still create an object, and only its reported class
  // would give it away.
  const struct {
    int type;
    const wchar_t* name;
    const wchar_t* className;
  } rows[] = {
      {SOUI::Skin, L"gif", L"gif"},
      {SOUI::Skin, L"apng", L"apng"},
      {SOUI::Skin, L"ringProgress", L"ringProgress"},
      {SOUI::Window, L"listboxex1", L"listboxex1"},
      {SOUI::Window, L"comboboxex1", L"comboboxex1"},
      {SOUI::Window, L"imageMask", L"imageMask"},
      {SOUI::Window, L"gifplayer", L"gifplayer"},
      {SOUI::Window, L"OSRCEF", L"OSRCEF"},
      {SOUI::Window, L"webLoadingWnd", L"webLoadingWnd"},
      {SOUI::Window, L"pageContainerWnd", L"pageContainerWnd"},
      {SOUI::Window, L"btnContainerWnd", L"btnContainerWnd"},
      {SOUI::Window, L"mainCaption", L"mainCaption"},
      {SOUI::Window, L"liveEnteringClassRoom", L"liveEnteringClassRoom"},
      {SOUI::Window, L"ringProgress", L"ringProgress"},
      {SOUI::Window, L"sharingScreenContainer", L"sharingScreenContainer"},
      {SOUI::Window, L"startClassContainer", L"startClassContainer"},
      {SOUI::Window, L"centralVideoContainer", L"centralVideoContainer"},
      {SOUI::Window, L"coursewareContainer", L"coursewareContainer"},
      {SOUI::Window, L"topVideoContainer", L"topVideoContainer"},
      {SOUI::Window, L"studentVideoContainer", L"studentVideoContainer"},
      {SOUI::Window, L"stuVideoOccupy", L"stuVideoOccupy"},
      {SOUI::Window, L"stuVideoControl", L"stuVideoControl"},
      {SOUI::Window, L"teacherVideoContainer", L"teacherVideoContainer"},
      {SOUI::Window, L"teacherVideoOccupy", L"teacherVideoOccupy"},
      {SOUI::Window, L"teacherVideoControl", L"teacherVideoControl"},
      {SOUI::Window, L"highmeterVideoContainer", L"highmeterVideoContainer"},
      {SOUI::Window, L"highmeterVideoController", L"highmeterVideoController"},
      {SOUI::Window, L"toastContainer", L"toastContainer"},
      {SOUI::Window, L"apngAniPlayer", L"apngAniPlayer"},
      {SOUI::Window, L"playAnimationWnd", L"playAnimationWnd"},
      {SOUI::Window, L"playTipAnimationWnd", L"playTipAnimationWnd"},
  };
  for (const auto& row : rows) {
    // The trace carries the length of the wide name rather than its text, for example 12 for
    // ringProgress.
    SCOPED_TRACE(std::wstring(row.name).size());
    SOUI::IObject* object = ObjectFactories().CreateObject(row.type, row.name);
    // Fatal, because the lines below dereference the object.
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjectType(), row.type);
    EXPECT_EQ(std::wstring(object->GetObjectClass()), row.className);
    // CreateObject hands its reference to the caller, so each object made here is released here.
    object->Release();
  }
  // One name, two classes: skins and windows are looked up apart.
  SOUI::IObject* skin = ObjectFactories().CreateObject(SOUI::Skin, L"ringProgress");
  ASSERT_NE(skin, nullptr);
  // The skin and the window both report ringProgress as their class, so only the cast proves that
  // the skin was made.
  EXPECT_NE(dynamic_cast<SOUI::SSkinRingProgress*>(skin), nullptr);
  skin->Release();
  SOUI::IObject* list = ObjectFactories().CreateObject(SOUI::Window, L"listboxex1");
  ASSERT_NE(list, nullptr);
  EXPECT_NE(dynamic_cast<SOUI::SListBoxEx1*>(list), nullptr);
  list->Release();
  // gif is registered as a skin only; asking for a window of that name gives null instead of
  // falling back to the skin.
  EXPECT_EQ(ObjectFactories().CreateObject(SOUI::Window, L"gif"), nullptr);
}

TEST_F(RegisterLiveUiClassesTest, SecondRegistrationKeepsTheFirstFactories) {
  RegisterLiveUiClasses(app_.get());
  // The factory's address is kept, so the later comparison notices a replacement even by an
  // identical factory.
  const SOUI::SObjectFactory* first = ObjectFactories().Find(SOUI::Window, L"comboboxex1");
  const size_t count = ObjectFactories().Count();
  // A false result means that the names were already taken, not that the classes are unavailable.
  EXPECT_FALSE(RegisterLiveUiClasses(app_.get()));
  EXPECT_EQ(ObjectFactories().Find(SOUI::Window, L"comboboxex1"), first);
  // The pointer check covers one name; the unchanged count shows that the second call added no
  // entries under other names.
  EXPECT_EQ(ObjectFactories().Count(), count);
}

}  // namespace
