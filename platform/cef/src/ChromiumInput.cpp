// Input and size of a page. A windowed page is a headless target too: its
// child window in the parent stands for it, passes the keys and clicks it
// gets to the page, and the page's size follows the window's. An off-screen
// page takes the size its render handler gives at each WasResized.
#include "ChromiumEngine.h"

#include <cwchar>
#include <mutex>

#include "GLog.h"
#include "ViewInput.h"
#include "win32/message.h"
#include "win32/window.h"

namespace cef_engine::chromium {
namespace {

// CreateView registers the page windows under this class name, and ViewShowsPage compares against
// it before it reads the property below.
const wchar_t kViewClass[] = L"KorvelPageView";
// The window property that holds the plain ChromiumBrowser pointer. ViewProc and ViewShowsPage get
// from a window to its page through it.
const wchar_t kViewProp[] = L"KorvelPage";

// The protocol's modifier bits: Alt 1, Control 2, Meta 4, Shift 8.
int Modifiers(uint32_t flags) {
  // The bits add up: Control with Shift gives 2 | 8 = 10.
  int m = 0;
  if (flags & EVENTFLAG_ALT_DOWN) m |= 1;
  if (flags & EVENTFLAG_CONTROL_DOWN) m |= 2;
  if (flags & EVENTFLAG_COMMAND_DOWN) m |= 4;
  if (flags & EVENTFLAG_SHIFT_DOWN) m |= 8;
  return m;
}

// Buttons held, in the protocol's bits: left 1, right 2, middle 4.
int Buttons(uint32_t flags) {
  int b = 0;
  if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON) b |= 1;
  if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) b |= 2;
  if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) b |= 4;
  return b;
}

// The fields shared by presses, releases, moves and wheel turns. The caller adds what its type
// needs and passes the object on to Command without deleting it.
cJSON* MouseParams(const char* type, const CefMouseEvent& e) {
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "type", type);
  cJSON_AddNumberToObject(p, "x", e.x);
  cJSON_AddNumberToObject(p, "y", e.y);
  cJSON_AddNumberToObject(p, "modifiers", Modifiers(e.modifiers));
  cJSON_AddNumberToObject(p, "buttons", Buttons(e.modifiers));
  return p;
}

