/*
 * Emulates a part of Win32 GDI and the global memory calls in process memory, with 32-bit pixels.
 * Handles are keys into the maps of one shared Tables object, and the public functions look them
 * up while holding one mutex. Drawing goes from a PixelSource, which reads a memory bitmap, a
 * stored window image or generated monitor pixels, into the bitmap selected into a memory context.
 * A caller therefore creates a memory context and a bitmap, selects the bitmap, blits into it and
 * reads the rows back with GetDIBits.
 */
#include "win32/gdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win32/display.h"
#include "win32/window.h"

namespace {

// Rows are stored top to bottom without padding, so pixel (x, y) sits at y * width + x and pixels
// must hold width * height entries. Each entry has blue in the low byte, then green, then red.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Screen contexts use coordinates of the whole desktop, while Display contexts count from the
// corner of one monitor. Only Memory contexts can be drawn into.
enum class DcKind { Screen, Display, Window, Memory };

struct DeviceContext {
  DcKind kind = DcKind::Memory;
  int display = -1;                 // monitor index of a display context
  HWND window = nullptr;            // window of a window context
  HGDIOBJ selected = nullptr;       // bitmap of a memory context
  int stretchMode = BLACKONWHITE;
};

// Movable blocks are keyed by a generated handle and fixed ones by the address of their data. The
// data vector must not be resized after allocation, or that address and pointers handed out by
// GlobalLock would go stale.
struct Block {
  std::vector<unsigned char> data;
  bool fixed = false;
  int locks = 0;
};

// One lock guards every table of this file; pixel work runs under it too,
// which keeps a bitmap from being deleted while another thread copies it.
std::mutex& GdiMutex() {
  // The mutex is not recursive, so code holding it must not call a function here that locks it
  // again. Helpers whose names end in Locked expect the caller to hold it.
  static std::mutex mutex;
  return mutex;
}

struct Tables {
  std::uintptr_t next = 0x1000;
  std::map<std::uintptr_t, std::shared_ptr<DeviceContext>> dcs;
  std::map<std::uintptr_t, std::shared_ptr<Bitmap>> bitmaps;
  std::map<std::uintptr_t, Block> blocks;
  std::map<HWND, Bitmap> windowImages;
  std::map<std::uintptr_t, DWORD> brushes;  // solid brushes and their colour
  std::uintptr_t stockBitmap = 0;

