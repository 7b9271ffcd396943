// Device contexts and bitmaps over in-memory 32-bit images, for capture. A
// screen context (GetDC(NULL)) shows the virtual screen, a display context
// (CreateDCW with a display's device name) one monitor, and a window context
// (GetWindowDC, a live window only) the window's image, black until a test
// sets one with SetWindowImage. Monitors show a synthetic image that depends
// on the monitor and the position (alpha 0, as screens give it). Any thread
// may use any object.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/types.h"

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows from top to bottom
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020u
#define CAPTUREBLT 0x40000000u
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// Device contexts.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// driver: "DISPLAY" (the virtual screen) or a display device name.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* initData);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// Bitmaps and objects.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
inline int GetObject(HGDIOBJ object, int size, LPVOID buffer) { return GetObjectW(object, size, buffer); }

// Solid brushes: the colour is kept and read back with GetObjectW (LOGBRUSH).
#define BS_SOLID 0
struct LOGBRUSH {
  UINT lbStyle;
  DWORD lbColor;
  ULONG_PTR lbHatch;
};
HBRUSH CreateSolidBrush(DWORD color);

// Copies. Source coordinates are those of the source context (a display's
// origin is its top-left corner); pixels outside the source image are black.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
// 32 bits per pixel, BI_RGB only; bits null fills in the header alone.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);

// Global memory blocks.
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

namespace win32 {

// Image shown by a window's device context: width x height pixels, each
// 0xAARRGGBB (bytes blue, green, red, alpha), rows from the top.
void SetWindowImage(HWND window, int width, int height, std::vector<std::uint32_t> pixels);
void RemoveWindowImage(HWND window);
// The synthetic pixel of monitor index at (x, y) relative to its top-left corner.
std::uint32_t SyntheticMonitorPixel(int index, int x, int y);
// Device contexts and GDI objects currently alive (tests check for leaks).
int LiveGdiObjects();

}  // namespace win32
