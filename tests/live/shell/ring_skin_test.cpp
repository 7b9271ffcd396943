/*
 * Tests the ring progress skin, from its XML attributes to the drawing calls it issues. A skin is
 * built from element text, with its stroke and ring as separate nested objects, and drawn on a
 * render target whose recorded operations are compared as strings. Stroke and ring together decide
 * the arc, and scaled copies share both with the original, so a change of angles shows in every
 * copy. The last test takes the same route through the skin pool.
 */
#include <gtest/gtest.h>

#include <memory>

#include "shell/SSkinRingProgress.h"
#include "soui/SApp.h"

using namespace SOUI;

namespace {

class RingSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr);
    // The pool creates skins by element name and needs this registration; Make constructs the skin
    // directly.
    app_->RegisterSkinClass<SSkinRingProgress>();
  }
  void TearDown() override { app_.reset(); }

  // A skin initialised from the element text.
  static SAutoRefPtr<SSkinRingProgress> Make(const char* xml, BOOL* result = nullptr) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml));
    SAutoRefPtr<SSkinRingProgress> skin;
    // Attach takes over the reference that new already holds; adding another would keep the skin
    // from ever being freed.
    skin.Attach(new SSkinRingProgress());
    BOOL r = skin->InitFromXml(doc.document_element());
    if (result) *result = r;
    return skin;
  }
  static std::vector<std::string> Draw(ISkinObj* skin, CRect rc) {
    // A new target for each call, so the list holds the operations of this drawing alone.
    SRenderTarget rt;
    skin->DrawByIndex(&rt, &rc, 0);
    return rt.Ops();
  }
  std::unique_ptr<SApplication> app_;
};

TEST_F(RingSkinTest, DrawsTheArcThroughTheMiddleOfTheStroke) {
  // The radius is the inner radius plus half the stroke, in whole pixels, around the middle of the
  // rectangle. With 4 and 20 it is 22, so 50 gives 28 to 72. At scale 150 the sizes become 6 and
  // 30, the radius 33, and the arc spans 17 to 83. In the last case the middle of 10 and 41 rounds
  // down to 25, and a radius of 11 gives 14 to 36.
  struct Case {
    const char* stroke;
    const char* inner;
    int scale;
    CRect rc;
    const char* arc;
  } cases[] = {
      {"4dp", "20dp", 100, CRect(0, 0, 100, 100), "DrawArc(28,28,72,72,0,360,0)"},
      {"5", "20", 100, CRect(0, 0, 100, 100), "DrawArc(28,28,72,72,0,360,0)"},  // odd width adds 2
      {"4dp", "20dp", 150, CRect(0, 0, 100, 100), "DrawArc(17,17,83,83,0,360,0)"},
      {"2", "10", 100, CRect(10, 20, 41, 51), "DrawArc(14,24,36,46,0,360,0)"},
  };
  for (const auto& c : cases) {
    std::string xml = std::string("<ringProgress name=\"r\"><stroke width=\"") + c.stroke +
                      "\" color=\"#ff0000\" style=\"dash\"/><ring innerRadio=\"" + c.inner + "\"/></ringProgress>";
    auto skin = Make(xml.c_str());
    SAutoRefPtr<ISkinObj> scaled;
    ISkinObj* target = skin;
    // At 100 the skin is drawn as it is; otherwise a scaled copy is drawn, and scaled owns that
    // copy until the end of the pass.
    if (c.scale != 100) {
      scaled.Attach(skin->Scale(c.scale));
      ASSERT_NE(scaled.get(), nullptr);
      target = scaled;
    }
    auto ops = Draw(target, c.rc);
    int w = SLayoutSize::fromString(FromUtf8(c.stroke)).toPixelSize(c.scale);
    // The colour is printed with alpha first and red last, so #ff0000 appears as 0xFF0000FF. The
    // final SelectPen puts the target's earlier pen back.
    std::vector<std::string> expected = {
        "CreatePen(1,0xFF0000FF," + std::to_string(w) + ")", "SelectPen(1,0xFF0000FF," + std::to_string(w) + ")", c.arc,
        "SelectPen(0,0xFF000000,1)"};
    EXPECT_EQ(ops, expected) << c.stroke << " " << c.inner << " " << c.scale;
  }
}