  // One counter serves contexts, bitmaps, brushes and movable blocks, so a generated handle never
  // names two kinds of object. The first one is 0x1004, and zero stays free to mean no handle.
  std::uintptr_t NewHandle() {
    next += 4;
    return next;
  }
};

Tables& T() {
  static Tables tables;
  return tables;
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The 1x1 bitmap a new memory context starts with; never deleted.
std::uintptr_t StockBitmapLocked() {
  auto& t = T();
  if (!t.stockBitmap) {
    t.stockBitmap = t.NewHandle();
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = bitmap->height = 1;
    bitmap->pixels.assign(1, 0);
    t.bitmaps[t.stockBitmap] = bitmap;
  }
  return t.stockBitmap;
}

// The raw pointer is good only while the lock is held, because another thread may erase the entry
// afterwards.
DeviceContext* DcLocked(HDC dc) {
  auto it = T().dcs.find(Key(dc));
  return it == T().dcs.end() ? nullptr : it->second.get();
}

Bitmap* BitmapLocked(HGDIOBJ object) {
  auto it = T().bitmaps.find(Key(object));
  return it == T().bitmaps.end() ? nullptr : it->second.get();
}

HDC NewDcLocked(DcKind kind, int display, HWND window) {
  auto dc = std::make_shared<DeviceContext>();
  dc->kind = kind;
  dc->display = display;
  dc->window = window;
  // Starting with a bitmap selected lets the first SelectObject return a non-null previous object,
  // which the caller can select back before deleting its own bitmap.
  if (kind == DcKind::Memory) dc->selected = reinterpret_cast<HGDIOBJ>(StockBitmapLocked());
  const std::uintptr_t handle = T().NewHandle();
  T().dcs[handle] = dc;
  return reinterpret_cast<HDC>(handle);
}

// Source pixels of a context; black outside its image.
class PixelSource {
 public:
  // Resolves the image once per blit, so a window context picks up whatever image was stored last
  // and reads black if there is none. It keeps a reference to the context and a pointer to the
  // image, so it must not outlive the lock.
  explicit PixelSource(const DeviceContext& dc) : dc_(dc) {
    if (dc.kind == DcKind::Memory) {
      image_ = BitmapLocked(dc.selected);
    } else if (dc.kind == DcKind::Window) {
      auto it = T().windowImages.find(dc.window);
      image_ = it == T().windowImages.end() ? nullptr : &it->second;
    } else {
      monitors_ = win32::Monitors();
    }
  }

  std::uint32_t At(int x, int y) const {
    if (dc_.kind == DcKind::Memory || dc_.kind == DcKind::Window) {
      if (!image_ || x < 0 || y < 0 || x >= image_->width || y >= image_->height) return 0;
      return image_->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image_->width) +
                            static_cast<std::size_t>(x)];
    }
    if (dc_.kind == DcKind::Display) {
      if (dc_.display < 0 || static_cast<std::size_t>(dc_.display) >= monitors_.size()) return 0;
      const RECT& r = monitors_[static_cast<std::size_t>(dc_.display)].rect;
      if (x < 0 || y < 0 || x >= r.right - r.left || y >= r.bottom - r.top) return 0;
      return win32::SyntheticMonitorPixel(dc_.display, x, y);
    }
    // Finds the attached monitor that contains the desktop point and makes the point local to it.
    // With a monitor whose left edge is at 1920, x = 1930 reads its column 10. Points between
    // monitors fall through to black.
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
      const auto& m = monitors_[i];
      if (m.attached && x >= m.rect.left && x < m.rect.right && y >= m.rect.top && y < m.rect.bottom)
        return win32::SyntheticMonitorPixel(static_cast<int>(i), x - m.rect.left, y - m.rect.top);
    }
    return 0;
  }

 private:
  const DeviceContext& dc_;
  const Bitmap* image_ = nullptr;
  std::vector<win32::MonitorConfig> monitors_;
};

// Yields null for an unknown handle as well as for a context of another kind, which is how both
// blit functions refuse to draw on screens and windows.
Bitmap* TargetLocked(HDC dest) {
  DeviceContext* dc = DcLocked(dest);
  if (!dc || dc->kind != DcKind::Memory) return nullptr;
  return BitmapLocked(dc->selected);
}

// Clips each pixel separately, so a blit may start at negative coordinates or run past the edge
// and still draw the part that fits.
void Put(Bitmap& target, int x, int y, std::uint32_t pixel) {
  if (x < 0 || y < 0 || x >= target.width || y >= target.height) return;
  target.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(target.width) + static_cast<std::size_t>(x)] =
      pixel;
}

// Plain copying is the only supported operation. The CAPTUREBLT flag is masked off first, so it is
// accepted and has no effect.
bool KnownRop(DWORD rop) { return (rop & ~CAPTUREBLT) == SRCCOPY; }

// Picks the first attached monitor in list order. The pointer refers into the caller's vector and
// is null if none is attached.
const win32::MonitorConfig* PrimaryOf(const std::vector<win32::MonitorConfig>& monitors) {
  for (const auto& m : monitors)
    if (m.attached) return &m;
  return nullptr;
}

}  // namespace

namespace win32 {

void SetWindowImage(HWND window, int width, int height, std::vector<std::uint32_t> pixels) {
  if (width < 0 || height < 0) return;
  // Forces the buffer to match the dimensions, padding with black or cutting the excess, because
  // PixelSource checks coordinates against width and height only.
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::lock_guard<std::mutex> lock(GdiMutex());
  T().windowImages[window] = Bitmap{width, height, std::move(pixels)};
}

void RemoveWindowImage(HWND window) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  T().windowImages.erase(window);
}

// Builds a repeatable pattern in which red depends on the monitor alone, while blue and green step
// with x and y and wrap at 256. Monitor 1 at (10, 5) gives blue 27, green 106 and red 0x78, so the
// pixel is 0x00786A1B.
std::uint32_t SyntheticMonitorPixel(int index, int x, int y) {
  const std::uint32_t blue = static_cast<std::uint32_t>(x + 17 * index) & 0xFF;
  const std::uint32_t green = static_cast<std::uint32_t>(y + 101 * index) & 0xFF;
  const std::uint32_t red = static_cast<std::uint32_t>(0x3C * (index + 1)) & 0xFF;
  return (red << 16) | (green << 8) | blue;
}

