// Basic types of the toolkit: strings, rectangles, colours, object types, and
// the few Windows message and key numbers the toolkit itself handles.
#pragma once

#include <windows.h>

#include "soui/detail/winmsg.h"

#include <cstdint>
#include <string>

namespace SOUI {

using SStringW = std::wstring;
using SStringT = std::wstring;
using SStringA = std::string;
using COLORREF = DWORD;

// Colours are 32-bit: red in the lowest byte, alpha in the highest.
constexpr COLORREF CR_INVALID = 0x00FFFFFF;
constexpr COLORREF RGBA(BYTE r, BYTE g, BYTE b, BYTE a) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16) |
         (static_cast<COLORREF>(a) << 24);
}

// Object kinds of the factory registry (windows and skins are separate namespaces).
enum SObjectType { None = 0, Window = 1, Skin = 2, Interpolator = 3, Animation = 4, ValueAnimator = 5, UserType = 6 };

// Results of SetAttribute.
constexpr HRESULT S_HANDLED_NO_REPAINT = 1;  // handled, no repaint wanted (same value as S_FALSE)
constexpr HRESULT E_ATTR_NOT_HANDLED = static_cast<HRESULT>(0x80000001u);
constexpr HRESULT E_ATTR_INVALID = static_cast<HRESULT>(0x80070057u);

struct CPoint : POINT {
  CPoint() : POINT{0, 0} {}
  CPoint(LONG x_, LONG y_) : POINT{x_, y_} {}
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

struct CSize : SIZE {
  CSize() : SIZE{0, 0} {}
  CSize(LONG w, LONG h) : SIZE{w, h} {}
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

struct CRect : RECT {
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  CRect(const RECT& rc) : RECT(rc) {}  // NOLINT(google-explicit-constructor)
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void OffsetRect(LONG dx, LONG dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void DeflateRect(LONG l, LONG t, LONG r, LONG b) { left += l; top += t; right -= r; bottom -= b; }
  void DeflateRect(LONG d) { DeflateRect(d, d, d, d); }
  void MoveToXY(LONG x, LONG y) { OffsetRect(x - left, y - top); }
  // Intersection; false (and an empty rectangle) when they do not meet.
  bool IntersectRect(const RECT& a, const RECT& b) {
    left = a.left > b.left ? a.left : b.left;
    top = a.top > b.top ? a.top : b.top;
    right = a.right < b.right ? a.right : b.right;
    bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (IsRectEmpty()) { *this = CRect(); return false; }
    return true;
  }
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const CRect& o) const { return !(*this == o); }
};

// Text helpers (UTF-8 on the narrow side).
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// Integer text, decimal or hexadecimal with "0x"; def when it does not scan.
int ParseInt(const std::wstring& text, int def = 0);
// Case-insensitive comparison of ASCII-cased names.
bool NameEquals(const std::wstring& a, const std::wstring& b);
bool NameEquals(const wchar_t* a, const wchar_t* b);

}  // namespace SOUI