TEST_F(RingSkinTest, MissingChildrenLeaveTheirObjectsAbsent) {
  BOOL r = TRUE;
  auto noRing = Make("<ringProgress><stroke width=\"2\" color=\"#000000\"/></ringProgress>", &r);
  // The result follows the ring, not the stroke: false here although the stroke was read, and true
  // below with a ring alone.
  EXPECT_FALSE(r);
  auto ops = Draw(noRing, CRect(0, 0, 50, 50));
  ASSERT_EQ(ops.size(), 3u);  // a pen, but no arc
  EXPECT_EQ(ops[0].rfind("CreatePen", 0), 0u);
  EXPECT_EQ(noRing->GetSkinSize().cx, 0);

  auto noStroke = Make("<ringProgress><ring innerRadio=\"3\"/></ringProgress>", &r);
  EXPECT_TRUE(r);
  // Without a stroke there is no pen to create, so nothing at all is drawn.
  EXPECT_TRUE(Draw(noStroke, CRect(0, 0, 50, 50)).empty());
  noStroke->SetAngles(90, 180);
  EXPECT_FLOAT_EQ(noStroke->GetRing()->startAngle, 90.0f);

  auto bare = Make("<ringProgress/>", &r);
  EXPECT_FALSE(r);
  bare->SetAngles(90, 180);  // no ring: nothing changes, nothing breaks
  EXPECT_EQ(bare->GetRing(), nullptr);
}

TEST_F(RingSkinTest, StrokeAttributesAndTheirResults) {
  // Attribute names match in any letter case, but style values must match exactly: Style with dash
  // works, while Dash is refused.
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    bool ok;
    int style;
  } cases[] = {{L"style", L"solid", true, 0},     {L"style", L"dash", true, 1},  {L"style", L"Dash", false, 5},
               {L"style", L"dashDot", true, 3},   {L"style", L"dashDotDot", true, 4}, {L"STYLE", L"x", false, 5},
               {L"Style", L"dash", true, 1}};
  for (const auto& c : cases) {
    SAutoRefPtr<SSkinRingProgress::SStroke> s;
    s.Attach(new SSkinRingProgress::SStroke());
    // None of the accepted values in the table gives 5, so finding 5 afterwards proves that a
    // refused value left the field alone.
    s->style = 5;
    HRESULT hr = s->SetAttribute(c.name, c.value, TRUE);
    EXPECT_EQ(SUCCEEDED(hr), c.ok) << ToUtf8(c.value);
    EXPECT_EQ(s->style, c.style) << ToUtf8(c.value);
  }
  SAutoRefPtr<SSkinRingProgress::SStroke> s;
  s.Attach(new SSkinRingProgress::SStroke());
  EXPECT_TRUE(SUCCEEDED(s->SetAttribute(L"color", L"#102030", TRUE)));
  EXPECT_TRUE(FAILED(s->SetAttribute(L"COLOR", L"", TRUE)));
  // The refused assignment just before must not disturb the colour set by the first call.
  EXPECT_EQ(s->color, RGBA(0x10, 0x20, 0x30, 0xFF));
  EXPECT_EQ(s->SetAttribute(L"other", L"1", TRUE), E_ATTR_NOT_HANDLED);
  EXPECT_STREQ(s->GetObjectClass(), L"stroke");
}