// Mouse messages carry no Alt state in their key word, so a click or move from the window is sent
// without the Alt bit.
uint32_t FlagsOf(WPARAM keys) {
  uint32_t f = 0;
  if (keys & MK_LBUTTON) f |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (keys & MK_RBUTTON) f |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  if (keys & MK_MBUTTON) f |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (keys & MK_SHIFT) f |= EVENTFLAG_SHIFT_DOWN;
  if (keys & MK_CONTROL) f |= EVENTFLAG_CONTROL_DOWN;
  return f;
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* b = static_cast<ChromiumBrowser*>(GetPropW(hwnd, kViewProp));
  // With no property on the window, or once the page is closed, messages get only the default
  // handling.
  if (!b || b->closed_) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // Holds the page for the rest of the call, since handling a message may drop other references to
  // it.
  CefRefPtr<ChromiumBrowser> keep(b);
  CefKeyEvent key;
  // Keys are tried before the mouse fields are read. A handled key returns 0 and so skips the
  // system's own handling of it.
  if (KeyEventFromMessage(msg, wParam, lParam, key)) {
    b->SendKeyEvent(key);
    return 0;
  }
  CefMouseEvent mouse;
  // The signed macros matter: left of or above the window a coordinate is negative, and LOWORD
  // would turn -5 into 65531.
  mouse.x = GET_X_LPARAM(lParam);
  mouse.y = GET_Y_LPARAM(lParam);
  mouse.modifiers = FlagsOf(wParam);
  switch (msg) {
    case WM_SIZE:
      // A minimised window reports 0 by 0, which Resize ignores, so the page keeps its last size.
      b->Resize(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_MOUSEMOVE:
      b->SendMouseMoveEvent(mouse, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: {
      // The nine button messages are numbered in a row, three for each button in the order left,
      // right, middle, so two comparisons find the button. WM_RBUTTONUP lies above
      // WM_LBUTTONDBLCLK and not above WM_RBUTTONDBLCLK, which gives right.
      cef_mouse_button_type_t button = msg <= WM_LBUTTONDBLCLK ? MBT_LEFT : msg <= WM_RBUTTONDBLCLK ? MBT_RIGHT : MBT_MIDDLE;
      bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
      // The system sends the double-click message in place of the second press, so it goes out as
      // a press with a count of 2.
      bool twice = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
      b->SendMouseClickEvent(mouse, button, up, twice ? 2 : 1);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // The wheel's place comes in screen coordinates.
      POINT at{mouse.x, mouse.y};
      ScreenToClient(hwnd, &at);
      mouse.x = at.x, mouse.y = at.y;
      // For the wheel, the low word of wParam has the keys and the high word the signed turn.
      mouse.modifiers = FlagsOf(LOWORD(wParam));
      b->SendMouseWheelEvent(mouse, 0, GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// A picture of a window holding a windowed page shows the page as last cast.
static bool ViewShowsPage(HWND view, win32::ViewPixels& out) {
  wchar_t cls[64] = {};
  // The property is read as a page pointer only on a window of this class. A window of another
  // class, or one whose name can't be read, shows no page.
  if (GetClassNameW(view, cls, 64) <= 0 || std::wcscmp(cls, kViewClass) != 0) return false;
  auto* b = static_cast<ChromiumBrowser*>(GetPropW(view, kViewProp));
  return b != nullptr && b->ViewPicture(out);
}

void ChromiumBrowser::CreateView() {
  static std::once_flag registered;
  // The query finds the page from the window it is given, so one registration serves the views of
  // all pages.
  std::call_once(registered, [] { win32::SetPageViewQuery(&ViewShowsPage); });
  view_ = CreatePageView(info_, kViewClass, &ViewProc, kViewProp, this);
}

// view_ is cleared before the window goes, so code that runs during the destruction no longer
// finds it.
void ChromiumBrowser::DestroyView() { DestroyPageView(std::exchange(view_, nullptr), kViewProp); }

void ChromiumBrowser::Resize(int width, int height) {
  if (width <= 0 || height <= 0 || closed_) return;
  cJSON* p = cJSON_CreateObject();
  cJSON_AddNumberToObject(p, "width", width);
  cJSON_AddNumberToObject(p, "height", height);
  // A factor of 0 leaves the scale without an override; just the width and height are forced.
  cJSON_AddNumberToObject(p, "deviceScaleFactor", 0);
  cJSON_AddBoolToObject(p, "mobile", false);
  Command("Emulation.setDeviceMetricsOverride", p);
  // A windowed page restarts its cast here; for an off-screen one WasResized does it after this
  // call.
  if (!info_.windowless_rendering_enabled) CastAtSize(width, height);
}

void ChromiumBrowser::WasResized() {
  // A windowed page stops at the null handler: its size comes from WM_SIZE.
  CefRefPtr<CefRenderHandler> h = info_.windowless_rendering_enabled ? Render() : nullptr;
  if (!h) return;
  CefRect rect;
  h->GetViewRect(this, rect);
  Resize(rect.width, rect.height);
  CastAtSize(rect.width, rect.height);
}

void ChromiumBrowser::SendKeyEvent(const CefKeyEvent& event) {
  if (closed_ || !g_chromium) return;
  CefRefPtr<ChromiumBrowser> self(this);
  // Like a key from the system, the client sees it first and may keep it.
  g_chromium->Post([self, event] {
    // The page may have closed between the post and this step. The captured reference keeps the
    // object alive, not the page open.
    if (self->closed_) return;
    CefRefPtr<CefKeyboardHandler> kh = self->Keyboard();
    bool shortcut = false;
    // A key the client keeps reaches neither the page nor OnKeyEvent.
    if (kh && kh->OnPreKeyEvent(self.get(), event, nullptr, &shortcut)) return;
    // One UTF-16 unit becomes UTF-8; a character of 0 gives empty text.
    std::string text = event.character ? CefString(std::u16string(1, event.character)).ToString() : "";
    cJSON* p = cJSON_CreateObject();
    const char* type = event.type == KEYEVENT_RAWKEYDOWN ? "rawKeyDown"
                       : event.type == KEYEVENT_KEYUP    ? "keyUp"
                       : event.type == KEYEVENT_CHAR     ? "char"
                                                         : "keyDown";
    cJSON_AddStringToObject(p, "type", type);
    cJSON_AddNumberToObject(p, "modifiers", Modifiers(event.modifiers));
    cJSON_AddNumberToObject(p, "windowsVirtualKeyCode", event.windows_key_code);
    cJSON_AddNumberToObject(p, "nativeVirtualKeyCode", event.native_key_code);
    // Raw key-downs and key-ups go without text, so a raw key-down followed by its char event
    // types the character once.
    if (!text.empty() && (event.type == KEYEVENT_CHAR || event.type == KEYEVENT_KEYDOWN)) {
      cJSON_AddStringToObject(p, "text", text.c_str());
      cJSON_AddStringToObject(p, "unmodifiedText", text.c_str());
    }
    if (event.is_system_key) cJSON_AddBoolToObject(p, "isSystemKey", true);
    if (event.modifiers & EVENTFLAG_IS_KEY_PAD) cJSON_AddBoolToObject(p, "isKeypad", true);
    // The keypad is tested first, so a keypad key also flagged left or right gives 3.
    int location = (event.modifiers & EVENTFLAG_IS_KEY_PAD) ? 3
                   : (event.modifiers & EVENTFLAG_IS_LEFT)  ? 1
                   : (event.modifiers & EVENTFLAG_IS_RIGHT) ? 2
                                                            : 0;
    if (location) cJSON_AddNumberToObject(p, "location", location);
    self->Command("Input.dispatchKeyEvent", p);
    if (kh) kh->OnKeyEvent(self.get(), event, nullptr);
  });
}

void ChromiumBrowser::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t button, bool mouseUp,
                                          int clickCount) {
  cJSON* p = MouseParams(mouseUp ? "mouseReleased" : "mousePressed", event);
  // This names the button that changed, while the buttons field tells which are held. Anything but
  // right or middle counts as left.
  cJSON_AddStringToObject(p, "button", button == MBT_RIGHT ? "right" : button == MBT_MIDDLE ? "middle" : "left");
  cJSON_AddNumberToObject(p, "clickCount", clickCount > 0 ? clickCount : 1);
  Command("Input.dispatchMouseEvent", p);
}

void ChromiumBrowser::SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) {
  // The protocol knows no leaving; the page sees the pointer stop instead.
  if (mouseLeave) return;
  // A drag is told from a plain move by the held buttons that MouseParams takes from the event's
  // flags.
  Command("Input.dispatchMouseEvent", MouseParams("mouseMoved", event));
}

void ChromiumBrowser::SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) {
  cJSON* p = MouseParams("mouseWheel", event);
  // Wheel up scrolls towards the top: the protocol counts the other way.
  cJSON_AddNumberToObject(p, "deltaX", -deltaX);
  // One notch up comes from the window as 120 and is sent as -120.
  cJSON_AddNumberToObject(p, "deltaY", -deltaY);
  Command("Input.dispatchMouseEvent", p);
}

}  // namespace cef_engine::chromium