int LiveGdiObjects() {
  std::lock_guard<std::mutex> lock(GdiMutex());
  // The stock bitmap is left out because it is created on demand and stays for good, so it would
  // look like a leftover object. Brushes and memory blocks are not counted.
  const std::size_t stock = T().stockBitmap ? 1 : 0;
  return static_cast<int>(T().dcs.size() + T().bitmaps.size() - stock);
}

}  // namespace win32

HDC GetDC(HWND window) {
  if (!window || window == GetDesktopWindow()) {
    std::lock_guard<std::mutex> lock(GdiMutex());
    return NewDcLocked(DcKind::Screen, -1, nullptr);
  }
  if (!IsWindow(window)) return nullptr;
  std::lock_guard<std::mutex> lock(GdiMutex());
  return NewDcLocked(DcKind::Window, -1, window);
}

HDC GetWindowDC(HWND window) { return GetDC(window); }

// Memory contexts are refused with 0 and have to go through DeleteDC.
int ReleaseDC(HWND /*window*/, HDC dc) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  DeviceContext* context = DcLocked(dc);
  if (!context || context->kind == DcKind::Memory) return 0;
  T().dcs.erase(Key(dc));
  return 1;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR /*port*/, const void* /*initData*/) {
  // The device name takes precedence over the driver. "DISPLAY" with no device opens the whole
  // desktop, while "DISPLAY" with a monitor's device name opens just that monitor.
  const std::wstring name = device ? device : (driver ? driver : L"");
  if (name == L"DISPLAY") {
    std::lock_guard<std::mutex> lock(GdiMutex());
    return NewDcLocked(DcKind::Screen, -1, nullptr);
  }
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof(dd);
  for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &dd, 0); ++i) {
    if (name == dd.DeviceName) {
      if (!(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) return nullptr;
      std::lock_guard<std::mutex> lock(GdiMutex());
      // The enumeration index is stored as the display number, which PixelSource and GetDeviceCaps
      // later use to index the list from win32::Monitors().
      return NewDcLocked(DcKind::Display, static_cast<int>(i), nullptr);
    }
  }
  return nullptr;
}

HDC CreateCompatibleDC(HDC /*dc*/) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  return NewDcLocked(DcKind::Memory, -1, nullptr);
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  return T().dcs.erase(Key(dc)) ? TRUE : FALSE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  // The product is taken in 64 bits so that it cannot overflow. The limit of 2^28 pixels keeps the
  // image at 2^30 bytes or less, which lets GetDIBits report its size in a DWORD.
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28)) return nullptr;
  std::lock_guard<std::mutex> lock(GdiMutex());
  if (!DcLocked(dc)) return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const std::uintptr_t handle = T().NewHandle();
  T().bitmaps[handle] = bitmap;
  return reinterpret_cast<HBITMAP>(handle);
}

// Handles only bitmaps on memory contexts; a brush handle yields null and changes nothing. The
// returned bitmap is no longer held by this context, which DeleteObject requires before it will
// delete it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  DeviceContext* context = DcLocked(dc);
  if (!context || context->kind != DcKind::Memory || !BitmapLocked(object)) return nullptr;
  HGDIOBJ previous = context->selected;
  context->selected = object;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  const std::uintptr_t key = Key(object);
  if (T().brushes.erase(key)) return TRUE;
  if (key == T().stockBitmap || !T().bitmaps.count(key)) return FALSE;
  // A bitmap still selected into a context cannot be deleted.
  for (const auto& [handle, dc] : T().dcs)
    if (dc->selected == object) return FALSE;
  T().bitmaps.erase(key);
  return TRUE;
}

HBRUSH CreateSolidBrush(DWORD color) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  const std::uintptr_t handle = T().NewHandle();
  T().brushes[handle] = color & 0x00FFFFFFu;
  return reinterpret_cast<HBRUSH>(handle);
}

