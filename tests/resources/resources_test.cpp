/*
 * Checks the table of named ids and the built resource library against what the programs rely on.
 * The table is tested alone, as a sorted list and through SNamedIdMap. The other tests share a
 * fixture that loads the library into a fresh SApplication, then compare its resource count with
 * the pack file and the source folder, and look into the message box, edit menu and loading
 * overlay. The provider and the application must be released before the library is unloaded.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <cwchar>
#include <set>

#include "resources/NamedIds.h"
#include "soui/SApp.h"

using namespace SOUI;

namespace {

TEST(NamedIds, TableIsSortedAndUsesEveryIdOnce) {
  const SNamedID* t = Korvel::NamedIdTable();
  std::set<int> ids;
  for (int i = 0; i < Korvel::kNamedIdCount; ++i) {
    // A name may have at most 51 characters.
    ASSERT_LT(std::wcslen(t[i].strName), 52u);
    if (i > 0) {
      // The strict comparison also rules out duplicate names. The order is by character code, so
      // capitals come first: BTN_CANCLE stands before btn_close.
      ASSERT_LT(std::wcscmp(t[i - 1].strName, t[i].strName), 0) << ToUtf8(t[i].strName);
    }
    ids.insert(t[i].nID);
  }
  // 65686 - 65535 + 1 = 152, so 152 distinct ids between these two ends fill the range without a
  // gap.
  ASSERT_EQ(ids.size(), 152u);
  EXPECT_EQ(*ids.begin(), 65535);
  EXPECT_EQ(*ids.rbegin(), 65686);
  SNamedIdMap map;
  map.Init(t, Korvel::kNamedIdCount, TRUE);
  struct Fixed {
    const wchar_t* name;
    int id;
  } fixed[] = {{L"_name_start", 65535}, {L"mainwndtitle", 65536}, {L"btn_close", 65537}, {L"btn_max", 65538},
               {L"btn_restore", 65539}, {L"btn_min", 65540},      {L"BTN_CANCLE", 65556}, {L"BTN_CONFIRM", 65686}};
  for (const auto& f : fixed) EXPECT_EQ(map.IdOf(f.name), f.id) << ToUtf8(f.name);
  EXPECT_EQ(map.IdOf(L"btn_hands"), 0);  // not every child name has an id
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr);
    app_->InitXmlNamedID(Korvel::NamedIdTable(), Korvel::kNamedIdCount, TRUE);
    module_ = LoadLibraryA(KORVEL_RES_LIBRARY);
    ASSERT_NE(module_, nullptr);
    IObjRef* obj = nullptr;
    ASSERT_TRUE(CreateResProvider(RES_PE, &obj));
    provider_.Attach(static_cast<IResProvider*>(obj));
    ASSERT_TRUE(provider_->Init(reinterpret_cast<WPARAM>(module_), 0));
    app_->AddResProvider(provider_, L"uidef:xml_init");
  }
  void TearDown() override {
    provider_ = nullptr;
    app_.reset();
    if (module_) FreeLibrary(module_);
  }
  std::unique_ptr<SApplication> app_;
  HMODULE module_ = nullptr;
  SAutoRefPtr<IResProvider> provider_;
};

TEST_F(PackTest, TheLibraryAndThePackFileHoldTheSameResources) {
  SResProviderPack file;
  ASSERT_TRUE(file.InitFromFile(KORVEL_RES_PACK));
  // The cast is unchecked and relies on RES_PE creating a provider derived from SResProviderPack.
  EXPECT_EQ(file.Count(), static_cast<SResProviderPack*>(provider_.get())->Count());
  // Keeps two equally empty providers from passing the comparison above.
  EXPECT_GE(file.Count(), 6u);
}

TEST_F(PackTest, TheMessageBoxTemplateHasItsNamedParts) {
  pugi::xml_document doc;
  ASSERT_TRUE(app_->LoadXmlDocment(doc, L"XML_MESSAGEBOX", L"LAYOUT"));
  pugi::xml_node tpl = doc.child("SOUI");
  ASSERT_TRUE(tpl);
  EXPECT_TRUE(app_->SetMsgTemplate(tpl));
  // Declared before the root window, so that it outlives the window that points to it.
  SwndContainerImpl host;
  SAutoRefPtr<SWindow> root;
  root.Attach(new SWindow());
  root->SetContainer(&host);
  // The size is set before the children are created, and the rectangle expected below follows from
  // it: btnSwitch spans the full width of 360 and the bottom 52 of the 180 rows, from 128 to 180.
  root->Move(0, 0, 360, 180);
  root->InitFromXml(app_->GetMsgTemplate().child("root"));
  for (const wchar_t* name : {L"msgtitle", L"msgtext", L"msgicon", L"button1st", L"button2nd", L"button3rd", L"btnSwitch"}) {
    SWindow* w = root->FindChildByName(name);
    // Stops at a missing part, since the lines after the loop use the found windows without a
    // check.
    ASSERT_NE(w, nullptr) << ToUtf8(name);
    EXPECT_NE(w->GetID(), 0) << ToUtf8(name);  // every part has a named id
  }
  EXPECT_EQ(root->FindChildByName(L"button1st")->GetWindowText(), L"OK");
  EXPECT_EQ(root->FindChildByName(L"btnSwitch")->GetWindowRect(), CRect(0, 128, 360, 180));
  ISkinObj* icon = GETSKIN(L"img_icon_question");
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(static_cast<SSkinImgList*>(icon)->GetImage(), nullptr);  // the picture decodes
  EXPECT_EQ(icon->GetSkinSize().cx, 32);
  root->DestroyWindow();
}

TEST_F(PackTest, TheEditMenuAndEveryXmlResourceParse) {
  pugi::xml_document menu;
  ASSERT_TRUE(app_->LoadXmlDocment(menu, L"menu_editmenu", L"SMENU"));
  pugi::xml_node edit = menu.document_element().child("editmenu");
  ASSERT_TRUE(edit);
  SRicheditMenuDef::getSingleton().SetMenuXml(edit);
  EXPECT_STREQ(SRicheditMenuDef::getSingleton().GetMenuXml().name(), "editmenu");
  SResProviderFiles folder;
  // The path is joined from two literals, so KORVEL_SOURCE_DIR must be a string literal. A
  // resource added to the folder but not built into the library makes the counts differ.
  ASSERT_TRUE(folder.InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
  EXPECT_EQ(folder.Count(), static_cast<SResProviderPack*>(provider_.get())->Count());
}

// The page window includes this layout and looks up these three children.
TEST_F(PackTest, TheLoadingOverlayLayoutHasItsNamedChildren) {
  pugi::xml_document doc;
  ASSERT_TRUE(app_->LoadXmlDocment(doc, L"PAGE_WEBLOADING_WND", L"LAYOUT"));
  pugi::xml_node overlay = doc.document_element().child("webLoadingWnd");
  ASSERT_TRUE(overlay);
  // The overlay starts hidden.
  EXPECT_STREQ(overlay.attribute("visible").value(), "0");
  for (const char* name : {"gifLoading", "loadingError", "btn_reload"}) {
    EXPECT_TRUE(overlay.find_node([name](pugi::xml_node n) { return std::strcmp(n.attribute("name").value(), name) == 0; }))
        << name;
  }
  SWindow probe;
  // Shows that a window resolves the reference through the string table loaded in SetUp.
  probe.SetWindowText(L"@string/web_loading_reload");
  EXPECT_EQ(probe.GetWindowText(), L"Reload");
}

}  // namespace
