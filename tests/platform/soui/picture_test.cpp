/*
 * Saves pictures of windows as PNG files and checks them by reading single pixels back. The
 * fixture builds a 240 by 160 host with a native child and a child host, and TakePicture saves,
 * decodes and keeps the picture that At and Differing then read. The video tests bind canvases to
 * those windows through the engine and expect the colour of the uid in place of the placeholder or
 * the window's tree. The failure tests pass windows or paths that cannot work and expect false, a
 * logged reason and no file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "GLogTesting.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "soui/SCairoRender.h"
#include "soui/SHostWnd.h"
#include "soui/SImgDecoder.h"
#include "soui/SPicture.h"
#include "support/SouiTestApp.h"
#include "shared/WaitLimit.h"
#include "shared/TestFolder.h"

using namespace SOUI;

namespace {

const char kHostLayout[] =
    "<SOUI width=\"240\" height=\"160\"><root colorBkgnd=\"#336699\">"
    "<text pos=\"10,130,@100,@20\" text=\"Korvel 教室\" colorText=\"#ffffff\"/>"
    "</root></SOUI>";
const char kInnerLayout[] = "<SOUI width=\"60\" height=\"40\"><root colorBkgnd=\"#aa0000\"/></SOUI>";
constexpr COLORREF kHostBackground = RGBA(0x33, 0x66, 0x99, 0xFF);
constexpr COLORREF kInnerBackground = RGBA(0xAA, 0x00, 0x00, 0xFF);
const CRect kViewRect(20, 20, 120, 100);  // the native child, in the host

// A host window of a layout with a native child window ("VideoView") and a
// child host window of its own layout, drawn by the pixel renderer.
class PictureTest : public soui_testing::SouiTest {
 protected:
  // The pixel renderer is put in place before the hosts are made. The class registered here has
  // the default window procedure, so its windows draw nothing of the layout themselves; the
  // failure cases use it too.
  void SetUp() override {
    SouiTest::SetUp();
    factory_.Attach(new SCairoRenderFactory());
    UseRenderFactory(factory_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = L"PICTURENATIVE";
    RegisterClassExW(&wc);
    host_ = Host(kHostLayout);
    ASSERT_TRUE(host_->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 0, 240, 160));
    view_ = CreateWindowExW(0, L"PICTURENATIVE", L"VideoView", WS_CHILD | WS_VISIBLE, kViewRect.left, kViewRect.top,
                            kViewRect.Width(), kViewRect.Height(), host_->m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(view_, nullptr);
    inner_ = Host(kInnerLayout);
    ASSERT_TRUE(inner_->Create(host_->m_hWnd, WS_CHILD | WS_VISIBLE, 0, 150, 20, 60, 40));
    path_ = (std::filesystem::temp_directory_path() / (korvel_test::TestFolderName("korvel-picture-") + ".png")).string();
  }
  void TearDown() override {
    // TearDown also runs when an assertion stopped SetUp early, so the view may not exist yet. The
    // children go before the host, because destroying a parent window destroys its children with
    // it.
    if (view_) DestroyWindow(view_);
    inner_.reset();
    host_.reset();
    std::filesystem::remove(path_);
    SouiTest::TearDown();
  }

  // Gives back a host that has its layout but no window yet; the caller makes the window with
  // Create and so chooses parent, style and place.
  static std::unique_ptr<SHostWnd> Host(const char* layout) {
    auto host = std::make_unique<SHostWnd>();
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(layout));
    host->SetLayoutXml(doc.child("SOUI"));
    return host;
  }

  // Takes the picture of the host and reads it back.
  void TakePicture(const std::vector<HWND>& over = {}) {
    ASSERT_TRUE(SaveWindowPicture(host_->m_hWnd, path_, over));
    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    picture_.Attach(DecodePng(bytes));
    ASSERT_NE(picture_.get(), nullptr) << "the picture is no PNG";
    ASSERT_EQ(picture_->Width(), 240);
    ASSERT_EQ(picture_->Height(), 160);
  }
  // The pixels are four bytes each in the order blue, green, red, alpha, with no gap between rows,
  // and are put back into RGBA order here. Pixel 5,5 starts at byte (5 * 240 + 5) * 4 = 4820.
  // There is no bounds check: x must be below 240 and y below 160.
  COLORREF At(int x, int y) const {
    const std::uint8_t* p = picture_->Pixels().data() + (static_cast<size_t>(y) * picture_->Width() + x) * 4;
    return RGBA(p[2], p[1], p[0], p[3]);
  }
  // Pixels in rc that are not the given colour.
  int Differing(const CRect& rc, COLORREF colour) const {
    // Right and bottom are exclusive, as in CRect, and each comparison adds 0 or 1. Zero therefore
    // means that the whole area has the one colour.
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) n += At(x, y) != colour;
    return n;
  }

  SAutoRefPtr<SCairoRenderFactory> factory_;
  std::unique_ptr<SHostWnd> host_, inner_;
  HWND view_ = nullptr;
  std::string path_;
  SAutoRefPtr<IBitmap> picture_;
};

TEST_F(PictureTest, AHostPictureShowsItsTreeItsChildHostsAndAPlaceholderForANativeChild) {
  TakePicture();
  EXPECT_EQ(At(5, 5), kHostBackground);
  // Only a minimum of changed pixels is asked for, as the exact shape of the letters depends on
  // the font.
  EXPECT_GT(Differing(CRect(10, 130, 110, 150), kHostBackground), 20) << "the host's text is missing";
  // The native child: a frame and its name over what lies beneath.
  EXPECT_NE(At(kViewRect.left, 60), kHostBackground);
  EXPECT_NE(At(kViewRect.right - 1, 60), kHostBackground);
  EXPECT_NE(At(70, kViewRect.bottom - 1), kHostBackground);
  EXPECT_GT(Differing(CRect(24, 22, 116, 40), kHostBackground), 10) << "the placeholder's name is missing";
  // Below the name the placeholder's inside is not filled, so the host's background shows through.
  EXPECT_EQ(At(70, 80), kHostBackground);
  // The child host draws its own tree at its place.
  EXPECT_EQ(At(150, 20), kInnerBackground);
  // The child host covers x 150 to 209 and y 20 to 59, so this is its last pixel and 210,60 is the
  // first one outside.
  EXPECT_EQ(At(209, 59), kInnerBackground);
  EXPECT_EQ(At(210, 60), kHostBackground);
}

TEST_F(PictureTest, AHiddenChildIsLeftOut) {
  ShowWindow(view_, SW_HIDE);
  ShowWindow(inner_->m_hWnd, SW_HIDE);
  TakePicture();
  // The whole rectangle must be plain, which rules out a leftover frame or name as well.
  EXPECT_EQ(Differing(CRect(kViewRect), kHostBackground), 0);
  EXPECT_EQ(At(170, 40), kHostBackground);
}

TEST_F(PictureTest, AnOwnedPopupLiesOverItsOwner) {
  std::unique_ptr<SHostWnd> popup = Host(kInnerLayout);
  // At x 200 with a width of 60 the popup would reach 260, past the picture's 240, while its
  // bottom ends exactly at 160.
  ASSERT_TRUE(popup->Create(host_->m_hWnd, WS_POPUP | WS_VISIBLE, 0, 200, 120, 60, 40));
  TakePicture();
  EXPECT_EQ(At(200, 120), kInnerBackground);
  EXPECT_EQ(At(239, 159), kInnerBackground) << "cut at the picture's edge";
  EXPECT_EQ(At(199, 119), kHostBackground);
}

// A prompt box that no window owns is drawn over the host only when asked
// for, where it lies on the screen, and not while it is hidden.
TEST_F(PictureTest, AnUnownedWindowAskedForLiesOverTheHostWhileShown) {
  std::unique_ptr<SHostWnd> box = Host(kInnerLayout);
  // The host lies at 0,0 on the screen, so the box's screen position 130,110 is also its place in
  // the picture, and its last pixel is 189,149.
  ASSERT_TRUE(box->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 130, 110, 60, 40));
  TakePicture();
  EXPECT_EQ(At(150, 130), kHostBackground) << "drawn without being asked for";
  TakePicture({box->m_hWnd});
  EXPECT_EQ(At(130, 110), kInnerBackground);
  EXPECT_EQ(At(189, 149), kInnerBackground);
  EXPECT_EQ(At(129, 109), kHostBackground);
  ShowWindow(box->m_hWnd, SW_HIDE);
  // The null entry must be passed over like the hidden box: TakePicture still expects the save to
  // succeed.
  TakePicture({box->m_hWnd, nullptr});
  EXPECT_EQ(At(150, 130), kHostBackground) << "a hidden box was drawn";
}

// A layer: an owned pop-up host whose tree holds one window. It draws only
// that window; the rest shows its owner, and no frame or name is written.
TEST_F(PictureTest, ATranslucentLayerDrawsOnlyWhatItHolds) {
  std::unique_ptr<SHostWnd> layer =
      Host("<SOUI width=\"0\" height=\"0\" translucent=\"1\"><root>"
           "<window pos=\"40,30,@20,@10\" colorBkgnd=\"#aa0000\"/></root></SOUI>");
  ASSERT_TRUE(layer->Create(host_->m_hWnd, WS_POPUP | WS_VISIBLE, 0, 0, 0, 240, 160));
  // The title is there to be found: if the layer were drawn as a placeholder, this name would show
  // up in the areas checked below.
  SetWindowTextW(layer->m_hWnd, L"liveLayerWnd1");
  // With both children hidden, the host is plain everywhere but at its text, so any other change
  // must come from the layer.
  ShowWindow(view_, SW_HIDE);
  ShowWindow(inner_->m_hWnd, SW_HIDE);
  TakePicture();
  EXPECT_EQ(At(40, 30), kInnerBackground);
  EXPECT_EQ(At(59, 39), kInnerBackground);
  // Outside its window the layer leaves the host as it was: no edge, no name.
  EXPECT_EQ(Differing(CRect(0, 0, 240, 30), kHostBackground), 0);
  // The layer's window fills rows 30 to 39, which the two areas leave out. This one stops at 125,
  // short of the host's text at 130.
  EXPECT_EQ(Differing(CRect(0, 40, 240, 125), kHostBackground), 0);
  EXPECT_EQ(At(0, 159), kHostBackground);
}

// ---------------------------------------------------------------- video views

struct Canvas {
  bool local;
  std::uint32_t uid;
  bool attach;  // false detaches the uid
};

// The steps run in order on the one native view. shown is the uid expected in the picture at the
// end, or nothing if the view must be back to a placeholder.
struct BindingCase {
  const char* name;
  std::vector<Canvas> steps;
  std::optional<std::uint32_t> shown;
};
// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const BindingCase& c, std::ostream* os) { *os << c.name; }

class VideoViewPictureTest : public PictureTest, public ::testing::WithParamInterface<BindingCase> {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    engine_ = rtcsdk_testing::CreateEngine();
  }
  void TearDown() override {
    // The engine is released while the windows bound to it still exist.
    engine_->release();
    PictureTest::TearDown();
  }
  agora::rtc::IRtcEngine* engine_ = nullptr;
};

TEST_P(VideoViewPictureTest, AViewShowsTheColourAndNumberOfTheUidBoundToIt) {
  for (const Canvas& c : GetParam().steps) {
    agora::rtc::VideoCanvas canvas;
    // A canvas with a null view is how a uid is detached.
    canvas.view = c.attach ? view_ : nullptr;
    canvas.uid = c.uid;
    ASSERT_EQ(c.local ? engine_->setupLocalVideo(canvas) : engine_->setupRemoteVideo(canvas), 0);
  }
  TakePicture();
  const std::optional<std::uint32_t> shown = GetParam().shown;
  if (shown) {
    const COLORREF colour = UidPictureColour(*shown);
    // Both corners have the uid's colour, so the video reaches the view's edges, where a
    // placeholder would have its frame. The number is looked for around the centre at 70,60, and
    // the top 20 rows must be free of it.
    EXPECT_EQ(At(kViewRect.left, kViewRect.top), colour);
    EXPECT_EQ(At(kViewRect.right - 1, kViewRect.bottom - 1), colour);
    EXPECT_GT(Differing(CRect(40, 50, 100, 70), colour), 10) << "the uid is not written";
    EXPECT_EQ(Differing(CRect(20, 20, 120, 40), colour), 0) << "text lies outside the centre";
  } else {
    EXPECT_EQ(At(70, 80), kHostBackground) << "an unbound view is a placeholder";
  }
  EXPECT_EQ(At(5, 5), kHostBackground);
}

// The live window's video views are host windows: the video covers their tree.
TEST_F(VideoViewPictureTest, AHostWindowBoundAsAViewShowsTheVideoNotItsTree) {
  agora::rtc::VideoCanvas canvas;
  canvas.view = inner_->m_hWnd;
  canvas.uid = 9001;
  ASSERT_EQ(engine_->setupRemoteVideo(canvas), 0);
  TakePicture();
  EXPECT_EQ(At(150, 20), UidPictureColour(9001));
  EXPECT_EQ(At(209, 59), UidPictureColour(9001));
  // All 2400 pixels must differ from the tree's background, so it shows nowhere, not even around
  // the written number.
  EXPECT_EQ(Differing(CRect(150, 20, 210, 60), kInnerBackground), 60 * 40);
}

TEST_F(VideoViewPictureTest, TheLocalViewShowsTheUidJoinedWithWhenItsCanvasNamesNone) {
  agora::rtc::RtcEngineContext context;
  context.appId = "picture-test-app";
  ASSERT_EQ(engine_->initialize(context), 0);
  ASSERT_EQ(engine_->joinChannel(nullptr, "picture-test-channel", nullptr, 31337), 0);
  // The canvas's uid is left unset, so the number must come from the 31337 given to joinChannel.
  agora::rtc::VideoCanvas canvas;
  canvas.view = view_;
  ASSERT_EQ(engine_->setupLocalVideo(canvas), 0);
  TakePicture();
  EXPECT_EQ(At(kViewRect.left, kViewRect.top), UidPictureColour(31337));
  // The channel is left and the engine allowed to settle before TearDown releases it.
  engine_->leaveChannel();
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(engine_)) << "the engine did not settle";
}

// With two uids bound to the same view the later one shows, 5 after 4242. Detaching 5, which was
// not bound to it, leaves 4242 in place.
const BindingCase kBindingCases[] = {
    {"RemoteUser", {{false, 4242, true}}, 4242},
    {"LocalUserByItsCanvasUid", {{true, 77, true}}, 77},
    {"DetachedRemoteUser", {{false, 4242, true}, {false, 4242, false}}, std::nullopt},
    {"LatestBindingOfTheViewWins", {{false, 4242, true}, {false, 5, true}}, 5},
    {"AnotherUsersDetachLeavesTheView", {{false, 4242, true}, {false, 5, false}}, 4242},
    {"NothingBound", {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Bindings, VideoViewPictureTest, ::testing::ValuesIn(kBindingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UidPictureColourTest, NeighbouringUidsGetDistinctOpaqueColours) {
  std::set<COLORREF> seen;
  // The top byte is the alpha and must be full. insert reports false for a colour already in the
  // set, so 64 neighbouring uids must give 64 colours; the same uid must also give the same colour
  // twice.
  for (std::uint32_t uid = 0; uid < 64; ++uid) {
    const COLORREF c = UidPictureColour(uid);
    EXPECT_EQ(c >> 24, 0xFFu) << uid;
    EXPECT_TRUE(seen.insert(c).second) << "uid " << uid << " repeats a colour";
  }
  EXPECT_EQ(UidPictureColour(4242), UidPictureColour(4242));
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char* name;
  std::function<HWND(PictureTest&, HWND host)> window;
  std::string path;  // empty: the test's own
  std::string logged;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PictureFailureTest : public PictureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PictureFailureTest, IsLoggedAndWritesNothing) {
  // The capture starts before the save, so that its message is caught.
  glog_testing::LogCapture log;
  const FailureCase& c = GetParam();
  const std::string path = c.path.empty() ? path_ : c.path;
  std::promise<HWND> made;
  std::promise<void> done;
  std::thread other;
  HWND hwnd = nullptr;
  if (c.name == std::string("AnotherThreadsWindow")) {
    // The window lives on its own thread until the picture was tried.
    other = std::thread([&] {
      HWND h = CreateWindowExW(0, L"PICTURENATIVE", L"elsewhere", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
      made.set_value(h);
      done.get_future().wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs()));
      // Windows lets only the thread that created a window destroy it.
      DestroyWindow(h);
    });
    auto f = made.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs())), std::future_status::ready) << "no window made";
    hwnd = f.get();
  } else {
    hwnd = c.window(*this, host_->m_hWnd);
  }
  EXPECT_FALSE(SaveWindowPicture(hwnd, path));
  // done is set only after the save was tried. The join must follow, because destroying a
  // std::thread that is still joinable ends the program.
  if (other.joinable()) {
    done.set_value();
    other.join();
  }
  EXPECT_TRUE(log.Contains(c.logged)) << "nothing logged with \"" << c.logged << "\"";
  EXPECT_FALSE(std::filesystem::exists(path));
}

const FailureCase kFailureCases[] = {
    {"GoneWindow",
     [](PictureTest&, HWND host) {
       // The handle is kept after its window is destroyed, so the save gets a value that is not
       // null but names no window.
       HWND h = CreateWindowExW(0, L"PICTURENATIVE", L"", WS_CHILD, 0, 0, 10, 10, host, nullptr, nullptr, nullptr);
       DestroyWindow(h);
       return h;
     },
     "", "does not exist"},
    {"NoWindow", [](PictureTest&, HWND) { return static_cast<HWND>(nullptr); }, "", "does not exist"},
    {"EmptyWindow",
     [](PictureTest&, HWND host) {
       // A width of 0 is enough to make the window empty, although its height is 10 and it is
       // visible.
       return CreateWindowExW(0, L"PICTURENATIVE", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, host, nullptr, nullptr,
                              nullptr);
     },
     "", "is empty"},
    {"AnotherThreadsWindow", nullptr, "", "belongs to another thread"},
    {"FolderMissing", [](PictureTest&, HWND host) { return host; }, "/nonexistent-korvel-folder/picture.png",
     "not written"},
};

INSTANTIATE_TEST_SUITE_P(Failures, PictureFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