// A null buffer asks for the size needed. With a buffer, the full structure is written or, if size
// is too small, nothing is written and 0 is returned.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  if (auto brush = T().brushes.find(Key(object)); brush != T().brushes.end()) {
    if (!buffer) return static_cast<int>(sizeof(LOGBRUSH));
    if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
    const LOGBRUSH description{BS_SOLID, brush->second, 0};
    std::memcpy(buffer, &description, sizeof(description));
    return static_cast<int>(sizeof(LOGBRUSH));
  }
  const Bitmap* bitmap = BitmapLocked(object);
  if (!bitmap) return 0;
  if (!buffer) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP description{};
  description.bmWidth = bitmap->width;
  description.bmHeight = bitmap->height;
  description.bmWidthBytes = bitmap->width * 4;
  description.bmPlanes = 1;
  description.bmBitsPixel = 32;
  std::memcpy(buffer, &description, sizeof(description));
  return static_cast<int>(sizeof(BITMAP));
}

// Copies one to one. Source positions outside the image still write black to the target, whereas
// target positions outside the bitmap are skipped. An empty width or height succeeds without
// drawing.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  if (width < 0 || height < 0 || !KnownRop(rop)) return FALSE;
  std::lock_guard<std::mutex> lock(GdiMutex());
  Bitmap* target = TargetLocked(dest);
  DeviceContext* from = DcLocked(source);
  if (!target || !from) return FALSE;
  PixelSource pixels(*from);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) Put(*target, x + col, y + row, pixels.At(sx + col, sy + row));
  return TRUE;
}

// Each target pixel maps to a source range computed from its own index and the next, so
// neighbouring ranges meet without gaps when shrinking. Going from 5 columns to 2, column 0 covers
// 0 to 1 and column 1 covers 2 to 4. HALFTONE averages the range, and other modes take its top
// left pixel.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
  if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0 || !KnownRop(rop)) return FALSE;
  std::lock_guard<std::mutex> lock(GdiMutex());
  Bitmap* target = TargetLocked(dest);
  DeviceContext* to = DcLocked(dest);
  DeviceContext* from = DcLocked(source);
  // A non-null target implies that the destination context exists, so it needs no check of its
  // own.
  if (!target || !from) return FALSE;
  PixelSource pixels(*from);
  const bool average = to->stretchMode == HALFTONE;
  for (int row = 0; row < height; ++row) {
    const int top = sy + static_cast<int>(static_cast<long long>(row) * sh / height);
    const int bottom = std::max(top + 1, sy + static_cast<int>(static_cast<long long>(row + 1) * sh / height));
    for (int col = 0; col < width; ++col) {
      const int left = sx + static_cast<int>(static_cast<long long>(col) * sw / width);
      // When enlarging, the two bounds can coincide; forcing at least one column keeps count above
      // zero for the division below. From 2 columns to 4, column 0 would otherwise cover 0 up to
      // 0.
      const int right = std::max(left + 1, sx + static_cast<int>(static_cast<long long>(col + 1) * sw / width));
      if (!average) {
        Put(*target, x + col, y + row, pixels.At(left, top));
        continue;
      }
      // Box average of the source pixels the target pixel covers.
      std::uint64_t sum[4] = {0, 0, 0, 0};
      std::uint64_t count = 0;
      for (int py = top; py < bottom; ++py)
        for (int px = left; px < right; ++px) {
          const std::uint32_t p = pixels.At(px, py);
          // Channels are summed separately so that a carry from one cannot spill into the next.
          // Source pixels outside the image count as black and darken the average at the edges.
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
          ++count;
        }
      std::uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) pixel |= static_cast<std::uint32_t>(sum[c] / count) << (8 * c);
      Put(*target, x + col, y + row, pixel);
    }
  }
  return TRUE;
}

// Returns the previous mode, and 0 for a bad mode or handle. Since valid modes start at
// BLACKONWHITE, 0 cannot be mistaken for one.
int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  std::lock_guard<std::mutex> lock(GdiMutex());
  DeviceContext* context = DcLocked(dc);
  if (!context) return 0;
  const int previous = context->stretchMode;
  context->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC dc) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  DeviceContext* context = DcLocked(dc);
  return context ? context->stretchMode : 0;
}

