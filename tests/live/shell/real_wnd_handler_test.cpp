/*
 * Tests the handler that gives a realwnd layout element its native window, picked by the element's
 * wndclass. A window the handler creates is recorded in the element's data slot, and the destroy
 * call works from that slot. A window handed over through the data attribute is moved under the
 * host and leaves the slot empty, so it outlives the element. Each test builds a host from markup,
 * inspects the element and tears the host down again.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "browser/CefLoad.h"
#include "browser/CefWnd.h"
#include "cef/CefTesting.h"
#include "shell/SouiRealWndHandler.h"
#include "soui/SApp.h"
#include "soui/SHostWnd.h"
#include "ui/LiveRealWnds.h"

namespace {

using SOUI::SRealWnd;

// A host window built from markup text, with the handler installed; the
// test thread owns every window.
class RealWndHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Page windows need the browser engine.
    cef_testing::SetProcessArguments({"KorvelLive"});
    ASSERT_TRUE(Korvel::CefLoad::Initialize());
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr);
    handler_ = new SOUI::CSouiRealWndHandler();
    app_->SetRealWndHandler(handler_);
    // The application keeps its own reference, so the raw handler_ pointer stays usable until app_
    // is reset.
    handler_->Release();
  }
  void TearDown() override {
    // Windows go first, while the application and engine they use still run; the engine stops last
    // because page windows depend on it.
    host_.reset();
    app_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
  }

  SRealWnd* Build(const std::string& element) {
    doc_.load_string(("<SOUI width=\"400\" height=\"300\"><root>" + element + "</root></SOUI>").c_str());
    // Replaces the host of an earlier call, so an element pointer from that call must not be used
    // any more.
    host_ = std::make_unique<SOUI::SHostWnd>();
    host_->SetLayoutXml(doc_.child("SOUI"));
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // yields a value; callers check the returned pointer.
    EXPECT_NE(host_->Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300), nullptr);
    return host_->GetRoot() ? host_->GetRoot()->FindChildByName2<SRealWnd>(L"rw") : nullptr;
  }

  std::unique_ptr<SOUI::SApplication> app_;
  SOUI::CSouiRealWndHandler* handler_ = nullptr;
  // A pugi node only points into its document, so the document is a member and, being declared
  // before host_, is destroyed after it.
  pugi::xml_document doc_;
  std::unique_ptr<SOUI::SHostWnd> host_;
};

TEST_F(RealWndHandlerTest, EachClassGetsItsWindowStyleAndLogLine) {
  const struct {
    const char* wndClass;
    DWORD style;
    bool logs;
  } rows[] = {
      {"StudentVideoRenderWnd", 0x54000000, true},  {"TeacherVideoRenderWnd", 0x54000000, true},
      {"cefWebPage", 0x54000000, true},             {"highmeterVideoRenderWnd", 0x54000000, true},
      {"VideoPreviewWnd", 0x94000000, false},       {"CRealWndDlg_VIDEOPREVIEW", 0x10000000, false},
      {"korvelwndplay", 0x90000000, false},         {"popupbrowserex", 0x50000000, false},
      {"LiveLayer1", 0x90000000, false},            {"LiveLayer2", 0x90000000, false},
      {"LiveLayer3", 0x90000000, false},            {"LiveLayer4", 0x90000000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.wndClass);
    // Capture starts before Build, since the line is logged while the window is being made.
    glog_testing::LogCapture log;
    SRealWnd* element = Build(std::string("<realwnd name=\"rw\" pos=\"0,0,100,80\" wndclass=\"") + row.wndClass +
                              "\"/>");
    ASSERT_NE(element, nullptr);
    HWND made = element->GetRealHwnd();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(element->GetData(), nullptr);
    // The slot is untyped, so the cast relies on the handler having stored an SHostWnd pointer;
    // the matching handle confirms which window it is.
    EXPECT_EQ(static_cast<SOUI::SHostWnd*>(element->GetData())->m_hWnd, made);
    // Only the upper 16 bits are compared, because the lower ones depend on the kind of window.
    // For example, 0x54000000 is WS_CHILD 0x40000000 plus WS_VISIBLE 0x10000000 plus
    // WS_CLIPSIBLINGS 0x04000000.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(made, GWL_STYLE)) & 0xFFFF0000u, row.style);
    EXPECT_EQ(log.Contains(std::string("--Create ") + row.wndClass + "---"), row.logs);
    EXPECT_FALSE(handler_->OnRealWndInit(element));
    EXPECT_FALSE(handler_->OnRealWndSize(element));

    // This one class survives the destruction of its element, so the test has to destroy the
    // window and free the object itself.
    const bool keptByItsContainer = std::string(row.wndClass) == "highmeterVideoRenderWnd";
    // Fetched while the element still has its window; for the other classes it is not used after
    // DestroyWindow.
    auto* window = static_cast<SOUI::SHostWnd*>(element->GetData());
    // The element goes, its host stays.
    ASSERT_TRUE(element->DestroyWindow());
    EXPECT_EQ(IsWindow(made) != FALSE, keptByItsContainer);
    if (keptByItsContainer) {
      window->DestroyWindow();
      delete window;
    }
    host_->DestroyWindow();
  }
}

TEST_F(RealWndHandlerTest, UnknownOrMiscasedClassGetsNoWindow) {
  // The first three differ from handled names in letter case alone, so the lookup has to be exact.
  for (const char* wndClass : {"CefWebPage", "cefwebpage", "liveLayer1", "cenralVideoContainer", ""}) {
    SCOPED_TRACE(wndClass);
    SRealWnd* element = Build(std::string("<realwnd name=\"rw\" pos=\"0,0,10,10\" wndclass=\"") + wndClass + "\"/>");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetRealHwnd(), nullptr);
    EXPECT_EQ(element->GetData(), nullptr);
    host_->DestroyWindow();
  }
}

TEST_F(RealWndHandlerTest, HandedOverWindowMovesUnderTheHostAndOutlivesItsElement) {
  CVideoRenderRealWnd existing;
  ASSERT_NE(existing.Create(nullptr, WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  char data[32];
  // The pointer travels as bare hexadecimal text. A 64-bit address needs at most 16 digits and a
  // terminator, well within 32 characters.
  std::snprintf(data, sizeof(data), "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&existing)));

  SRealWnd* element =
      Build(std::string("<realwnd name=\"rw\" pos=\"0,0,10,10\" wndclass=\"StudentVideoRenderWnd\" data=\"") + data +
            "\"/>");
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetRealHwnd(), existing.m_hWnd);
  EXPECT_EQ(GetParent(existing.m_hWnd), host_->m_hWnd);
  // The empty slot marks the window as not the element's own, which is why DestroyWindow below
  // leaves it alive.
  EXPECT_EQ(element->GetData(), nullptr);
  ASSERT_TRUE(element->DestroyWindow());
  EXPECT_TRUE(IsWindow(existing.m_hWnd));
  // Its owner takes it back before the host goes.
  SetParent(existing.m_hWnd, nullptr);
  // Destroying a window also destroys its children, so existing had to be detached first to be
  // usable in the second half.
  host_->DestroyWindow();

  // A page pop-up is always new, whatever the element hands over.
  element = Build(std::string("<realwnd name=\"rw\" pos=\"0,0,10,10\" wndclass=\"popupbrowserex\" data=\"") + data +
                  "\"/>");
  ASSERT_NE(element, nullptr);
  EXPECT_NE(element->GetRealHwnd(), nullptr);
  EXPECT_NE(element->GetRealHwnd(), existing.m_hWnd);
  EXPECT_NE(element->GetData(), nullptr);
  ASSERT_TRUE(element->DestroyWindow());
  EXPECT_TRUE(IsWindow(existing.m_hWnd));
  host_->DestroyWindow();
  existing.DestroyWindow();
}

TEST_F(RealWndHandlerTest, DestroyWithAnEmptyDataSlotDoesNothing) {
  SRealWnd* element = Build("<realwnd name=\"rw\" pos=\"0,0,10,10\" wndclass=\"LiveLayer2\"/>");
  ASSERT_NE(element, nullptr);
  // Saved before the slot is cleared; afterwards the element no longer leads to the window, and
  // the test must free it.
  auto* window = static_cast<SOUI::SHostWnd*>(element->GetData());
  element->SetData(nullptr);
  handler_->OnRealWndDestroy(element);
  EXPECT_TRUE(IsWindow(window->m_hWnd));
  window->DestroyWindow();
  delete window;
  host_->DestroyWindow();
}

}  // namespace
