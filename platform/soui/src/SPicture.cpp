#include "soui/SPicture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "GLog.h"
#include "soui/SCairoRender.h"
#include "soui/SHostWnd.h"
#include "win32/viewcontent.h"

namespace SOUI {

namespace {

constexpr int kMaxSide = 8192;
constexpr size_t kMaxWindows = 512;  // a picture of a runaway tree stops here
constexpr COLORREF kBackground = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
constexpr COLORREF kPlaceholderLine = RGBA(0xA0, 0xA0, 0xA0, 0xFF);
constexpr COLORREF kPlaceholderText = RGBA(0xC8, 0xC8, 0xC8, 0xFF);

bool OnThisThread(HWND hwnd) {
  DWORD pid = 0;
  return GetWindowThreadProcessId(hwnd, &pid) == GetCurrentThreadId() && pid == GetCurrentProcessId();
}

// A native window's own name: its title, else the layout of its host, else its class.
SStringW NativeNameOf(HWND hwnd) {
  wchar_t buf[256];
  int n = GetWindowTextW(hwnd, buf, 256);
  if (n > 0) return SStringW(buf, static_cast<size_t>(n));
  if (SHostWnd* host = SHostWnd::FromHwnd(hwnd); host && !host->GetLayoutName().empty()) {
    const SStringW& layout = host->GetLayoutName();
    const size_t colon = layout.find(L':');
    return colon == SStringW::npos ? layout : layout.substr(colon + 1);
  }
  n = GetClassNameW(hwnd, buf, 256);
  return n > 0 ? SStringW(buf, static_cast<size_t>(n)) : SStringW(L"window");
}

// Where a window's client area lies in the picture.
CRect AreaOf(HWND hwnd, const POINT& pictureOrigin) {
  POINT at{0, 0};
  ClientToScreen(hwnd, &at);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const LONG x = at.x - pictureOrigin.x, y = at.y - pictureOrigin.y;
  return CRect(x, y, x + (rc.right - rc.left), y + (rc.bottom - rc.top));
}

// Draws windows of one thread into one picture, each once.
class PictureDrawer {
 public:
  PictureDrawer(SCairoRenderTarget& rt, HWND root) : rt_(rt), root_(root) {
    ClientToScreen(root, &origin_);
  }

  void Draw(const std::vector<HWND>& over) {
    DrawWindow(root_);
    DrawOwnedPopups();
    for (HWND top : over) {
      if (drawn_.count(top) || drawn_.size() >= kMaxWindows || !IsWindow(top) || !OnThisThread(top) ||
          !IsWindowVisible(top)) {
        continue;
      }
      DrawWindow(top);
      DrawOwnedPopups();
    }
  }

 private:
  void DrawOwnedPopups() {
    // Owned pop-ups (layers, dialogs) lie over their owners, front to back
    // among themselves, and are cut only by the picture's edge.
    for (bool more = true; more && drawn_.size() < kMaxWindows;) {
      more = false;
      for (HWND popup : OwnedPopups()) {
        if (drawn_.count(popup) || drawn_.size() >= kMaxWindows) continue;
        DrawWindow(popup);
        more = true;
      }
    }
  }

  // Visible top-level windows of this thread owned by one already drawn, back to front.
  std::vector<HWND> OwnedPopups() {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> out;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      HWND owner = GetWindow(*it, GW_OWNER);
      if (owner && drawn_.count(owner) && !drawn_.count(*it) && OnThisThread(*it) && IsWindowVisible(*it))
        out.push_back(*it);
    }
    return out;
  }

  void DrawWindow(HWND hwnd) {
    drawn_.insert(hwnd);
    const CRect area = AreaOf(hwnd, origin_);
    rt_.SetOrigin(0, 0);
    rt_.PushClipRect(&area);
    rt_.SetOrigin(area.left, area.top);
    const CRect local(0, 0, area.Width(), area.Height());
    if (std::optional<std::uint32_t> uid = win32::VideoViewShows(hwnd)) {
      DrawVideo(local, *uid);
    } else if (SHostWnd* host = SHostWnd::FromHwnd(hwnd)) {
      // A host window draws only what its tree holds: where it holds
      // nothing (a translucent layer, an unbound render window) what lies
      // below shows through.
      host->PaintTo(&rt_);
      if (host->GetRoot()) CollectElementNames(host->GetRoot());
    } else if (win32::ViewPixels page; win32::PageViewPixels(hwnd, page)) {
      DrawPage(page);
    } else if (hwnd != root_) {
      DrawPlaceholder(area, local, NameOf(hwnd));
    }
    // Child windows lie over the parent's own drawing, the front one last.
    std::vector<HWND> children;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (drawn_.size() >= kMaxWindows) break;
      if ((static_cast<DWORD>(GetWindowLongW(*it, GWL_STYLE)) & WS_VISIBLE) && !drawn_.count(*it)) DrawWindow(*it);
    }
    rt_.SetOrigin(0, 0);
    rt_.PopClip();
  }

  // The elements that hold native windows name them best ("tVideoRender").
  void CollectElementNames(SWindow* wnd) {
    for (SWindow* c : wnd->Children()) {
      if (c->IsClass(SRealWnd::GetClassName())) {
        auto* real = static_cast<SRealWnd*>(c);
        const SStringW name = !real->GetName().empty() ? real->GetName() : real->GetParamTitle();
        if (real->GetRealHwnd() && !name.empty()) elementNames_[real->GetRealHwnd()] = name;
      }
      CollectElementNames(c);
    }
  }