// Works in two steps: a call with null bits fills in the header, and a call with a buffer copies
// rows and returns how many. The copy needs a 32-bit uncompressed header of the same width, as
// nothing is converted or scaled.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  if (!info || usage != DIB_RGB_COLORS) return 0;
  std::lock_guard<std::mutex> lock(GdiMutex());
  const Bitmap* image = BitmapLocked(bitmap);
  if (!DcLocked(dc) || !image) return 0;
  BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (!bits) {
    header.biWidth = image->width;
    // The height is filled in only if the bit count came in as zero, so a caller that set both
    // keeps its height and with it the sign that selects row order. This test must precede the
    // assignment of 32 below.
    if (header.biBitCount == 0) header.biHeight = image->height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(image->width) * 4u * static_cast<DWORD>(image->height);
    return image->height;
  }
  if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth != image->width) return 0;
  const bool topDown = header.biHeight < 0;
  // Has to come before the subtraction below, which would wrap around for a start beyond the last
  // row.
  if (start >= static_cast<UINT>(image->height)) return 0;
  const UINT rows = std::min(lines, static_cast<UINT>(image->height) - start);
  auto* out = static_cast<unsigned char*>(bits);
  const std::size_t stride = static_cast<std::size_t>(image->width) * 4;
  for (UINT r = 0; r < rows; ++r) {
    const UINT dibRow = start + r;
    // A positive height means bottom-up rows, so row 0 is the last image row. With 10 image rows
    // and start 2, the first row copied is image row 7, or row 2 if the height is negative.
    const std::size_t imageRow = topDown ? dibRow : static_cast<std::size_t>(image->height) - 1 - dibRow;
    std::memcpy(out + static_cast<std::size_t>(r) * stride, &image->pixels[imageRow * static_cast<std::size_t>(image->width)],
                stride);
  }
  return static_cast<int>(rows);
}

int GetDeviceCaps(HDC dc, int index) {
  // The display number is copied out under the lock, since the context pointer may not be used
  // once it is released. Contexts not tied to one monitor keep -1 and report the primary monitor's
  // values.
  int display = -1;
  {
    std::lock_guard<std::mutex> lock(GdiMutex());
    DeviceContext* context = DcLocked(dc);
    if (!context) return 0;
    if (context->kind == DcKind::Display) display = context->display;
  }
  const auto monitors = win32::Monitors();
  const win32::MonitorConfig* monitor =
      display >= 0 && static_cast<std::size_t>(display) < monitors.size() ? &monitors[static_cast<std::size_t>(display)]
                                                                          : PrimaryOf(monitors);
  switch (index) {
    case HORZRES:
      return monitor ? monitor->rect.right - monitor->rect.left : 0;
    case VERTRES:
      return monitor ? monitor->rect.bottom - monitor->rect.top : 0;
    case BITSPIXEL:
      return 32;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return monitor ? static_cast<int>(monitor->dpi) : 96;
    default:
      return 0;
  }
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  Block block;
  // A request for zero bytes still gets one, which gives the block a real address to serve as a
  // fixed handle. GlobalSize then reports 1.
  block.data.assign(bytes ? bytes : 1, 0);
  block.fixed = !(flags & GMEM_MOVEABLE);
  const std::uintptr_t handle = block.fixed ? Key(block.data.data()) : T().NewHandle();
  // Moving the vector hands over its buffer instead of copying it, so the address used as the key
  // of a fixed block stays correct.
  T().blocks[handle] = std::move(block);
  return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  auto it = T().blocks.find(Key(memory));
  if (it == T().blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.data.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  auto it = T().blocks.find(Key(memory));
  if (it == T().blocks.end() || it->second.locks == 0) return FALSE;
  // TRUE means that locks remain. After two locks, the first unlock returns TRUE and the second
  // FALSE, the same value as for an unknown or unlocked block.
  return --it->second.locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  auto it = T().blocks.find(Key(memory));
  return it == T().blocks.end() ? 0 : it->second.data.size();
}

// Null signals success, and an unknown handle is returned unchanged. Erasing the entry frees the
// data, which ends the use of pointers from GlobalLock.
HGLOBAL GlobalFree(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(GdiMutex());
  return T().blocks.erase(Key(memory)) ? nullptr : memory;
}
