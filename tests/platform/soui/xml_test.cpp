/*
 * Builds window trees from XML strings and checks the result: attribute order, includes, string
 * references, ids, style classes and visibility, along with colour parsing and the rejection of
 * damaged resource packs. The fixture registers a probing window class, a table of named ids and a
 * set of small layouts before a test starts, so the XML in the tests can refer to them by name.
 * Where loading goes wrong, tests capture the log first and then look for the message, since the
 * returned window alone does not tell the reason.
 */
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

// Records what it saw when WM_CREATE arrived.
class ProbeWnd : public SWindow {
 public:
  // The last argument is the element name, so <probe> in a layout makes this class once SetUp has
  // registered it.
  SOUI_CLASS_NAME(ProbeWnd, SWindow, L"probe")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override {
    if (NameEquals(name, L"videoWnd")) {
      videoWnd = ParseInt(value, 0);
      return S_OK;
    }
    // Everything else goes to the base class, which keeps attributes it does not know; that is how
    // OnCreate can read "fail".
    return SWindow::SetAttribute(name, value, loading);
  }
  int OnCreate(void*) override {
    videoAtCreate = videoWnd;
    childrenAtCreate = GetChildrenCount();
    // A result of -1 makes creation fail, and the loader then removes the window again.
    return GetAttribute(L"fail") == L"1" ? -1 : 0;
  }
  // The three starting values differ from what the tests expect, so an attribute or an OnCreate
  // call that never arrives shows up in the comparison.
  int videoWnd = -1;
  int videoAtCreate = -2;
  int childrenAtCreate = -1;
};

class XmlTest : public soui_testing::SouiTest {
 protected:
  void SetUp() override {
    SouiTest::SetUp();
    app_->RegisterWindowClass<ProbeWnd>();
    static const SNamedID kIds[] = {{L"btn_a", 65600}, {L"btn_b", 65601}, {L"msgtext", 65602}};
    // The count has to follow the length of the table above.
    app_->InitXmlNamedID(kIds, 3, TRUE);
    // XML_LOOP_A and XML_LOOP_B include each other on purpose. The text in XML_LOOP_A comes before
    // its include, so the number of loop_a windows shows how often that layout was entered.
    AddResources({
        {{"uidef", "xml_init"},
         "<uidef><string><item name=\"hello\" value=\"你好\"/><item name=\"tip\">提示</item></string>"
         "<style><class name=\"big\" padding=\"1,2,3,4\" colorText=\"#ff0000\" tip=\"from class\"/></style>"
         "<color><c name=\"blue\" value=\"#0000ff\"/></color></uidef>"},
        {{"LAYOUT", "XML_INC"}, "<include><text name=\"inc_a\"/><text name=\"inc_b\"/></include>"},
        {{"LAYOUT", "XML_NESTED"}, "<include><window name=\"outer\"><include src=\"LAYOUT:XML_INC\"/></window></include>"},
        {{"LAYOUT", "XML_LOOP_A"}, "<include><text name=\"loop_a\"/><include src=\"LAYOUT:XML_LOOP_B\"/></include>"},
        {{"LAYOUT", "XML_LOOP_B"}, "<include><include src=\"LAYOUT:XML_LOOP_A\"/></include>"},
    });
  }
};

TEST_F(XmlTest, AttributesAreAppliedBeforeCreateAndChildrenAfter) {
  SWindow* root = MakeRoot();
  SWindow* w = root->CreateChildren(L"<probe name=\"p\" videoWnd=\"2\"><window/><window/></probe>");
  auto* probe = static_cast<ProbeWnd*>(w);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->videoAtCreate, 2);
  // Both inner windows are in the XML, yet none exists while OnCreate runs; a class that needs its
  // children must not look for them there.
  EXPECT_EQ(probe->childrenAtCreate, 0);
  EXPECT_EQ(probe->GetChildrenCount(), 2);
  EXPECT_TRUE(probe->IsLoadedFromXml());
  EXPECT_TRUE(probe->IsCreated());
}

TEST_F(XmlTest, CreateFailureRemovesTheElement) {
  SWindow* root = MakeRoot();
  EXPECT_EQ(root->CreateChildren(L"<probe fail=\"1\"/>"), nullptr);
  EXPECT_EQ(root->GetChildrenCount(), 0);
}

