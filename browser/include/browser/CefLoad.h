// Start-up, message-loop step and shut-down of the browser engine, the
// browser switches copied from the user settings, and the user agent.
#pragma once

#include <string>

namespace Korvel {

// UI thread only. The flags and the user agent are written before the engine
// starts and read inside Initialize, on the same thread.
class CefLoad {
 public:
  // Starts the engine in the browser process (true), or runs this process's
  // sub-process role to its end (false: the caller ends the process).
  static bool Initialize(const std::wstring& cacheSubFolder = std::wstring());
  static void ShutDown();
  static void DoMessageLoopWork();
  // Deletes the cache root with everything below it; only before Initialize.
  static void ClearCache();
  static void SetUserAgent(const std::wstring& userAgent);
  static std::wstring GetUserAgent();
  // The executable's folder followed by "cache".
  static std::wstring GetCacheRoot();
  // Tests: a root of the process's own instead (set before any start), so
  // parallel test processes of one program never share a cache root.
  static void SetCacheRootForTesting(const std::wstring& root);
};

}  // namespace Korvel

void SetHardwareAccelerate(bool on);
void SetWebglCompatible(bool on);
void SetMFVideoCaptureEnabled(bool on);
bool IsHardwareAccelerate();
bool IsWebglCompatible();
bool IsMFVideoCaptureEnabled();

// Formats the user agent for identity (1 teacher, 2 assistant, else student),
// the OS name and the file version, and keeps it for the next Initialize.
void BuildUserAgent(int identity, const std::wstring& osName, const std::wstring& fileVersion);