TEST_F(RingSkinTest, AnglesThatDoNotScanKeepTheirValueAndSucceed) {
  auto skin = Make("<ringProgress><stroke width=\"2\"/><ring startAngle=\"-90\" sweepAngle=\"abc\"/></ringProgress>");
  EXPECT_FLOAT_EQ(skin->GetRing()->startAngle, -90.0f);
  // abc is not a number, so the sweep keeps its default of a full circle. Unlike a bad style, a
  // bad angle is not reported as a failure.
  EXPECT_FLOAT_EQ(skin->GetRing()->sweepAngle, 360.0f);
  EXPECT_TRUE(SUCCEEDED(skin->GetRing()->SetAttribute(L"startAngle", L"zz", TRUE)));
  EXPECT_FLOAT_EQ(skin->GetRing()->startAngle, -90.0f);
}

TEST_F(RingSkinTest, ScaledCopiesShareTheNestedObjects) {
  auto skin = Make(
      "<ringProgress name=\"r\"><solid color=\"#010203\"/><size width=\"10dp\" height=\"20dp\"/>"
      "<stroke width=\"2\"/><ring innerRadio=\"5\"/></ringProgress>");
  SAutoRefPtr<ISkinObj> scaled;
  scaled.Attach(skin->Scale(200));
  auto* copy = static_cast<SSkinRingProgress*>(scaled.get());
  EXPECT_EQ(copy->GetRing(), skin->GetRing());
  EXPECT_EQ(copy->GetSolidColor(), RGBA(1, 2, 3, 0xFF));
  // The size is given in dp and doubles at scale 200, from 10 to 20, while the original keeps 10.
  EXPECT_EQ(copy->GetSkinSize().cx, 20);
  EXPECT_EQ(copy->GetSkinSize().cy, 40);
  EXPECT_EQ(skin->GetSkinSize().cx, 10);
  // Set on the original after the copy was made; the copy draws the new angles because both use
  // the same ring.
  skin->SetAngles(45, 90);
  auto ops = Draw(copy, CRect(0, 0, 40, 40));
  // Index 2 follows creating and selecting the pen. Stroke and radius carry no unit and do not
  // grow with the scale, so the radius is 5 plus 1, and 20 gives 14 to 26.
  EXPECT_EQ(ops[2], "DrawArc(14,14,26,26,45,90,0)");
  EXPECT_TRUE(copy->IgnoreState());
  EXPECT_EQ(copy->GetStates(), 1);
}

TEST_F(RingSkinTest, InitialisingAgainReusesTheObjects) {
  auto skin = Make("<ringProgress><ring startAngle=\"10\"/><ring startAngle=\"99\"/></ringProgress>");
  auto* ring = skin->GetRing();
  EXPECT_FLOAT_EQ(ring->startAngle, 10.0f);  // only the first child of a name
  pugi::xml_document doc;
  doc.load_string("<ringProgress><ring sweepAngle=\"30\"/></ringProgress>");
  skin->InitFromXml(doc.document_element());
  EXPECT_EQ(skin->GetRing(), ring);
  // The second element has no startAngle, so the value from the first initialisation stays instead
  // of returning to a default.
  EXPECT_FLOAT_EQ(ring->startAngle, 10.0f);
  EXPECT_FLOAT_EQ(ring->sweepAngle, 30.0f);
}

TEST_F(RingSkinTest, TheSkinPoolMakesItFromTheSkinList) {
  pugi::xml_document doc;
  doc.load_string("<skin><ringProgress name=\"wait_ring\"><stroke width=\"3\"/><ring/></ringProgress></skin>");
  // The return value is the number of skins loaded from the list.
  EXPECT_EQ(SSkinPool::Instance().LoadSkins(doc.document_element()), 1);
  ISkinObj* s = GETSKIN(L"wait_ring");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsClass(L"ringProgress"));
  EXPECT_TRUE(s->IsClass(L"skinobj"));
  ISkinObj* s2 = GETSKIN(L"wait_ring", 150);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->GetScale(), 150);
  // The skin fetched at 150 is a different scale of the same entry and still shares its ring, as a
  // direct Scale call does.
  EXPECT_EQ(static_cast<SSkinRingProgress*>(s2)->GetRing(), static_cast<SSkinRingProgress*>(s)->GetRing());
}

}  // namespace