  SStringW NameOf(HWND hwnd) const {
    auto it = elementNames_.find(hwnd);
    return it != elementNames_.end() ? it->second : NativeNameOf(hwnd);
  }

  // area is where rc lies in the picture: windows over one another (the
  // layers) stack their names instead of writing them on top of each other.
  void DrawPlaceholder(const CRect& area, const CRect& rc, const SStringW& name) {
    const CRect edges[4] = {CRect(rc.left, rc.top, rc.right, rc.top + 1), CRect(rc.left, rc.bottom - 1, rc.right, rc.bottom),
                            CRect(rc.left, rc.top, rc.left + 1, rc.bottom), CRect(rc.right - 1, rc.top, rc.right, rc.bottom)};
    for (const CRect& e : edges) rt_.FillSolidRect(&e, kPlaceholderLine);
    STextStyle style;
    style.color = kPlaceholderText;
    rt_.SetTextStyle(style);
    const LONG below = 18 * labelsAt_[std::make_pair(area.left, area.top)]++;
    const CRect label(rc.left + 4, rc.top + 2 + below, rc.right - 4, std::min<LONG>(rc.bottom - 2, rc.top + 20 + below));
    rt_.DrawText(name, &label);
  }

  // A page's view as its engine last cast it, from the view's top-left.
  void DrawPage(const win32::ViewPixels& page) {
    if (page.width <= 0 || page.height <= 0 ||
        page.bgra.size() < static_cast<size_t>(page.width) * static_cast<size_t>(page.height) * 4)
      return;
    SAutoRefPtr<SBitmap> bitmap;
    bitmap.Attach(new SBitmap());
    if (FAILED(bitmap->Init(page.width, page.height, page.bgra.data()))) return;
    const CRect rc(0, 0, page.width, page.height);
    rt_.DrawBitmap(&rc, bitmap, 0, 0);
  }

  void DrawVideo(const CRect& rc, std::uint32_t uid) {
    const COLORREF colour = UidPictureColour(uid);
    rt_.FillSolidRect(&rc, colour);
    // Dark text on light colours, light text on dark ones.
    const int luma = (299 * (colour & 0xFF) + 587 * ((colour >> 8) & 0xFF) + 114 * ((colour >> 16) & 0xFF)) / 1000;
    STextStyle style;
    style.font.size = 16;
    style.font.bold = true;
    style.color = luma > 150 ? RGBA(0, 0, 0, 0xFF) : RGBA(0xFF, 0xFF, 0xFF, 0xFF);
    style.align = kAlignCenter;
    rt_.SetTextStyle(style);
    rt_.DrawText(std::to_wstring(uid), &rc);
  }

  SCairoRenderTarget& rt_;
  HWND root_;
  POINT origin_{0, 0};
  std::set<HWND> drawn_;
  std::map<HWND, SStringW> elementNames_;
  std::map<std::pair<LONG, LONG>, int> labelsAt_;  // placeholders' labels so far by top-left corner
};

}  // namespace

COLORREF UidPictureColour(std::uint32_t uid) {
  // Hues a golden-ratio step apart, so neighbouring uids look far apart.
  double turn = std::fmod(static_cast<double>(uid) * 0.6180339887498949, 1.0);
  const double h = turn * 6.0, s = 0.7, v = 0.85;
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r = v, g = t, b = p;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  auto byte = [](double c) { return static_cast<BYTE>(std::lround(c * 255.0)); };
  return RGBA(byte(r), byte(g), byte(b), 0xFF);
}

bool SaveWindowPicture(HWND hwnd, const std::string& pngPath) { return SaveWindowPicture(hwnd, pngPath, {}); }

bool SaveWindowPicture(HWND hwnd, const std::string& pngPath, const std::vector<HWND>& over) {
  const void* id = static_cast<const void*>(hwnd);
  if (!IsWindow(hwnd)) {
    GLog::ErrorLogFmt("picture %s: window %p does not exist", pngPath.c_str(), id);
    return false;
  }
  if (!OnThisThread(hwnd)) {
    GLog::ErrorLogFmt("picture %s: window %p belongs to another thread", pngPath.c_str(), id);
    return false;
  }
  RECT rc{};
  GetClientRect(hwnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) {
    GLog::ErrorLogFmt("picture %s: window %p is empty (%dx%d)", pngPath.c_str(), id, w, h);
    return false;
  }
  if (w > kMaxSide || h > kMaxSide) {
    GLog::ErrorLogFmt("picture %s: window %p of %dx%d is cut to %d pixels a side", pngPath.c_str(), id, w, h, kMaxSide);
    w = std::min(w, kMaxSide);
    h = std::min(h, kMaxSide);
  }
  SAutoRefPtr<SCairoRenderTarget> rt;
  rt.Attach(new SCairoRenderTarget(w, h));
  const CRect all(0, 0, w, h);
  rt->FillSolidRect(&all, kBackground);
  PictureDrawer(*rt, hwnd).Draw(over);
  return rt->SavePng(pngPath);
}

}  // namespace SOUI