TEST_F(XmlTest, ReturnsTheFirstCreatedElementAndSkipsUnknownOnes) {
  SWindow* root = MakeRoot();
  glog_testing::LogCapture log;
  SWindow* first = root->CreateChildren(L"<nosuchclass name=\"x\"/><text name=\"t1\"/><text name=\"t2\"/>");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), L"t1");
  EXPECT_EQ(root->GetChildrenCount(), 2);
  EXPECT_TRUE(log.Contains("nosuchclass"));
  // Malformed XML and a null pointer both give null instead of a window.
  EXPECT_EQ(root->CreateChildren(L"<unclosed>"), nullptr);
  EXPECT_EQ(root->CreateChildren(static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST_F(XmlTest, IncludesInsertTheLayoutsChildrenInPlace) {
  SWindow* root = MakeRoot();
  SWindow* w = root->CreateChildren(L"<window name=\"w\"><text name=\"before\"/><include src=\"LAYOUT:XML_INC\"/></window>");
  // The include element leaves no window of its own: "before", inc_a and inc_b make three.
  ASSERT_EQ(w->GetChildrenCount(), 3);
  EXPECT_EQ(w->GetChild(1)->GetName(), L"inc_a");
  EXPECT_EQ(w->GetChild(2)->GetName(), L"inc_b");
  SWindow* n = root->CreateChildren(L"<window><include src=\"LAYOUT:XML_NESTED\"/></window>");
  EXPECT_NE(n->FindChildByName(L"outer")->FindChildByName(L"inc_b"), nullptr);
  glog_testing::LogCapture log;
  root->CreateChildren(L"<window><include src=\"LAYOUT:XML_MISSING\"/></window>");
  EXPECT_TRUE(log.Contains("XML_MISSING"));
}

TEST_F(XmlTest, LayoutsIncludingEachOtherInACircleStopWithAnError) {
  SWindow* root = MakeRoot();
  glog_testing::LogCapture log;
  SWindow* w = root->CreateChildren(L"<window><include src=\"LAYOUT:XML_LOOP_A\"/></window>");
  ASSERT_NE(w, nullptr);
  // Loading goes from A to B and back to A, where it stops. One child in the next check means
  // loop_a was made once and kept despite the error.
  EXPECT_TRUE(log.Contains("include LAYOUT:XML_LOOP_A includes itself"));
  EXPECT_EQ(w->GetChildrenCount(), 1);
  // A later, unrelated include still works.
  SWindow* n = root->CreateChildren(L"<window><include src=\"LAYOUT:XML_INC\"/></window>");
  // Also shows that the record of layouts being included was cleared after the error; otherwise
  // later includes could be refused.
  EXPECT_EQ(n->GetChildrenCount(), 2);
}

TEST_F(XmlTest, NestingDeeperThanAnyLayoutIsCutWithAnError) {
  SWindow* root = MakeRoot();
  std::wstring deep;
  // Deep enough that a loader recursing once per level without a limit could exhaust the stack.
  for (int i = 0; i < 20000; ++i) deep += L"<window>";
  for (int i = 0; i < 20000; ++i) deep += L"</window>";
  glog_testing::LogCapture log;
  SWindow* w = root->CreateChildren(deep.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(log.Contains("nested deeper than"));
  int depth = 0;
  // Follows the first child down until a window has none, counting the levels that were really
  // built. The bound below is a round number, so the loader's limit can change a little without
  // breaking the test.
  for (SWindow* p = w; p && p->GetChildrenCount() > 0; p = p->GetChild(0)) ++depth;
  EXPECT_LT(depth, 300);
}

TEST_F(XmlTest, StringReferencesResolveWhereverATextIsSet) {
  SWindow* root = MakeRoot();
  SWindow* t = root->CreateChildren(L"<text text=\"@string/hello\" tip=\"@string/tip\"/>");
  EXPECT_EQ(t->GetWindowText(), L"你好");
  // TRUE asks for the text as it was set, before the reference is resolved.
  EXPECT_EQ(t->GetWindowText(TRUE), L"@string/hello");
  SStringW tip;
  EXPECT_TRUE(t->OnUpdateToolTip(CPoint(), tip));
  EXPECT_EQ(tip, L"提示");
  t->SetWindowText(L"@string/no_such_id");
  // An id without a string falls back to the bare id, so a missing text stays visible on screen.
  EXPECT_EQ(t->GetWindowText(), L"no_such_id");
  t->SetWindowText(L"plain @string/hello");
  // A reference counts only when the text starts with it; further inside it is ordinary text.
  EXPECT_EQ(t->GetWindowText(), L"plain @string/hello");
}

TEST_F(XmlTest, NamesGiveIdsAndLookupIsDepthFirst) {
  SWindow* root = MakeRoot();
  root->CreateChildren(
      L"<window name=\"x\"><window name=\"y\" id=\"1\"/><imgbtn name=\"btn_a\"/></window>"
      L"<window name=\"y\" id=\"2\"/><window name=\"btn_b\" id=\"7\"/>");
  // Depth first, the y inside x is met before x's sibling of the same name, so id 1 is found and
  // not 2.
  EXPECT_EQ(root->FindChildByName(L"y")->GetID(), 1);
  // The element sets no id, so its name is looked up in the table given to InitXmlNamedID.
  EXPECT_EQ(root->FindChildByName(L"btn_a")->GetID(), 65600);
  EXPECT_EQ(root->FindChildByID(65600)->GetName(), L"btn_a");
  EXPECT_EQ(root->FindChildByName(L"btn_b")->GetID(), 7);  // an explicit id holds
  EXPECT_EQ(root->FindChildByName(L"nothing"), nullptr);
  EXPECT_NE(root->FindChildByName2<SImageButton>(L"btn_a"), nullptr);
  glog_testing::LogCapture log;
  // The window x exists but is of another class, so the typed lookup gives null and logs the
  // mismatch instead of casting.
  EXPECT_EQ(root->FindChildByName2<SImageButton>(L"x"), nullptr);
  EXPECT_TRUE(log.Contains("x of class imgbtn"));
}

TEST_F(XmlTest, AttributeNamesIgnoreCaseAndUnknownOnesAreKept) {
  SWindow* root = MakeRoot();
  SWindow* w = root->CreateChildren(
      L"<window NAME=\"n\" Visible=\"0\" msgTransparen=\"1\" m_bMsgTransparent=\"1\" colorBkgnd=\"@color/blue\" alpha=\"128\"/>");
  EXPECT_EQ(w->GetName(), L"n");
  EXPECT_FALSE(w->IsVisible());
  // The attribute is not one the window knows, so it is only stored. It is found although the case
  // differs from the XML.
  EXPECT_EQ(w->GetAttribute(L"msgtransparen"), L"1");
  EXPECT_EQ(w->GetBkgndColor(), RGBA(0, 0, 0xFF, 0xFF));
  EXPECT_EQ(w->GetAlpha(), 128);
}

TEST_F(XmlTest, StyleClassesApplyFirstAndOwnAttributesWin) {
  SWindow* root = MakeRoot();
  SWindow* w = root->CreateChildren(L"<text class=\"big\" tip=\"own\"/>");
  EXPECT_EQ(w->GetPadding(), CRect(1, 2, 3, 4));
  SStringW tip;
  w->OnUpdateToolTip(CPoint(), tip);
  // The class big sets a tip too; the element's own value replaces it, while the padding it does
  // not set itself comes from the class.
  EXPECT_EQ(tip, L"own");
  EXPECT_EQ(w->GetAttribute(L"class"), L"big");
}

TEST_F(XmlTest, VisibilityIncludesParentsWhenAsked) {
  SWindow* root = MakeRoot();
  SWindow* outer = root->CreateChildren(L"<window visible=\"0\"><window name=\"in\"/></window>");
  SWindow* in = outer->FindChildByName(L"in");
  // Without an argument only the window's own flag counts, which stays set inside a hidden parent.
  // Showing the parent is therefore enough to make the child visible again.
  EXPECT_TRUE(in->IsVisible());
  EXPECT_FALSE(in->IsVisible(TRUE));
  outer->SetVisible(TRUE);
  EXPECT_TRUE(in->IsVisible(TRUE));
}

TEST(Colors, AcceptedFormsAndRejects) {
  // Text lists red first, but a COLORREF has red in its low byte: #3991D1 becomes 0xFFD19139. Six
  // digits mean opaque; with eight, the last two are the alpha, so #3991D180 starts with 0x80.
  struct Case {
    const wchar_t* text;
    COLORREF cr;
  } cases[] = {{L"#ffffffff", 0xFFFFFFFF}, {L"#fffefe", 0xFFFEFEFF}, {L"#3991D1", 0xFFD19139},
               {L"#3991D180", 0x80D19139}, {L"rgb(1,2,3)", 0xFF030201}, {L"rgba(1,2,3,4)", 0x04030201},
               {L"", CR_INVALID},          {L"#12", CR_INVALID},        {L"red", CR_INVALID}, {L"#gg0000", CR_INVALID}};
  for (const auto& c : cases) EXPECT_EQ(SResProviderMgr::GetColor(c.text), c.cr) << ToUtf8(c.text);
}

TEST(ResourcePack, MalformedPacksAreRejectedWhole) {
  std::string good = soui_testing::MakePack({{{"LAYOUT", "XML_A"}, "<a/>"}, {{"SMENU", "menu_x"}, "<m/>"}});
  SResProviderPack p;
  ASSERT_TRUE(p.InitFromMemory(good.data(), good.size()));
  std::string out;
  EXPECT_TRUE(p.GetRawBuffer(L"layout", L"xml_a", out));  // names ignore case
  EXPECT_EQ(out, "<a/>");
  EXPECT_FALSE(p.GetRawBuffer(L"LAYOUT", L"XML_B", out));
  // The cuts fall in different parts: 3 inside the eight-byte header, 9 inside the first length,
  // and one byte short inside the last body.
  for (size_t cut : {size_t{3}, size_t{9}, good.size() - 1}) {
    SResProviderPack q;
    EXPECT_FALSE(q.InitFromMemory(good.data(), cut)) << cut;
    // With the last cut the first entry is still complete, so a count of zero shows that nothing
    // read before the damage is kept.
    EXPECT_EQ(q.Count(), 0u);
  }
  // The length claims 0x7FFFFFFF bytes where only six follow, so it has to be checked against what
  // is left before it is used to read or allocate.
  std::string huge = good.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4) + "LAYOUT";
  SResProviderPack r;
  EXPECT_FALSE(r.InitFromMemory(huge.data(), huge.size()));
}

}  // namespace
