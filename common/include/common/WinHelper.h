// Helpers over the platform's shell, version, DPI, display and capture calls,
// and the launch-cookie scramble. Any thread may call them; capture runs on
// the screen-share picker's thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace UTIL {

// A captured image: 32-bit pixels (blue, green, red, alpha 255), rows from the
// top, each width * 4 bytes. Not changed after construction.
class CBitmapData {
 public:
  CBitmapData(int width, int height, const unsigned char* bytes, int count);

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  const unsigned char* GetBytes() const { return m_bytes.data(); }
  int GetCount() const { return static_cast<int>(m_bytes.size()); }

 private:
  int m_width;
  int m_height;
  std::vector<unsigned char> m_bytes;
};

}  // namespace UTIL

// The captured source rectangle, right and bottom inclusive, and its image.
struct CaptureThumbnail {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  std::shared_ptr<UTIL::CBitmapData> bitmap;
};

class CSystemBrowser {
 public:
  // Hands only http and https links to the shell's "open" verb; other links
  // are refused and logged without their query.
  bool OpenUrlInDefaultBrowser(const std::wstring& url);
};

// OS kinds: 0 Windows 10, 1 Windows 8.1, 2 Windows 8, 3 Vista, 4 Windows 7,
// 5 XP; -1 for a version not recognised. version receives "major.minor".
int GetOsVersion(std::wstring* version = nullptr);
std::wstring GetOsName();
bool IsVistaSp2OrGreater();
bool IsWindows8OrLater();

bool SetProcessDpiAwarenessWrapper(int level);
bool SetProcessDPIAwareWrapper();
double DpiToScale(int dpi);
double PickScaleForArea(int dpi, int width, int height, long long minArea);
double GetScaleForMinArea(long long minArea);
int GetUiScalePercent();
bool IsLogicalScreenAreaAbove(long long minArea);
bool IsLargeScreen();
bool IsSmallWorkArea();

// wantedWidth or wantedHeight below 1 keeps the source size; otherwise the
// image is fitted into the wanted box keeping its aspect ratio.
bool CaptureDcRegion(HDC source, int left, int top, int right, int bottom, CaptureThumbnail& thumbnail,
                     int wantedWidth, int wantedHeight);
// False for a null, destroyed or hidden window.
bool CaptureWindowImage(HWND window, CaptureThumbnail& thumbnail, int wantedWidth, int wantedHeight);
bool CaptureMonitorImage(const DISPLAY_DEVICEW& device, CaptureThumbnail& thumbnail, int wantedWidth,
                         int wantedHeight);
bool EnumMonitorImages(std::vector<CaptureThumbnail>& thumbnails, int wantedWidth, int wantedHeight);

// Sets (or, with null, clears) the window's taskbar identity.
bool SetWindowAppUserModelId(HWND window, const wchar_t* id);

std::string ScrambleHexString(const std::string& text);
std::string UnscrambleHexString(const std::string& text);

namespace winhelper_testing {
// Forgets the version and work area kept for the process.
void ResetCaches();
}  // namespace winhelper_testing
